// Events fire every frame and sets are tested in inner loops: both must cost
// no more than a plain call and a bit test.

#include <benchmark/benchmark.h>

#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"

QK_ENUM(TBenchOption, boFirst, boSecond, boThird, boFourth);

namespace {

class TTarget : public TObject {
  QK_CLASS(TTarget, TObject)
public:
  void Tick(TObject*) { benchmark::DoNotOptimize(++Count); }
  long Count = 0;

protected:
  ~TTarget() override = default;
};

void EventCall(benchmark::State& state) {
  TOwned<TTarget> target = NewOwned<TTarget>();
  TNotifyEvent event = Method<&TTarget::Tick>(target.get());
  for (auto _ : state) event(nullptr);
}
BENCHMARK(EventCall);

void SetTest(benchmark::State& state) {
  TSet<TBenchOption> options{boSecond, boFourth};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(options.Contains(TBenchOption(i++ & 3)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SetTest);

}  // namespace
