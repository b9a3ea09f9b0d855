/*
 * Keeps the shared bookkeeping behind TComBase: how many objects of each kind live, and which
 * methods are to fail next. Constructors and destructors move the live counts, while
 * QueryInterfaceOf asks for an armed failure before it searches the object's own table. Both maps
 * sit behind one mutex; ComFailuresInjected mirrors whether the failure map has entries and is
 * written under that lock, so that callers can skip the lock when nothing is armed.
 */
#include "platform/directx/com/ComObject.h"

#include <mutex>

namespace {

struct TInjected {
  HRESULT Result;
  int Times;
};

struct TComTables {
  std::mutex Lock;
  std::map<std::string, int, std::less<>> Live;
  std::map<std::string, TInjected, std::less<>> Failures;
};

TComTables& Tables() {
  static TComTables tables;
  return tables;
}

}  // namespace

std::atomic<bool> ComFailuresInjected{false};

TComBase::TComBase(const char* kind) : FKind(kind), FQueryName(std::string(kind) + "::QueryInterface") {
  std::lock_guard guard(Tables().Lock);
  ++Tables().Live[kind];
}

TComBase::~TComBase() {
  std::lock_guard guard(Tables().Lock);
  auto entry = Tables().Live.find(FKind);
  // A kind's entry goes with its last object, so an empty map means that nothing lives.
  if (entry != Tables().Live.end() && --entry->second == 0) Tables().Live.erase(entry);
}

void TComBase::AddInterface(REFIID iid, IUnknown* face) { FInterfaces.push_back({iid, face}); }

HRESULT TComBase::QueryInterfaceOf(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (HRESULT r = InjectedFailure(FQueryName)) return r;
  for (const TEntry& entry : FInterfaces) {
    if (entry.Iid == iid || (iid == IID_IUnknown && &entry == &FInterfaces.front())) {
      entry.Interface->AddRef();
      *out = entry.Interface;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

ULONG TComBase::ReleaseObject() noexcept {
  ULONG left = --FReferences;
  // `left` is a local copy, since no member may be read after the delete; the atomic decrement
  // lets just one caller see 0.
  if (left == 0) delete this;
  return left;
}

std::map<std::string, int> ComLiveObjects() {
  std::lock_guard guard(Tables().Lock);
  return {Tables().Live.begin(), Tables().Live.end()};
}

int ComLiveObjectCount(std::string_view kind) {
  std::lock_guard guard(Tables().Lock);
  auto entry = Tables().Live.find(kind);
  return entry == Tables().Live.end() ? 0 : entry->second;
}

void InjectFailure(std::string_view method, HRESULT result, int times) {
  std::lock_guard guard(Tables().Lock);
  if (times <= 0) {
    if (auto entry = Tables().Failures.find(method); entry != Tables().Failures.end()) Tables().Failures.erase(entry);
  } else {
    Tables().Failures[std::string(method)] = {result, times};
  }
  ComFailuresInjected = !Tables().Failures.empty();
}

void ClearInjectedFailures() {
  std::lock_guard guard(Tables().Lock);
  Tables().Failures.clear();
  ComFailuresInjected = false;
}

HRESULT TakeInjectedFailure(std::string_view method) {
  std::lock_guard guard(Tables().Lock);
  auto entry = Tables().Failures.find(method);
  if (entry == Tables().Failures.end()) return S_OK;
  HRESULT result = entry->second.Result;
  if (--entry->second.Times == 0) Tables().Failures.erase(entry);
  ComFailuresInjected = !Tables().Failures.empty();
  return result;
}
