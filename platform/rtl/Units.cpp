#include "platform/rtl/Units.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/rtl/Objects.h"

namespace {
// The started units, in the order their initialisations ran.
std::vector<const TUnit*>& Started() {
  static std::vector<const TUnit*> units;
  return units;
}

// What AfterLastUnit was handed while units were still started, in the
// order it was handed (the finalisations' order).
std::vector<void (*)()>& Releases() {
  static std::vector<void (*)()> releases;
  return releases;
}

bool Finalizing = false;

// Runs what was handed over, once no unit is left; `first` keeps the first
// exception, as FinalizeUnits does.
void RunReleases(std::exception_ptr& first) {
  auto& releases = Releases();
  while (Started().empty() && !releases.empty()) {
    void (*release)() = releases.front();
    releases.erase(releases.begin());
    try {
      release();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
}

void UnregisterClassesOf(const TUnit* unit) {
  for (TClassFn registered : unit->Classes) UnRegisterClass(registered());
}

bool IsStarted(const TUnit* unit) {
  const auto& started = Started();
  return std::find(started.begin(), started.end(), unit) != started.end();
}

// Starts what the unit uses, then the unit. Units whose uses are still
// starting wait in `pending`; a unit that reaches itself through its uses
// is not started twice.
void Start(const TUnit* unit, std::vector<const TUnit*>& pending) {
  if (IsStarted(unit) || std::find(pending.begin(), pending.end(), unit) != pending.end()) return;
  pending.push_back(unit);
  for (const TUnit* used : unit->Uses) Start(used, pending);
  pending.pop_back();
  for (TClassFn registered : unit->Classes) RegisterClass(registered());
  try {
    if (unit->Initialization) unit->Initialization();
  } catch (...) {
    UnregisterClassesOf(unit);  // a unit that did not start registers nothing
    throw;
  }
  Started().push_back(unit);
}
}  // namespace

void InitializeUnits(std::span<const TUnit* const> units) {
  std::size_t mark = Started().size();
  std::vector<const TUnit*> pending;
  try {
    for (const TUnit* unit : units) Start(unit, pending);
  } catch (...) {
    try {
      FinalizeUnits(mark);
    } catch (...) {
      // The failed start is what the caller must hear of.
    }
    throw;
  }
}

void InitializeUnits(std::initializer_list<const TUnit*> units) {
  InitializeUnits(std::span<const TUnit* const>(units.begin(), units.size()));
}

void FinalizeUnits(std::size_t keep) {
  auto& started = Started();
  std::exception_ptr first;
  bool outer = !std::exchange(Finalizing, true);
  while (started.size() > keep) {
    const TUnit* unit = started.back();
    started.pop_back();
    try {
      if (unit->Finalization) unit->Finalization();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    UnregisterClassesOf(unit);
  }
  if (outer) {
    Finalizing = false;
    RunReleases(first);
  }
  if (first) std::rethrow_exception(first);
}

void AfterLastUnit(void (*release)()) {
  auto& releases = Releases();
  if (std::find(releases.begin(), releases.end(), release) == releases.end()) releases.push_back(release);
  if (Finalizing) return;  // FinalizeUnits runs it when its last unit is gone
  std::exception_ptr first;
  RunReleases(first);
  if (first) std::rethrow_exception(first);
}

bool UnitInitialized(const TUnit& unit) noexcept { return IsStarted(&unit); }

std::vector<std::string_view> InitializedUnits() {
  std::vector<std::string_view> names;
  for (const TUnit* unit : Started()) names.push_back(unit->Name);
  return names;
}

namespace {
// Adds the unit and every unit it uses or knows of, each once.
void CollectKnown(const TUnit* unit, std::vector<const TUnit*>& known) {
  if (std::find(known.begin(), known.end(), unit) != known.end()) return;
  known.push_back(unit);
  for (const TUnit* used : unit->Uses) CollectKnown(used, known);
  for (const TUnit* other : unit->Knows) CollectKnown(other, known);
}
}  // namespace

const TUnit* UnitRegistering(std::string_view className) {
  std::vector<const TUnit*> known;
  for (const TUnit* unit : Started()) CollectKnown(unit, known);
  for (const TUnit* unit : known) {
    if (IsStarted(unit)) continue;
    for (TClassFn registered : unit->Classes) {
      if (registered()->ClassNameIs(className)) return unit;
    }
  }
  return nullptr;
}

TUnitScope::TUnitScope(std::initializer_list<const TUnit*> units)
    : TUnitScope(std::span<const TUnit* const>(units.begin(), units.size())) {}

TUnitScope::TUnitScope(std::span<const TUnit* const> units) : FMark(Started().size()) { InitializeUnits(units); }

TUnitScope::~TUnitScope() { FinalizeUnits(FMark); }
