#pragma once
// Unit initialisation and finalisation in a fixed order.
//
// Every unit with start-up or shut-down work describes itself by a constant
// TUnit: its name, its two sections and the units it uses, which start before
// it. A program names the units it uses, in order; InitializeUnits starts each
// one after the units it uses (depth first, each unit once), and finalisation
// runs in exactly the reverse order. No C++ static initialisation is involved.
//
//   // QKDraws.cpp
//   static void Finalization() { FreeDirectDrawDrivers(); }
//   static constexpr const TUnit* kUses[] = {&QKConstsUnit, &DIBUnit, &QKClassUnit, &QKRenderUnit};
//   static constexpr TClassFn kClasses[] = {&TQKDraw::StaticClass};
//   constinit const TUnit QKDrawsUnit{.Name = "QKDraws", .Finalization = Finalization, .Uses = kUses,
//                                     .Classes = kClasses};
//
//   // a program's main
//   TUnitScope units({&FormsUnit, &QKDrawsUnit});
//
// A unit lists the classes it registers (the ones form files name) among its
// constants, so the registry can tell which unit to start for a class it
// does not know yet, before that unit ever starts.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

class TMetaClass;
// A class named by its StaticClass: a constant, where the class's record is
// made on first use.
using TClassFn = const TMetaClass* (*)() noexcept;

struct TUnit {
  std::string_view Name;
  void (*Initialization)() = nullptr;
  void (*Finalization)() = nullptr;
  std::span<const TUnit* const> Uses = {};
  // Registered as the unit starts, before its initialisation runs, and
  // unregistered once its finalisation has run.
  std::span<const TClassFn> Classes = {};
  // Units this one knows of without using them (the framework's Forms knows
  // its control units): not started with it, but searched with it for the
  // unit of a class that is not registered.
  std::span<const TUnit* const> Knows = {};
};

// Starts the units (and what they use) that have not started yet. Should an
// initialisation raise, the units this call started are finalised again, in
// reverse order, before the exception goes on.
void InitializeUnits(std::span<const TUnit* const> units);
void InitializeUnits(std::initializer_list<const TUnit*> units);

// Finalises, in reverse order, every unit started after the first `keep`
// (all of them by default). Should a finalisation raise, the others still
// run, and the first exception goes on afterwards.
void FinalizeUnits(std::size_t keep = 0);

// Runs `release` once no unit is started any more: at once when none is,
// otherwise after the last started unit's finalisation. A unit whose
// finalisation would free what other units' objects still use (the loader's
// libraries, which the components on forms call into while the forms are
// freed) hands that over to here, so that the order in which a program names
// its units does not matter. A function handed over twice runs once; should
// one raise, the others still run, and the first exception goes on.
void AfterLastUnit(void (*release)());

bool UnitInitialized(const TUnit& unit) noexcept;
// The names of the started units, in the order they started.
std::vector<std::string_view> InitializedUnits();

// The unit not yet started whose Classes hold a class of this name (without
// regard to case), among the started units and the units they use or know
// of; nil when there is none.
const TUnit* UnitRegistering(std::string_view className);

// Starts units for the lifetime of a scope (a program's main, a test run) and
// finalises, at its end, the units it started. A finalisation that raises
// there ends the program, as it did in the original, once every unit has had
// its finalisation.
class TUnitScope {
public:
  explicit TUnitScope(std::initializer_list<const TUnit*> units);
  explicit TUnitScope(std::span<const TUnit* const> units);
  ~TUnitScope();
  TUnitScope(const TUnitScope&) = delete;
  TUnitScope& operator=(const TUnitScope&) = delete;

private:
  std::size_t FMark;
};
