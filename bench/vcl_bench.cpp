// Image lists and wave lists load hundreds of items through component
// streams: writing and reading one must stay a matter of microseconds per
// item, with no per-value system call (the filer buffers).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/vcl/Components.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"

namespace {

class TBenchItem : public TCollectionItem {
  QK_CLASS(TBenchItem, TCollectionItem)
  QK_PUBLISHED
public:
  explicit TBenchItem(TCollection* collection) : TCollectionItem(collection) {}
  std::string FName;
  std::int32_t FWidth = 0;
  bool FTransparent = false;

protected:
  ~TBenchItem() override = default;
};

const TPublished& TBenchItem::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TBenchItem::FName>("Name"),
      Prop<&TBenchItem::FWidth>("Width"),
      Prop<&TBenchItem::FTransparent>("Transparent"),
  };
  static constexpr TPublished published{properties};
  return published;
}

class TBenchCarrier : public TComponent {
  QK_CLASS(TBenchCarrier, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  // The property has a getter and no setter, so reading a stream has to fill the collection FList
  // already points to and cannot put another in its place.
  TCollection* List() const { return FList; }
  // Not owned: the benchmarks hold the collection in a TOwned declared before the carrier's, so it
  // is destroyed after the carrier.
  TCollection* FList = nullptr;

protected:
  ~TBenchCarrier() override = default;
};

const TPublished& TBenchCarrier::Published() noexcept {
  static constexpr TPropInfo properties[] = {Prop<&TBenchCarrier::List>("List")};
  static constexpr TPublished published{properties};
  return published;
}

TOwned<TCollection> MakeList(int count) {
  // Add() makes items of the class given here, which is what makes the static_cast below valid.
  TOwned<TCollection> list = NewOwned<TCollection>(ClassOf<TBenchItem>());
  for (int i = 0; i < count; ++i) {
    auto* item = static_cast<TBenchItem*>(list->Add());
    // Each item gets its own values: the first is "Picture0" with width 32, the last of 256 is
    // "Picture255" with width 287.
    item->FName = "Picture" + std::to_string(i);
    item->FWidth = 32 + i;
  }
  return list;
}

void WriteList(benchmark::State& state) {
  TOwned<TCollection> list = MakeList(int(state.range(0)));
  TOwned<TBenchCarrier> carrier = NewOwned<TBenchCarrier>(nullptr);
  carrier->FList = list.get();
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  for (auto _ : state) {
    // Each pass overwrites the same bytes; without the rewind the stream would grow by one list
    // per iteration and its growth would be timed too.
    stream->SetPosition(0);
    stream->WriteComponentRes("BenchList", carrier.get());
  }
  // Counts items, 256 an iteration, so the reported rate is per item and not per list.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WriteList)->Arg(256);

void ReadList(benchmark::State& state) {
  TOwned<TCollection> list = MakeList(int(state.range(0)));
  TOwned<TBenchCarrier> carrier = NewOwned<TBenchCarrier>(nullptr);
  carrier->FList = list.get();
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponentRes("BenchList", carrier.get());
  for (auto _ : state) {
    // A read leaves the position behind the component, so the next iteration must go back to its
    // start.
    stream->SetPosition(0);
    stream->ReadComponentRes(carrier.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadList)->Arg(256);

}  // namespace
