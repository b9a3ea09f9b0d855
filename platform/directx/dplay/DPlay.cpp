// DPlayX.dll's entry points: the providers, DirectPlayCreate, the lobby's
// creation and the class factories that CoCreateInstance reaches.

#include <atomic>
#include <type_traits>

#include "platform/directx/dplay/DPlayObjects.h"
#include "platform/directx/dplay/DPlayTestHooks.h"
#include "platform/win32/ObjBase.h"

namespace qk_dplay {

namespace {

// Read afresh by each call of Providers(), so flipping it changes the next enumeration or
// creation, not objects already made. Atomic because the switch and the readers may be on
// different threads.
std::atomic<bool> InProcessEnabled{false};

// Makes the objects of one class: DirectPlay objects, uninitialised, or lobbies.
class TClassFactory final : public TComObject<IClassFactory> {
public:
  explicit TClassFactory(const CLSID& clsid) : TComObject("IClassFactory", {IID_IClassFactory}), FClass(clsid) {}

  // The new object begins with one reference, held here. QueryInterface adds the caller's and
  // Release drops the first, so a successful query leaves one reference, and a failed one destroys
  // the object and leaves *out null.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (HRESULT r = InjectedFailure("IClassFactory::CreateInstance")) return r;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The casts choose one IUnknown for each class, since the two branches of the conditional need
    // a common type.
    IUnknown* made = FClass == CLSID_DirectPlay ? static_cast<IUnknown*>((new TDirectPlay)->Interface())
                                                : static_cast<IDirectPlayLobby2*>(new TDirectPlayLobby);
    HRESULT r = made->QueryInterface(iid, out);
    made->Release();
    return r;
  }

  HRESULT LockServer(BOOL) override {
    if (HRESULT r = InjectedFailure("IClassFactory::LockServer")) return r;
    return S_OK;  // the library stays loaded anyway
  }

private:
  ~TClassFactory() override = default;
  CLSID FClass;
};

}  // namespace

// Builds a new list on each call; its order is the order in which DirectPlayEnumerateA reports the
// providers.
std::vector<TProviderInfo> Providers() {
  std::vector<TProviderInfo> providers = {
      {DPSPGUID_TCPIP, "Internet TCP/IP Connection For DirectPlay", MakeTCPIPProvider},
      {DPSPGUID_MODEM, "Modem Connection For DirectPlay", MakeModemProvider},
  };
  if (InProcessEnabled) providers.push_back({DPSPGUID_INPROCESS, kInProcessProviderName, MakeInProcessProvider});
  return providers;
}

}  // namespace qk_dplay

using namespace qk_dplay;

extern "C" {

// The loader keeps the library while any object it made lives.
QK_DLL_EXPORT HRESULT DllCanUnloadNow() { return ComModuleCanUnloadNow(); }

// A DirectPlay object initialised with the provider.
QK_DLL_EXPORT HRESULT DirectPlayCreate(GUID* guidSP, IDirectPlay** out, IUnknown* outer) {
  if (!out) return DPERR_INVALIDPARAMS;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("DirectPlayCreate")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!guidSP) return DPERR_INVALIDPARAMS;
  for (const TProviderInfo& info : Providers()) {
    if (info.Guid != *guidSP) continue;
    std::unique_ptr<TProvider> provider;
    // The provider is made before the DirectPlay object, so when Make fails its code is passed on,
    // nothing needs undoing and *out stays null.
    if (HRESULT r = info.Make({}, provider)) return r;
    *out = new TDirectPlay(std::move(provider));
    return DP_OK;
  }
  // No provider in the list has this GUID; the in-process one ends here too while its switch is
  // off.
  return DPERR_UNAVAILABLE;
}

QK_DLL_EXPORT HRESULT DirectPlayEnumerateA(LPDPENUMDPCALLBACKA callback, void* context) {
  if (HRESULT r = InjectedFailure("DirectPlayEnumerateA")) return r;
  if (!callback) return DPERR_INVALIDPARAMS;
  for (const TProviderInfo& info : Providers()) {
    // The callback takes pointers to non-const data, so it gets copies. They last for one round of
    // the loop: a caller that wants to keep the GUID or the name must copy it.
    GUID guid = info.Guid;
    std::string name = info.Name;
    // A false answer ends the list early, and the result is still DP_OK.
    if (!callback(&guid, name.data(), 6, 0, context)) break;
  }
  return DP_OK;
}

QK_DLL_EXPORT HRESULT DirectPlayLobbyCreateA(GUID*, IDirectPlayLobbyA** out, IUnknown* outer, void* data,
                                             DWORD dataSize) {
  if (!out) return DPERR_INVALIDPARAMS;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("DirectPlayLobbyCreateA")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (data || dataSize) return DPERR_INVALIDPARAMS;
  *out = new TDirectPlayLobby;
  return DP_OK;
}

QK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("DllGetClassObject")) return r;
  // Refused before a factory exists, which lets CreateInstance treat every CLSID other than
  // CLSID_DirectPlay as the lobby.
  if (clsid != CLSID_DirectPlay && clsid != CLSID_DirectPlayLobby) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new TClassFactory(clsid);
  HRESULT r = factory->QueryInterface(iid, out);
  factory->Release();
  return r;
}

QK_DLL_EXPORT void QkDPlayTestEnableInProcess(BOOL on) { InProcessEnabled = on != FALSE; }

}  // extern "C"

// Callers reach the entry points through these function types, so a changed parameter list has to
// stop the build here rather than break a call at run time.
static_assert(std::is_same_v<decltype(&DirectPlayCreate), TDirectPlayCreate>);
static_assert(std::is_same_v<decltype(&DirectPlayEnumerateA), TDirectPlayEnumerateA>);
static_assert(std::is_same_v<decltype(&DirectPlayLobbyCreateA), TDirectPlayLobbyCreateA>);
static_assert(std::is_same_v<decltype(&DllGetClassObject), TDllGetClassObject>);
static_assert(std::is_same_v<decltype(&QkDPlayTestEnableInProcess), TQkDPlayTestEnableInProcess>);
