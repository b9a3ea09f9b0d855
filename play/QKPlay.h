#pragma once
// Network play over DirectPlay (unit QKPlay): the service providers, a
// connection made for one with its modem or TCP/IP address parts, the
// sessions of the program's application identifier, creating or joining a
// session by name, the players, and the messages between peers.
//
//   Play->SetGUID("{...}");                        // the program's identifier
//   Play->SetProviderName(Play->Providers()->Strings(0));
//   Play->Open2(true, "Game", "Alice");            // create; false joins
//   Play->SendMessage(DPID_ALLPLAYERS, &move, sizeof move);
//   Play->Close();                                 // back to no connection
//
// Open instead takes the connection a lobby launched the program with, or
// else asks the connection wizard. While a session is open a receive thread
// waits for DirectPlay's receive event and hands each wake-up to the main
// thread, where the queue is drained into the events; the main thread has to
// keep processing messages for that. Everything else runs on the main thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dplay/DPLobby.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Lists.h"
#include "platform/vcl/Threads.h"
#include "play/QKPlayPlayers.h"

class TCustomQKPlay;

// DPlayX.dll's entry points, looked up through the library loader at every
// call (a missing library raises the loader's error). Each sets its out
// reference to nil first and returns the function's result.
HRESULT QKDirectPlayCreate(const TGUID& providerGUID, TComPtr<IDirectPlay>& directPlay, IUnknown* outer);
HRESULT QKDirectPlayEnumerate(LPDPENUMDPCALLBACKA callback, void* context);
HRESULT QKDirectPlayLobbyCreate(TComPtr<IDirectPlayLobbyA>& lobby);

// Identifiers in their registry form ("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
// a text that is none raises EQKPlayError with the system's message.
void QKPlayStringToGUID(std::string_view text, TGUID& guid);
std::string QKPlayGUIDToString(const TGUID& guid);

// DirectPlay takes names of at most this many characters; the component and
// the wizard give it the first ones of a longer name, and report what they used.
inline constexpr std::size_t kQKPlayMaxNameLength = 1024;
std::string QKPlayCutName(std::string_view name);

// The object of each entry of Providers and Sessions: a copy of the
// provider's GUID or of the session's instance GUID. The list that holds it
// frees it.
class TQKPlayGUIDBlock : public TObject {
  QK_CLASS(TQKPlayGUIDBlock, TObject)
public:
  explicit TQKPlayGUIDBlock(const TGUID& value) noexcept : Value(value) {}
  TGUID Value;

protected:
  ~TQKPlayGUIDBlock() override = default;
};

// The modem parts of a connection's address: added only when Enabled is set.
class TQKPlayModemSetting : public TPersistent {
  QK_CLASS(TQKPlayModemSetting, TPersistent)
  QK_PUBLISHED
public:
  TQKPlayModemSetting() = default;
  // From another modem setting: Enabled, PhoneNumber and ModemName.
  void Assign(TPersistent* source) override;

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value) noexcept { FEnabled = value; }
  const std::string& PhoneNumber() const noexcept { return FPhoneNumber; }
  void SetPhoneNumber(const std::string& value) { FPhoneNumber = value; }
  // The modem to dial with, one of ModemNames.
  const std::string& ModemName() const noexcept { return FModemName; }
  void SetModemName(const std::string& value) { FModemName = value; }
  // The modems that the modem provider knows, listed on the first read and
  // kept; a failure raises EQKPlayError and the next read tries again.
  TStrings* ModemNames();
  TStrings* GetModemNames() { return ModemNames(); }

protected:
  ~TQKPlayModemSetting() override = default;

private:
  bool FEnabled = false;
  std::string FPhoneNumber;
  std::string FModemName;
  TOwned<TStringList> FModemNames;
};

// The TCP/IP parts of a connection's address: added only when Enabled is set.
class TQKPlayTCPIPSetting : public TPersistent {
  QK_CLASS(TQKPlayTCPIPSetting, TPersistent)
  QK_PUBLISHED
public:
  TQKPlayTCPIPSetting() = default;
  // From another TCP/IP setting: Enabled, HostName and Port.
  void Assign(TPersistent* source) override;

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value) noexcept { FEnabled = value; }
  // The host to connect to; empty: the provider asks or searches.
  const std::string& HostName() const noexcept { return FHostName; }
  void SetHostName(const std::string& value) { FHostName = value; }
  // 0: the provider's default port.
  std::uint16_t Port() const noexcept { return FPort; }
  void SetPort(std::uint16_t value) noexcept { FPort = value; }

protected:
  ~TQKPlayTCPIPSetting() override = default;

private:
  bool FEnabled = false;
  std::string FHostName;
  std::uint16_t FPort = 0;
};

// What the connection wizard hands back to OpenByWizard: its DirectPlay
// object whatever the outcome (nil when it made none), and the names it
// used.
struct TQKPlayWizardResult {
  TComPtr<IDirectPlay4A> DirectPlay;
  std::string PlayerName;
  std::string ProviderName;
  std::string SessionName;
};
// Shows the connection wizard modally for `play`; true when it finished with
// a session open on result.DirectPlay.
using TQKPlayWizardHook = bool (*)(TCustomQKPlay* play, TQKPlayWizardResult& result);
// The wizard's unit sets this while it is started. Without a wizard,
// OpenByWizard reports false, so Open ends silently when no lobby launched
// the program.
extern TQKPlayWizardHook QKPlayWizardHook;

// The receive thread of one session. It waits on its stop event and on the
// receive event that DirectPlay sets, the stop event first, so that a stop
// wins over messages that arrive at the same moment; each receive wake-up
// runs the component's receive loop on the main thread through the
// synchronised call. The component owns the thread and frees it; the thread
// closes both events when it is freed.
class TQKPlayRecvThread : public TThread {
  QK_CLASS(TQKPlayRecvThread, TThread)
public:
  // Made suspended; takes over the receive event and makes its stop event
  // (auto-reset, not signalled). `generation` is the session it serves.
  TQKPlayRecvThread(TCustomQKPlay* play, HANDLE receiveEvent, std::uint32_t generation);
  // Sets the stop event before waiting for the thread.
  void BeforeDestruction() override;

  HANDLE ReceiveEvent() const noexcept { return FReceiveEvent; }
  HANDLE StopEvent() const noexcept { return FStopEvent; }
  // True while its receive loop runs on the main thread: the thread waits
  // for that call, so it cannot be waited for from inside it.
  bool InLoop() const noexcept { return FInLoop; }

protected:
  ~TQKPlayRecvThread() override;
  void Execute() override;

private:
  friend class TCustomQKPlay;
  // On the main thread: the receive loop, when the component still serves
  // this thread's session and holds a connection.
  void RunLoop();

  TCustomQKPlay* FPlay;  // read on the main thread only; nil once let go
  const HANDLE FReceiveEvent;
  const HANDLE FStopEvent;
  const std::uint32_t FGeneration;
  bool FInLoop = false;
};

class TCustomQKPlay : public TComponent {
  QK_CLASS(TCustomQKPlay, TComponent)
public:
  explicit TCustomQKPlay(TComponent* owner);

  // Closes, then opens the session that a lobby launched the program with,
  // or else the one the connection wizard opens; EAbort (silent) when
  // neither does. A failure leaves the component closed.
  void Open();
  // Creates (newSession) or joins the named session on the connection made
  // by SetProviderName, and creates the local player. A cancelled provider
  // dialog ends with EAbort; a session that cannot be opened leaves the
  // connection as it was.
  void Open2(bool newSession, std::string_view sessionName, std::string_view playerName);
  // Ends the session and lets the connection go; any state, any number of
  // times.
  void Close();

  // To one player or to any ID DirectPlay accepts (DPID_ALLPLAYERS),
  // guaranteed; asynchronously when Async is set and the connection can.
  // To the local player it is delivered at once through DoMessage. Nothing
  // while no session is open; EQKPlayError for fewer than 4 bytes.
  void SendMessage(std::uint32_t toID, const void* data, std::int32_t dataSize);
  // The same with the given DPSEND_ flags, always through SendEx; the
  // message ID DirectPlay gave the send, 0 when nothing was sent.
  std::uint32_t SendMessageEx(std::uint32_t toID, const void* data, std::int32_t dataSize, std::uint32_t flags);
  // The receive loop, on the main thread: drains DirectPlay's queue into
  // the events. Its exceptions go to the application's exception display.
  void ProcessReceivedMessages();

  // Lists the sessions of GUID on the connection into Sessions.
  void GetSessions();
  // The first provider with that GUID; EQKPlayError when none has it.
  std::string GetProviderNameFromGUID(const TGUID& guid);

  IDirectPlay4A* DirectPlay() const noexcept { return FDirectPlay.Get(); }
  // The service providers, each with its TQKPlayGUIDBlock; listed on first use.
  TStrings* Providers();
  // The sessions of the connection, each with its instance's
  // TQKPlayGUIDBlock; listed when not current.
  TStrings* Sessions();
  TStrings* GetSessionsPty() { return Sessions(); }

  // The application identifier in registry form; setting it converts it
  // there and back (an invalid text raises and keeps the old one; an empty
  // one stores GUID_NULL's).
  const std::string& GUID() const noexcept { return FGUID; }
  void SetGUID(const std::string& value);
  std::int32_t MaxPlayers() const noexcept { return FMaxPlayers; }
  void SetMaxPlayers(std::int32_t value) noexcept { FMaxPlayers = value; }
  bool Async() const noexcept { return FAsync; }
  void SetAsync(bool value) noexcept { FAsync = value; }
  bool AsyncSupported() const noexcept { return FAsyncSupported; }
  // True when this process hosts the session; Close leaves it as it was.
  bool IsHost() const noexcept { return FIsHost; }
  bool Opened() const noexcept { return FOpened; }
  TQKPlayPlayer* LocalPlayer() const noexcept { return FLocalPlayer; }
  TQKPlayPlayers* Players() const noexcept { return FPlayers.get(); }
  const std::string& ProviderName() const noexcept { return FProviderName; }
  // Closes, then makes the connection for the named provider (none for an
  // empty name); a failure leaves no connection and an empty name.
  void SetProviderName(const std::string& value);
  const std::string& SessionName() const noexcept { return FSessionName; }
  TQKPlayModemSetting* ModemSetting() const noexcept { return FModemSetting.get(); }
  void SetModemSetting(TQKPlayModemSetting* value);
  TQKPlayTCPIPSetting* TCPIPSetting() const noexcept { return FTCPIPSetting.get(); }
  void SetTCPIPSetting(TQKPlayTCPIPSetting* value);

  TQKPlayEvent OnAddPlayer;
  TNotifyEvent OnClose;
  TQKPlayEvent OnDeletePlayer;
  TQKPlayMessageEvent OnMessage;
  TNotifyEvent OnOpen;
  TQKPlaySendCompleteEvent OnSendComplete;
  TNotifyEvent OnSessionLost;

protected:
  ~TCustomQKPlay() override;
  void Destroy() override;

  // Each calls its event when one is assigned.
  virtual void DoAddPlayer(TQKPlayPlayer* player);
  virtual void DoClose();
  virtual void DoDeletePlayer(TQKPlayPlayer* player);
  virtual void DoMessage(TQKPlayPlayer* from, const void* data, std::int32_t dataSize);
  virtual void DoOpen();
  virtual void DoSessionLost();
  virtual void DoSendComplete(std::int32_t messageID, TQKPlaySendCompleteResult result, std::int32_t sendTime);

  // The steps of opening. The lobby and wizard report false rather than
  // raising; OpenSession reports false for a cancelled provider dialog.
  bool OpenByLobby(std::string& playerName);
  bool OpenByWizard(std::string& playerName);
  bool OpenSession(bool newSession, std::string_view sessionName, std::string_view playerName);
  // Makes the local player in the session open on the connection, lists the
  // others and starts the receive thread. A player made before in this
  // session is destroyed first; the connection and its session stay.
  void CreateLocalPlayer(std::string_view playerName);
  // A connection for the named provider with the settings' address parts.
  void CreateConnection(std::string_view providerName, TComPtr<IDirectPlay4A>& directPlay);

private:
  friend class TQKPlayRecvThread;
  void ClearSessionList();
  void ReadCaps();
  // The receive thread and the local players of a session that ends:
  // the thread is stopped, the receive event closed, Players emptied.
  void EndLocalSession();
  void EndSession(bool keepConnection);
  void StopReceiveThread();
  // Frees the threads let go from inside their own receive loop, once they
  // are out of it.
  void FreeRetiredThreads();
  void HandleSystemMessage(const std::uint8_t* message, DWORD size, std::uint32_t generation);
  TQKPlayPlayer* AddRemotePlayer(DPID id, const DPNAME& name);

  static BOOL EnumProvidersCallback(TGUID* guidSP, char* description, DWORD, DWORD, void* context);
  static BOOL EnumSessionsCallback(LPCDPSESSIONDESC2 session, DWORD* timeOut, DWORD flags, void* context);
  static BOOL EnumPlayersCallback(DPID id, DWORD playerType, LPCDPNAME name, DWORD flags, void* context);

  TComPtr<IDirectPlay4A> FDirectPlay;
  std::string FGUID;
  bool FIsHost = false;
  TQKPlayPlayer* FLocalPlayer = nullptr;
  std::int32_t FMaxPlayers = 0;
  TOwned<TQKPlayPlayers> FPlayers;
  bool FOpened = false;
  bool FSessionFlag = false;
  HANDLE FReceiveEvent = nullptr;  // until the receive thread takes it over
  TQKPlayRecvThread* FRecvThread = nullptr;
  std::vector<TQKPlayRecvThread*> FRetiredThreads;
  // Counts the sessions begun and ended: a receive loop, a thread and the
  // steps of an opening go on only while it is the one they started with.
  std::uint32_t FGeneration = 0;
  std::string FProviderName;
  TOwned<TStringList> FProviders;
  std::string FSessionName;
  TOwned<TStringList> FSessions;
  bool FSessionsCurrent = false;
  TOwned<TQKPlayModemSetting> FModemSetting;
  TOwned<TQKPlayTCPIPSetting> FTCPIPSetting;
  bool FAsync = false;
  bool FAsyncSupported = false;
};

class TQKPlay : public TCustomQKPlay {
  QK_CLASS(TQKPlay, TCustomQKPlay)
  QK_PUBLISHED
public:
  using TCustomQKPlay::TCustomQKPlay;

protected:
  ~TQKPlay() override = default;
};

// The unit: starts COM for the process (CoInitialize) and stops it at its
// end; registers TQKPlay for form files.
extern const TUnit QKPlayUnit;
