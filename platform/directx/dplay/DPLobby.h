#pragma once
// The DirectPlay lobby: addresses, connection settings and the launch of a
// program by a lobby.
//
// An address is a run of elements, each a DPADDRESS header (data type,
// size) followed by its data; the first element is DPAID_TotalSize with the
// whole address's size. CreateCompoundAddress makes one, EnumAddress walks
// one and lists every element but DPAID_TotalSize, so that it gives back
// exactly the elements the address was made of.

#include "platform/directx/dplay/DPlay.h"

inline constexpr CLSID CLSID_DirectPlayLobby{0x2FE8F810, 0xB2A5, 0x11D0, {0xA7, 0x87, 0x00, 0x00, 0xF8, 0x03, 0xAB, 0xFC}};
inline constexpr IID IID_IDirectPlayLobby{0xAF465C71, 0x9588, 0x11CF, {0xA0, 0x20, 0x00, 0xAA, 0x00, 0x61, 0x57, 0xAC}};
inline constexpr IID IID_IDirectPlayLobbyA{0x26C66A70, 0xB367, 0x11CF, {0xA0, 0x24, 0x00, 0xAA, 0x00, 0x61, 0x57, 0xAC}};
inline constexpr IID IID_IDirectPlayLobby2{0x0194C220, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
inline constexpr IID IID_IDirectPlayLobby2A{0x1BB4AF80, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

// Address data types.
inline constexpr GUID DPAID_TotalSize{0x1318F560, 0x912C, 0x11D0, {0x9D, 0xAA, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
inline constexpr GUID DPAID_ServiceProvider{0x07D916C0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
inline constexpr GUID DPAID_LobbyProvider{0x59B95640, 0x9667, 0x11D0, {0xA7, 0x7D, 0x00, 0x00, 0xF8, 0x03, 0xAB, 0xFC}};
inline constexpr GUID DPAID_Phone{0x78EC89A0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
inline constexpr GUID DPAID_Modem{0xF6DCC200, 0xA2FE, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
inline constexpr GUID DPAID_INet{0xC4A54DA0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
inline constexpr GUID DPAID_INetPort{0xE4524541, 0x8EA5, 0x11D1, {0x8A, 0x96, 0x00, 0x60, 0x97, 0xB0, 0x14, 0x11}};
inline constexpr GUID DPAID_ComPort{0xF2F0CE00, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

struct DPADDRESS {
  GUID guidDataType;
  DWORD dwDataSize;
};

struct DPCOMPOUNDADDRESSELEMENT {
  GUID guidDataType;
  DWORD dwDataSize;
  void* lpData;
};
using LPCDPCOMPOUNDADDRESSELEMENT = const DPCOMPOUNDADDRESSELEMENT*;

struct DPLAPPINFO {
  DWORD dwSize;
  GUID guidApplication;
  char* lpszAppNameA;
};

using LPDPENUMADDRESSCALLBACK = BOOL (*)(REFGUID dataType, DWORD dataSize, const void* data, void* context);
using LPDPLENUMADDRESSTYPESCALLBACK = BOOL (*)(REFGUID dataType, void* context, DWORD flags);
using LPDPLENUMLOCALAPPLICATIONSCALLBACK = BOOL (*)(const DPLAPPINFO* info, void* context, DWORD flags);

class IDirectPlayLobby : public IUnknown {
public:
  // Makes a DirectPlay object, connects it as the connection settings say and
  // opens their session (created or joined).
  virtual HRESULT Connect(DWORD flags, IDirectPlay2** out, IUnknown* outer) = 0;
  virtual HRESULT CreateAddress(REFGUID guidSP, REFGUID dataType, const void* data, DWORD dataSize, void* address,
                                DWORD* addressSize) = 0;
  virtual HRESULT EnumAddress(LPDPENUMADDRESSCALLBACK callback, const void* address, DWORD addressSize,
                              void* context) = 0;
  virtual HRESULT EnumAddressTypes(LPDPLENUMADDRESSTYPESCALLBACK callback, REFGUID guidSP, void* context,
                                   DWORD flags) = 0;
  virtual HRESULT EnumLocalApplications(LPDPLENUMLOCALAPPLICATIONSCALLBACK callback, void* context, DWORD flags) = 0;
  // The settings a lobby launched this program with (a DPLCONNECTION and
  // what it points to, in one buffer); DPERR_NOTLOBBIED when none did.
  virtual HRESULT GetConnectionSettings(DWORD appID, void* data, DWORD* dataSize) = 0;
  virtual HRESULT ReceiveLobbyMessage(DWORD flags, DWORD appID, DWORD* messageFlags, void* data,
                                      DWORD* dataSize) = 0;
  virtual HRESULT RunApplication(DWORD flags, DWORD* appID, DPLCONNECTION* connection, HANDLE receiveEvent) = 0;
  virtual HRESULT SendLobbyMessage(DWORD flags, DWORD appID, void* data, DWORD dataSize) = 0;
  virtual HRESULT SetConnectionSettings(DWORD flags, DWORD appID, DPLCONNECTION* connection) = 0;
  virtual HRESULT SetLobbyMessageEvent(DWORD flags, DWORD appID, HANDLE receiveEvent) = 0;

protected:
  ~IDirectPlayLobby() = default;
};
using IDirectPlayLobbyA = IDirectPlayLobby;

class IDirectPlayLobby2 : public IDirectPlayLobby {
public:
  virtual HRESULT CreateCompoundAddress(LPCDPCOMPOUNDADDRESSELEMENT elements, DWORD count, void* address,
                                        DWORD* addressSize) = 0;

protected:
  ~IDirectPlayLobby2() = default;
};
using IDirectPlayLobby2A = IDirectPlayLobby2;

extern "C" {
using TDirectPlayLobbyCreateA = HRESULT (*)(GUID* guidSP, IDirectPlayLobbyA** out, IUnknown* outer, void* data,
                                            DWORD dataSize);
}
