#pragma once
// Runs every step whatever the earlier ones raised; Rethrow passes the first
// exception on once all have run. Teardown uses it so that no listener
// misses a notice because another one raised.
//
//   TEveryStep steps;
//   for (auto& listener : listeners) steps.Run([&] { listener(this, notice); });
//   steps.Run([&] { DoFinalize(); });
//   steps.Rethrow();

#include <exception>

class TEveryStep {
public:
  template <class Step>
  void Run(Step step) {
    try {
      step();
    } catch (...) {
      if (!FFirst) FFirst = std::current_exception();
    }
  }
  // Raises the first exception kept, if any, and forgets it.
  void Rethrow();

private:
  std::exception_ptr FFirst;
};
