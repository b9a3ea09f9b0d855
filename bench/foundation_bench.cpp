// The named collections find images and waves by name every frame, and the
// DirectX libraries are reached through the loader at every call: both must
// cost a hash and a short walk, not a scan.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/QKClass.h"

namespace {

class TBenchNamed : public THashCollectionItem {
  QK_CLASS(TBenchNamed, THashCollectionItem)
public:
  using THashCollectionItem::THashCollectionItem;

protected:
  ~TBenchNamed() override = default;
};

// IndexOf in collections of growing size: one hash and one bucket's walk.
// The hash looks at the length and two characters only, so names numbered
// in sequence share a few dozen buckets and the walk grows with the list.
void HashIndexOf(benchmark::State& state) {
  TOwned<THashCollection> items = NewOwned<THashCollection>(ClassOf<TBenchNamed>());
  std::vector<std::string> names;
  for (int i = 0; i < state.range(0); ++i) {
    names.push_back("Image" + std::to_string(i));
    As<THashCollectionItem>(items->Add())->SetName(names.back());
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(items->IndexOf(names[next]));
    next = (next + 7919) % names.size();
  }
}
BENCHMARK(HashIndexOf)->Arg(16)->Arg(256)->Arg(4096);

// One entry-point lookup, as every DirectX call makes it.
void LoaderLookup(benchmark::State& state) {
  TUnitScope units({&QKClassUnit});
  for (auto _ : state) benchmark::DoNotOptimize(QKLoadLibrary("LoaderTest.dll", "LoaderTestAdd"));
}
BENCHMARK(LoaderLookup);

}  // namespace
