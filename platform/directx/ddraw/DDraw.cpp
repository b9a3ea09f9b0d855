// DDraw.dll's entry points: making DirectDraw objects and listing the drivers.

#include <atomic>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/directx/ddraw/DDrawObjects.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/win32/Modules.h"

namespace {

// 32 << 20 is 33,554,432 bytes, the answer when neither the hook nor a readable setting gives a
// size.
constexpr DWORD kDefaultVideoMemory = 32u << 20;
constexpr GUID kSecondaryGuid{0x5B6C1E40, 0x8F2A, 0x4D3B, {0x9E, 0x71, 0x0A, 0x4C, 0x2D, 0x8F, 0x6B, 0x13}};
// The nil Guid is what makes DirectDrawEnumerateA report this driver with a nil GUID pointer.
// FindDDrawDriver hands out the address of these two records, so they must outlive the objects
// made from them.
constexpr TDDrawDriver kPrimary{nullptr, "Primary Display Driver", "display"};
constexpr TDDrawDriver kSecondary{&kSecondaryGuid, "Secondary Display Driver", "display2"};

// What the test hooks set; -1: the setting decides.
std::atomic<std::int64_t> gVideoMemoryHook{-1};
std::atomic<int> gSecondaryHook{-1};
std::atomic<bool> gPrimaryGamma{true};

// The hook wins over the environment, which is read afresh at each call. The setting must be
// exactly "1"; "true" or "01" leave the driver out.
bool SecondaryOffered() {
  if (int hook = gSecondaryHook; hook >= 0) return hook != 0;
  const char* setting = std::getenv("QK_DDRAW_SECONDARY");
  return setting && std::string(setting) == "1";
}

// The order matters: nil and the two special pointer values are ruled out before *guid is read,
// because 1 and 2 are no addresses.
bool NamesPrimary(const GUID* guid) {
  auto value = reinterpret_cast<std::uintptr_t>(guid);
  return !guid || value == DDCREATE_HARDWAREONLY || value == DDCREATE_EMULATIONONLY || *guid == GUID_NULL;
}

// A new object's interface `iid` in *out, or the failure with *out nil.
HRESULT CreateObject(GUID* guid, void** out, REFIID iid, IUnknown* outer, std::string_view entry) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (HRESULT r = InjectedFailure(entry)) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  const TDDrawDriver* driver = FindDDrawDriver(guid);
  if (!driver) return DDERR_INVALIDDIRECTDRAWGUID;
  auto* ddraw = new TDirectDrawObject(*driver, iid == IID_IDirectDraw7);
  // If the interface is refused, the Release below drops the sole reference and the object goes
  // with it, so the failure path needs no clean-up of its own.
  HRESULT result = static_cast<IDirectDraw*>(ddraw)->QueryInterface(iid, out);
  static_cast<IDirectDraw*>(ddraw)->Release();  // the maker's reference; *out holds its own
  return result;
}

}  // namespace

std::vector<TDDrawDriver> DDrawDrivers() {
  if (SecondaryOffered()) return {kPrimary, kSecondary};
  return {kPrimary};
}

// The secondary driver's GUID resolves just while that driver is offered; otherwise creation ends
// in DDERR_INVALIDDIRECTDRAWGUID.
const TDDrawDriver* FindDDrawDriver(const GUID* guid) {
  if (NamesPrimary(guid)) return &kPrimary;
  if (*guid == kSecondaryGuid && SecondaryOffered()) return &kSecondary;
  return nullptr;
}

DWORD DDrawVideoMemorySize() {
  // The hook is 64 bits wide so that each DWORD, 0 and 0xFFFFFFFF included, stays apart from the
  // -1 that means unset.
  if (std::int64_t hook = gVideoMemoryHook; hook >= 0) return DWORD(hook);
  const char* setting = std::getenv("QK_DDRAW_VIDEO_MEMORY");
  if (!setting || !*setting) return kDefaultVideoMemory;
  char* end = nullptr;
  unsigned long long bytes = std::strtoull(setting, &end, 10);
  // strtoull takes a minus sign and wraps the value, so "-1" would become a huge size. "64M" stops
  // at the M and gives the default too, while "67108864" is read to its end and used.
  if (*end || setting[0] == '-') return kDefaultVideoMemory;  // not a number of bytes
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(bytes);  // the caps count in 32 bits
}

bool DDrawPrimaryGamma() { return gPrimaryGamma; }

extern "C" {

// The loader keeps the library while any object it made lives.
QK_DLL_EXPORT HRESULT DllCanUnloadNow() { return ComModuleCanUnloadNow(); }

QK_DLL_EXPORT HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** ddraw, IUnknown* outer) {
  return CreateObject(guid, reinterpret_cast<void**>(ddraw), IID_IDirectDraw, outer, "DirectDrawCreate");
}

QK_DLL_EXPORT HRESULT DirectDrawCreateEx(GUID* guid, void** ddraw, REFIID iid, IUnknown* outer) {
  // The refusal comes before CreateObject, so it has to clear the caller's pointer itself, and an
  // injected failure is not consulted for a wrong identifier.
  if (iid != IID_IDirectDraw7) {
    if (ddraw) *ddraw = nullptr;
    return DDERR_INVALIDPARAMS;
  }
  return CreateObject(guid, ddraw, iid, outer, "DirectDrawCreateEx");
}

QK_DLL_EXPORT HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  if (HRESULT r = InjectedFailure("DirectDrawEnumerateA")) return r;
  for (const TDDrawDriver& driver : DDrawDrivers()) {
    // The callback gets copies it may write to.
    GUID guid = driver.Guid ? *driver.Guid : GUID_NULL;
    std::string description = driver.Description;
    std::string name = driver.Name;
    // A FALSE answer stops the listing, yet the result is still DD_OK. The copies are made anew
    // for each driver, so what a callback writes does not reach the next one.
    if (!callback(driver.Guid ? &guid : nullptr, description.data(), name.data(), context)) break;
  }
  return DD_OK;
}

QK_DLL_EXPORT void QkDDrawTestSetVideoMemory(DWORD bytes) { gVideoMemoryHook = bytes; }
QK_DLL_EXPORT void QkDDrawTestSetSecondaryDriver(BOOL on) { gSecondaryHook = on ? 1 : 0; }
QK_DLL_EXPORT void QkDDrawTestSetPrimaryGamma(BOOL on) { gPrimaryGamma = on != FALSE; }
QK_DLL_EXPORT void QkDDrawTestLoseSurfaces() { LoseVideoMemorySurfaces(); }
QK_DLL_EXPORT void QkDDrawTestFailRestores(int count) { FailNextRestores(count); }
QK_DLL_EXPORT void QkDDrawTestSwitchApplication() { SwitchApplication(); }
QK_DLL_EXPORT void QkDDrawTestChangeMode(DWORD width, DWORD height, DWORD bitCount) {
  ChangeModeExternally({width, height, bitCount});
}
QK_DLL_EXPORT void QkDDrawTestSetModes(const DWORD* modes, int count);  // with the display's code
// Both numeric hooks go back to -1, which puts the environment settings in charge again; the gamma
// switch has no setting and returns to true.
QK_DLL_EXPORT void QkDDrawTestReset() {
  QkDDrawTestSetModes(nullptr, 0);
  gVideoMemoryHook = -1;
  gSecondaryHook = -1;
  gPrimaryGamma = true;
  FailNextRestores(0);
  ForgetExternalMode();
  SetOverlayUnit({});
}

}  // extern "C"

// The hooks keep the types the test header gives them.
static_assert(std::is_same_v<decltype(&QkDDrawTestSetVideoMemory), TQkDDrawTestSetVideoMemory>);
static_assert(std::is_same_v<decltype(&QkDDrawTestSetSecondaryDriver), TQkDDrawTestSetSecondaryDriver>);
static_assert(std::is_same_v<decltype(&QkDDrawTestSetPrimaryGamma), TQkDDrawTestSetPrimaryGamma>);
static_assert(std::is_same_v<decltype(&QkDDrawTestLoseSurfaces), TQkDDrawTestLoseSurfaces>);
static_assert(std::is_same_v<decltype(&QkDDrawTestFailRestores), TQkDDrawTestFailRestores>);
static_assert(std::is_same_v<decltype(&QkDDrawTestSwitchApplication), TQkDDrawTestSwitchApplication>);
static_assert(std::is_same_v<decltype(&QkDDrawTestChangeMode), TQkDDrawTestChangeMode>);
static_assert(std::is_same_v<decltype(&QkDDrawTestReset), TQkDDrawTestReset>);
// Callers look these entry points up by name, where no compiler compares signatures, so a drift
// from the types in DDraw.h has to be caught here.
static_assert(std::is_same_v<decltype(&DirectDrawCreate), TDirectDrawCreate>);
static_assert(std::is_same_v<decltype(&DirectDrawCreateEx), TDirectDrawCreateEx>);
static_assert(std::is_same_v<decltype(&DirectDrawEnumerateA), TDirectDrawEnumerateA>);
