#pragma once
// The COM objects of the DirectX stand-ins.
//
// TComObject<I1, I2, ...> implements IUnknown once for every interface it
// derives from: one reference count (atomic) whichever interface AddRef or
// Release is called on, and QueryInterface over a table of (IID, interface)
// filled by the constructor, so that one object answers several interface
// versions. IID_IUnknown answers with the first interface, so that
// every interface of an object gives the same identity.
//
// Every object is counted by its kind name ("IDirectDraw") while it lives;
// tests assert that nothing is left (ComLiveObjects), and by the library
// whose code made it: a library that exports DllCanUnloadNow
// (ComModuleCanUnloadNow) is kept loaded while any of its objects lives,
// also past the units' end. Every method of a
// stand-in asks InjectedFailure("IDirectDrawSurface::Lock") first, so that a
// test can make any call fail a number of times (InjectFailure).

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directx/com/Unknwn.h"

class TComBase {
public:
  TComBase(const TComBase&) = delete;
  TComBase& operator=(const TComBase&) = delete;

  const char* Kind() const noexcept { return FKind; }

protected:
  explicit TComBase(const char* kind);
  virtual ~TComBase();

  // Adds one row to the interface table; the first row also answers IID_IUnknown.
  void AddInterface(REFIID iid, IUnknown* face);
  HRESULT QueryInterfaceOf(REFIID iid, void** out);
  ULONG AddRefObject() noexcept { return ++FReferences; }
  ULONG ReleaseObject() noexcept;

private:
  struct TEntry {
    IID Iid;
    IUnknown* Interface;
  };
  const char* FKind;
  std::string FQueryName;  // "<kind>::QueryInterface", for failure injection
  std::atomic<ULONG> FReferences{1};
  std::vector<TEntry> FInterfaces;
};

// The objects made by this module's code: hidden, so that each run-time
// library counts its own.
__attribute__((visibility("hidden"))) inline std::atomic<long> ComModuleObjects{0};

// What a library's DllCanUnloadNow answers: S_OK when none of its objects
// lives, S_FALSE otherwise.
__attribute__((visibility("hidden"))) inline HRESULT ComModuleCanUnloadNow() noexcept {
  return ComModuleObjects.load() == 0 ? S_OK : S_FALSE;
}

// An object answering the interfaces Interfaces..., whose IIDs the
// constructor names in the same order. It starts with one reference, which
// belongs to whoever made it.
template <class... Interfaces>
class TComObject : public TComBase, public Interfaces... {
public:
  HRESULT QueryInterface(REFIID iid, void** out) override { return QueryInterfaceOf(iid, out); }
  ULONG AddRef() override { return AddRefObject(); }
  ULONG Release() override { return ReleaseObject(); }

protected:
  TComObject(const char* kind, const std::array<IID, sizeof...(Interfaces)>& iids) : TComBase(kind) {
    std::size_t row = 0;
    (AddInterface(iids[row++], static_cast<Interfaces*>(this)), ...);
    ++ComModuleObjects;
  }
  ~TComObject() override { --ComModuleObjects; }
};

// The objects alive now, counted by kind; kinds with none are left out.
std::map<std::string, int> ComLiveObjects();
int ComLiveObjectCount(std::string_view kind);

// The next `times` calls of InjectedFailure(method) give `result`; calls
// after that, and calls of methods without an entry, give S_OK.
void InjectFailure(std::string_view method, HRESULT result, int times = 1);
void ClearInjectedFailures();
// Set while any failure waits to be given: InjectedFailure, called at the
// start of every method, is then a test of this alone.
extern std::atomic<bool> ComFailuresInjected;
HRESULT TakeInjectedFailure(std::string_view method);
inline HRESULT InjectedFailure(std::string_view method) {
  return ComFailuresInjected.load(std::memory_order_relaxed) ? TakeInjectedFailure(method) : S_OK;
}
