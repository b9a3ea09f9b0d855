/*
 * Converts GUIDs to and from their text, hands out task memory and creates COM objects from a
 * fixed table of in-process servers. Both text directions go through the same 16-byte order and
 * position tables, so what Format writes Parse reads back. CoCreateInstance needs an earlier
 * CoInitialize; it then finds the class in the table, loads its library through LoadLibraryA and
 * asks the library's class factory for the object. The use count behind CoInitialize is shared by
 * the whole process and guarded by a mutex.
 */
#include "platform/win32/ObjBase.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/directx/com/Unknwn.h"
#include "platform/win32/Modules.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

constexpr int kTextLength = 38;  // without the terminating zero

// The 16 bytes of a GUID in the order its text shows them, and back.
void ToBytes(const GUID& guid, BYTE bytes[16]) {
  // Shifting takes the highest byte first whatever the machine's byte order: 0x6B29FC40 gives 6B,
  // 29, FC, 40.
  for (int i = 0; i < 4; ++i) bytes[i] = BYTE(guid.Data1 >> (24 - 8 * i));
  bytes[4] = BYTE(guid.Data2 >> 8);
  bytes[5] = BYTE(guid.Data2);
  bytes[6] = BYTE(guid.Data3 >> 8);
  bytes[7] = BYTE(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

GUID FromBytes(const BYTE bytes[16]) {
  GUID guid;
  guid.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
  guid.Data2 = WORD(bytes[4] << 8 | bytes[5]);
  guid.Data3 = WORD(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

// Where each byte's two digits stand in the text, after the brace.
constexpr int kDigitAt[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
// Position 0 is the brace and the first eight digits fill 1 to 8, so the first dash stands at 9;
// each group of four then moves the next by five.
constexpr int kDashAt[4] = {9, 14, 19, 24};

// The text must have room for 39 characters; both callers make sure of that.
void Format(const GUID& guid, OLECHAR* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  BYTE bytes[16];
  ToBytes(guid, bytes);
  text[0] = u'{';
  for (int at : kDashAt) text[at] = u'-';
  for (int i = 0; i < 16; ++i) {
    text[kDigitAt[i]] = OLECHAR(kHex[bytes[i] >> 4]);
    text[kDigitAt[i] + 1] = OLECHAR(kHex[bytes[i] & 15]);
  }
  text[37] = u'}';
  text[38] = 0;
}

// Gives -1 for anything that is not a hexadecimal digit, which Parse tests before it joins two
// digits into a byte.
int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool Parse(LPCOLESTR text, GUID& guid) {
  if (!text) return false;
  // Looks for an early end before any fixed position is read, so a short text is never read past
  // its terminating zero.
  for (int i = 0; i < kTextLength; ++i) {
    if (text[i] == 0) return false;  // too short
  }
  if (text[0] != u'{' || text[37] != u'}' || text[38] != 0) return false;
  for (int at : kDashAt) {
    if (text[at] != u'-') return false;
  }
  BYTE bytes[16];
  for (int i = 0; i < 16; ++i) {
    int high = HexValue(text[kDigitAt[i]]);
    int low = HexValue(text[kDigitAt[i] + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = BYTE(high << 4 | low);
  }
  // The result is written only after the whole text has passed, so a failed parse leaves guid
  // untouched.
  guid = FromBytes(bytes);
  return true;
}

HRESULT ToText(const GUID& guid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kTextLength + 1) * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  Format(guid, *text);
  return S_OK;
}

// The caller chooses the code for malformed text, which is all that sets CLSIDFromString and
// IIDFromString apart. A null text counts as malformed too.
HRESULT FromText(LPCOLESTR text, GUID* guid, HRESULT invalid) {
  if (!guid) return E_INVALIDARG;
  GUID parsed;
  if (!Parse(text, parsed)) {
    *guid = GUID_NULL;
    return invalid;
  }
  *guid = parsed;
  return S_OK;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) noexcept {
  if (!guid) return E_INVALIDARG;
  BYTE bytes[16];
  // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
  // until all 16 are there; any other error ends it.
  for (std::size_t got = 0; got < sizeof bytes;) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) return E_FAIL;
    if (n > 0) got += std::size_t(n);
  }
  // Only the upper bits are replaced: 0xFF becomes 0x4F here and 0xBF in byte 8, so the third
  // group of the text starts with 4 and the fourth with 8, 9, A or B.
  bytes[6] = BYTE((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = BYTE((bytes[8] & 0x3F) | 0x80);  // variant 1
  *guid = FromBytes(bytes);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) noexcept {
  // The size counts characters, not bytes; 38 is refused because the zero would not fit.
  if (!buffer || size < kTextLength + 1) return 0;
  Format(guid, buffer);
  return kTextLength + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept { return ToText(clsid, text); }
HRESULT StringFromIID(REFIID iid, LPOLESTR* text) noexcept { return ToText(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) noexcept { return FromText(text, clsid, CO_E_CLASSSTRING); }
HRESULT IIDFromString(LPCOLESTR text, IID* iid) noexcept { return FromText(text, iid, CO_E_IIDSTRING); }

// malloc(0) may return null, which a caller would take for lack of memory, so at least one byte is
// asked for.
void* CoTaskMemAlloc(SIZE_T size) noexcept { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* memory) noexcept { std::free(memory); }

// ---------------------------------------------------------------------------
// Initialisation and the in-process servers.

namespace {

// The in-process servers registered on this machine.
struct TServer {
  CLSID Class;
  const char* Library;
};
constexpr TServer kServers[] = {
    {{0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}}, "DPlayX.dll"},  // DirectPlay
    {{0x2FE8F810, 0xB2A5, 0x11D0, {0xA7, 0x87, 0x00, 0x00, 0xF8, 0x03, 0xAB, 0xFC}}, "DPlayX.dll"},  // its lobby
};

struct TComState {
  std::mutex Lock;
  int Uses = 0;
};

// Built on first use, so it is ready even for calls made while other static objects are being
// constructed.
TComState& State() {
  static TComState state;
  return state;
}

bool Initialized() {
  std::lock_guard guard(State().Lock);
  return State().Uses > 0;
}

const TServer* FindServer(REFCLSID clsid) {
  for (const TServer& server : kServers) {
    if (server.Class == clsid) return &server;
  }
  return nullptr;
}

// The server's DllGetClassObject; its library stays loaded, as objects it
// made may outlive any one call.
HRESULT ClassObjectEntry(const TServer& server, TDllGetClassObject& entry) {
  // Each call counts the library up once more. On success that use is kept; only the path without
  // an entry point gives it back.
  HMODULE library = LoadLibraryA(server.Library);
  if (!library) return HResultFromWin32(GetLastError());
  entry = GetProcAddressAs<TDllGetClassObject>(library, "DllGetClassObject");
  if (entry) return S_OK;
  // Read before FreeLibrary, so that nothing done there can replace the error.
  HRESULT r = HResultFromWin32(GetLastError());
  FreeLibrary(library);
  return r;
}

}  // namespace

HRESULT CoInitialize(void* reserved) noexcept {
  if (reserved) return E_INVALIDARG;
  std::lock_guard guard(State().Lock);
  // Tests the count before raising it: from 0 the call gives S_OK, from 1 on S_FALSE, which is a
  // success as well and needs its own CoUninitialize.
  return State().Uses++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() noexcept {
  std::lock_guard guard(State().Lock);
  // A surplus call is ignored, so the count never falls below zero. Server libraries are not
  // unloaded here.
  if (State().Uses > 0) --State().Uses;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Initialized()) return CO_E_NOTINITIALIZED;
  const TServer* server = FindServer(clsid);
  if (!server || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  TDllGetClassObject entry = nullptr;
  if (HRESULT r = ClassObjectEntry(*server, entry)) return r;
  IClassFactory* factory = nullptr;
  if (HRESULT r = entry(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)); Failed(r)) return r;
  HRESULT r = factory->CreateInstance(outer, iid, out);
  // The factory is needed for this one object only and is released whether or not the creation
  // worked.
  factory->Release();
  return r;
}
