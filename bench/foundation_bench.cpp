// The named collections find images and waves by name every frame, and the
// DirectX libraries are reached through the loader at every call: both must
// cost a hash and a short walk, not a scan. The bitmap's blur costs the same
// whatever its radius, and assigning a bitmap costs nothing until a write.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "platform/host/Host.h"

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

// A 256 x 256 true-colour blur at growing radii: the time must stay flat.
void Blur(benchmark::State& state) {
  UseHost("headless");
  TUnitScope units({&DIBUnit});
  TOwned<TDIB> source = NewOwned<TDIB>();
  source->SetSize(256, 256, 24);
  for (std::int32_t i = 0; i < source->Size(); ++i) source->PBits()[i] = std::uint8_t(i * 31);
  TOwned<TDIB> dib = NewOwned<TDIB>();
  for (auto _ : state) {
    dib->Assign(source.get());
    dib->Blur(24, std::int32_t(state.range(0)));
  }
}
BENCHMARK(Blur)->Arg(1)->Arg(8)->Arg(64);

// Assigning a bitmap and reading a row: no pixel is copied.
void AssignAndRead(benchmark::State& state) {
  UseHost("headless");
  TUnitScope units({&DIBUnit});
  TOwned<TDIB> source = NewOwned<TDIB>();
  source->SetSize(1024, 1024, 32);
  TOwned<TDIB> dib = NewOwned<TDIB>();
  for (auto _ : state) {
    dib->Assign(source.get());
    benchmark::DoNotOptimize(dib->ScanLineReadOnly(512));
    dib->Clear();
  }
}
BENCHMARK(AssignAndRead);

}  // namespace
