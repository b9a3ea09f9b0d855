#pragma once
// Test hooks of the DirectPlay stand-in.
//
// Tests load DPlayX.dll as the library does (LoadLibraryA) and reach its
// hooks through GetProcAddress; objects alive and failure injection are the
// COM base's (ComObject.h): InjectFailure("IDirectPlay4::EnumSessions",
// DPERR_USERCANCEL) is a cancelled provider dialog.
//
// The in-process provider connects the DirectPlay objects of one process:
// a session created on one is listed and joined by the others, and
// messages go from one object's queue to another's. Its hooks script what
// a network does to a session.

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dplay/DPLobby.h"
#include "platform/win32/Modules.h"

// The in-process provider's GUID and the name DirectPlayEnumerateA lists it by.
inline constexpr GUID DPSPGUID_INPROCESS{0x5F0C4A31, 0x6E2B, 0x4D8A, {0x9C, 0x11, 0x2A, 0x7E, 0x40, 0x93, 0xB5, 0x6D}};
inline constexpr const char* kInProcessProviderName = "In-Process Connection For DirectPlay";

extern "C" {
// Lists the in-process provider (after the others) while on; off when loaded.
using TQkDPlayTestEnableInProcess = void (*)(BOOL on);
// The process of the player vanishes from its session: the other members
// see the player destroyed (and, when it hosted, the host migrate to the
// next player when the session allows it, else the session lost); the
// player's own object sees its session lost.
using TQkDPlayTestDropPlayer = void (*)(DPID player);
// Every member of the in-process session `instance` sees the session lost.
using TQkDPlayTestLoseSession = void (*)(const GUID* instance);
// The next `count` sends of the in-process provider give `result` (an
// asynchronous send reports it in its DPSYS_SENDCOMPLETE; 0 restores).
using TQkDPlayTestFailSends = void (*)(HRESULT result, int count);
// The connection settings that GetConnectionSettings hands out, as if a
// lobby had launched the program; nil: not lobbied (as when loaded). The
// settings and what they point to are copied.
using TQkDPlayTestSetLobbyLaunch = void (*)(const DPLCONNECTION* settings);
}

class TDPlayTestHooks {
public:
  explicit TDPlayTestHooks(HMODULE dplay)
      : EnableInProcess(GetProcAddressAs<TQkDPlayTestEnableInProcess>(dplay, "QkDPlayTestEnableInProcess")),
        DropPlayer(GetProcAddressAs<TQkDPlayTestDropPlayer>(dplay, "QkDPlayTestDropPlayer")),
        LoseSession(GetProcAddressAs<TQkDPlayTestLoseSession>(dplay, "QkDPlayTestLoseSession")),
        FailSends(GetProcAddressAs<TQkDPlayTestFailSends>(dplay, "QkDPlayTestFailSends")),
        SetLobbyLaunch(GetProcAddressAs<TQkDPlayTestSetLobbyLaunch>(dplay, "QkDPlayTestSetLobbyLaunch")) {}

  bool Found() const noexcept {
    return EnableInProcess && DropPlayer && LoseSession && FailSends && SetLobbyLaunch;
  }

  // The stand-in's objects (DirectPlay objects and lobbies) alive now.
  static int LiveObjects() { return ComLiveObjectCount("IDirectPlay") + ComLiveObjectCount("IDirectPlayLobby"); }

  TQkDPlayTestEnableInProcess EnableInProcess;
  TQkDPlayTestDropPlayer DropPlayer;
  TQkDPlayTestLoseSession LoseSession;
  TQkDPlayTestFailSends FailSends;
  TQkDPlayTestSetLobbyLaunch SetLobbyLaunch;
};
