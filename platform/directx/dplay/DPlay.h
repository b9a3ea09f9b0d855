/*
 * Declares DirectPlay's binary contract: result codes, identifiers, flag bits, the records that
 * cross the interface, and the interfaces themselves. A program gets an IDirectPlay from
 * DirectPlayCreate, or an object from the class factory, and queries it for a later version whose
 * methods then open sessions, make players and move messages. Records are passed by pointer with
 * their size in the first field, and received messages are told apart by their leading type.
 * Values, field order and the order of virtual methods are all part of the contract, so changing
 * one breaks callers built against it.
 */
#pragma once
// DirectPlay's result codes.

#include "platform/win32/WinError.h"

// Severity 1 makes the result negative, so it counts as a failure. The codes are decimal:
// MakeDPHResult(5) gives 0x88770005 and MakeDPHResult(250) gives 0x887700FA.
constexpr HRESULT MakeDPHResult(unsigned code) noexcept { return MakeHResult(1, 0x877, code); }

// This code and the next six are plain COM results under DirectPlay names, so a test against
// either name matches.
inline constexpr HRESULT DP_OK = S_OK;
// Negative like any failure, so a caller that accepts pending work must test for it before the
// general failure test.
inline constexpr HRESULT DPERR_PENDING = E_PENDING;
inline constexpr HRESULT DPERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DPERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DPERR_GENERIC = E_FAIL;
inline constexpr HRESULT DPERR_NOMEMORY = E_OUTOFMEMORY;
// The same value as DPERR_INVALIDPARAMS further down; a switch can't have a case for both.
inline constexpr HRESULT DPERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DPERR_ALREADYINITIALIZED = MakeDPHResult(5);
inline constexpr HRESULT DPERR_ACCESSDENIED = MakeDPHResult(10);
inline constexpr HRESULT DPERR_ACTIVEPLAYERS = MakeDPHResult(20);
// FitBuffer returns this after storing the size needed, so the caller can allocate that much and
// ask again.
inline constexpr HRESULT DPERR_BUFFERTOOSMALL = MakeDPHResult(30);
inline constexpr HRESULT DPERR_CANTADDPLAYER = MakeDPHResult(40);
inline constexpr HRESULT DPERR_CANTCREATEGROUP = MakeDPHResult(50);
inline constexpr HRESULT DPERR_CANTCREATEPLAYER = MakeDPHResult(60);
inline constexpr HRESULT DPERR_CANTCREATESESSION = MakeDPHResult(70);
inline constexpr HRESULT DPERR_CAPSNOTAVAILABLEYET = MakeDPHResult(80);
inline constexpr HRESULT DPERR_EXCEPTION = MakeDPHResult(90);
inline constexpr HRESULT DPERR_INVALIDFLAGS = MakeDPHResult(120);
inline constexpr HRESULT DPERR_INVALIDOBJECT = MakeDPHResult(130);
inline constexpr HRESULT DPERR_INVALIDPLAYER = MakeDPHResult(150);
inline constexpr HRESULT DPERR_INVALIDGROUP = MakeDPHResult(155);
inline constexpr HRESULT DPERR_NOCAPS = MakeDPHResult(160);
inline constexpr HRESULT DPERR_NOCONNECTION = MakeDPHResult(170);
inline constexpr HRESULT DPERR_NOMESSAGES = MakeDPHResult(190);
inline constexpr HRESULT DPERR_NONAMESERVERFOUND = MakeDPHResult(200);
inline constexpr HRESULT DPERR_NOPLAYERS = MakeDPHResult(210);
inline constexpr HRESULT DPERR_NOSESSIONS = MakeDPHResult(220);
inline constexpr HRESULT DPERR_SENDTOOBIG = MakeDPHResult(230);
inline constexpr HRESULT DPERR_TIMEOUT = MakeDPHResult(240);
// DirectPlayCreate's answer to a provider GUID that isn't in the list.
inline constexpr HRESULT DPERR_UNAVAILABLE = MakeDPHResult(250);
inline constexpr HRESULT DPERR_BUSY = MakeDPHResult(270);
inline constexpr HRESULT DPERR_USERCANCEL = MakeDPHResult(280);
inline constexpr HRESULT DPERR_CANNOTCREATESERVER = MakeDPHResult(290);
inline constexpr HRESULT DPERR_PLAYERLOST = MakeDPHResult(300);
inline constexpr HRESULT DPERR_SESSIONLOST = MakeDPHResult(310);
inline constexpr HRESULT DPERR_UNINITIALIZED = MakeDPHResult(320);
inline constexpr HRESULT DPERR_NONEWPLAYERS = MakeDPHResult(330);
inline constexpr HRESULT DPERR_INVALIDPASSWORD = MakeDPHResult(340);
inline constexpr HRESULT DPERR_CONNECTING = MakeDPHResult(350);
inline constexpr HRESULT DPERR_ABORTED = MakeDPHResult(420);
inline constexpr HRESULT DPERR_BUFFERTOOLARGE = MakeDPHResult(1000);
inline constexpr HRESULT DPERR_CANTCREATEPROCESS = MakeDPHResult(1010);
inline constexpr HRESULT DPERR_APPNOTSTARTED = MakeDPHResult(1020);
inline constexpr HRESULT DPERR_INVALIDINTERFACE = MakeDPHResult(1030);
inline constexpr HRESULT DPERR_NOSERVICEPROVIDER = MakeDPHResult(1040);
inline constexpr HRESULT DPERR_UNKNOWNAPPLICATION = MakeDPHResult(1050);
inline constexpr HRESULT DPERR_NOTLOBBIED = MakeDPHResult(1070);
inline constexpr HRESULT DPERR_SERVICEPROVIDERLOADED = MakeDPHResult(1080);
inline constexpr HRESULT DPERR_NOTREGISTERED = MakeDPHResult(1100);
inline constexpr HRESULT DPERR_AUTHENTICATIONFAILED = MakeDPHResult(2000);
inline constexpr HRESULT DPERR_CANTLOADSSPI = MakeDPHResult(2010);
inline constexpr HRESULT DPERR_ENCRYPTIONFAILED = MakeDPHResult(2020);
inline constexpr HRESULT DPERR_SIGNFAILED = MakeDPHResult(2030);
inline constexpr HRESULT DPERR_CANTLOADSECURITYPACKAGE = MakeDPHResult(2040);
inline constexpr HRESULT DPERR_ENCRYPTIONNOTSUPPORTED = MakeDPHResult(2050);
inline constexpr HRESULT DPERR_CANTLOADCAPI = MakeDPHResult(2060);
inline constexpr HRESULT DPERR_NOTLOGGEDIN = MakeDPHResult(2070);
inline constexpr HRESULT DPERR_LOGONDENIED = MakeDPHResult(2080);
// The same value as DPERR_NOMEMORY above.
inline constexpr HRESULT DPERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DPERR_INVALIDPARAMS = E_INVALIDARG;

// ---------------------------------------------------------------------------
// Identifiers, records, flags and interfaces.
//
// The records keep their native layout: those holding pointers are larger
// than on 32-bit Windows, and every size field is set from sizeof.

#include "platform/directx/com/Unknwn.h"

using DPID = DWORD;
using LPDPID = DPID*;

// Shares the value 0 with DPID_ALLPLAYERS; the position decides. As a sender 0 is the system, as a
// receiver it is everyone, and so 0 can't be a player's ID.
inline constexpr DPID DPID_SYSMSG = 0;
inline constexpr DPID DPID_ALLPLAYERS = 0;
inline constexpr DPID DPID_SERVERPLAYER = 1;
// Never a real ID: the frame reader refuses it wherever it reads a member, player, sender or
// receiver.
inline constexpr DPID DPID_UNKNOWN = 0xFFFFFFFF;

// The class factory compares with this to choose between a DirectPlay object and a lobby.
inline constexpr CLSID CLSID_DirectPlay{0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
inline constexpr IID IID_IDirectPlay2{0x2B74F7C0, 0x9154, 0x11CF, {0xA9, 0xCD, 0x00, 0xAA, 0x00, 0x68, 0x86, 0xE3}};
// The A versions have identifiers of their own but are aliases of the same C++ types, so the
// compiler can't tell a mix-up; QueryInterface sees only the IID.
inline constexpr IID IID_IDirectPlay2A{0x9D460580, 0xA822, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};
inline constexpr IID IID_IDirectPlay3{0x133EFE40, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
inline constexpr IID IID_IDirectPlay3A{0x133EFE41, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
inline constexpr IID IID_IDirectPlay4{0x0AB1C530, 0x4745, 0x11D1, {0xA7, 0xA1, 0x00, 0x00, 0xF8, 0x03, 0xAB, 0xFC}};
inline constexpr IID IID_IDirectPlay4A{0x0AB1C531, 0x4745, 0x11D1, {0xA7, 0xA1, 0x00, 0x00, 0xF8, 0x03, 0xAB, 0xFC}};

// Service providers.
inline constexpr GUID DPSPGUID_IPX{0x685BC400, 0x9D2C, 0x11CF, {0xA9, 0xCD, 0x00, 0xAA, 0x00, 0x68, 0x86, 0xE3}};
inline constexpr GUID DPSPGUID_TCPIP{0x36E95EE0, 0x8577, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};
// Neither this provider nor the IPX one is in the list Providers() builds, so DirectPlayCreate
// finds no match for them.
inline constexpr GUID DPSPGUID_SERIAL{0x0F1D6860, 0x88D9, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
inline constexpr GUID DPSPGUID_MODEM{0x44EAA760, 0xCB68, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

// In DirectPlay the caller sets dwSize before the call that fills the rest.
struct DPCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMaxBufferSize;
  DWORD dwMaxQueueSize;
  DWORD dwMaxPlayers;
  // Bandwidth in units of 100 bits per second: 288 stands for 28,800.
  DWORD dwHundredBaud;
  // In milliseconds, as is dwTimeout.
  DWORD dwLatency;
  DWORD dwMaxLocalPlayers;
  DWORD dwHeaderLength;
  DWORD dwTimeout;
};
using LPDPCAPS = DPCAPS*;

// Two DWORDs and two pointers: 24 bytes with 64-bit pointers, 16 with 32-bit ones. Take dwSize
// from sizeof, never from a written number. The record only points to its texts, so they must
// outlive its use.
struct DPNAME {
  DWORD dwSize;
  DWORD dwFlags;
  char* lpszShortNameA;
  char* lpszLongNameA;
};
using LPDPNAME = DPNAME*;
using LPCDPNAME = const DPNAME*;

// Serves both as input (the session to open or look for) and as output (the session found). With
// 64-bit pointers the fields take 48 bytes up to the texts, 16 for the two pointers and 24 for the
// last six DWORDs, 88 in all; with 32-bit pointers it is 80.
struct DPSESSIONDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  // Identifies one running session, whereas guidApplication is shared by all sessions of the same
  // program.
  GUID guidInstance;
  GUID guidApplication;  // GUID_NULL: every application
  DWORD dwMaxPlayers;
  DWORD dwCurrentPlayers;
  char* lpszSessionNameA;
  char* lpszPasswordA;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwUser1;
  DWORD dwUser2;
  DWORD dwUser3;
  DWORD dwUser4;
};
using LPDPSESSIONDESC2 = DPSESSIONDESC2*;
using LPCDPSESSIONDESC2 = const DPSESSIONDESC2*;

// Points to its session, name and address rather than holding them. When the lobby returns it they
// lie in the same buffer, so a copy of this record alone still depends on that buffer.
struct DPLCONNECTION {
  DWORD dwSize;
  DWORD dwFlags;  // DPLCONNECTION_CREATESESSION or DPLCONNECTION_JOINSESSION
  DPSESSIONDESC2* lpSessionDesc;
  DPNAME* lpPlayerName;
  GUID guidSP;
  void* lpAddress;
  // DecodeAddress refuses an address whose stored total differs from the size it is given, so this
  // must be the exact length, not the capacity of a buffer.
  DWORD dwAddressSize;
};
using LPDPLCONNECTION = DPLCONNECTION*;

// Records of calls the library never makes; the interfaces name them.
struct DPSECURITYDESC;
// Left incomplete, so these types can be passed on only as pointers; code that needs their size or
// fields won't compile.
struct DPCREDENTIALS;
struct DPCHAT;

inline constexpr DWORD DPOPEN_JOIN = 0x00000001;
inline constexpr DWORD DPOPEN_CREATE = 0x00000002;
// Defined through the DPOPEN values, so the flags of a DPLCONNECTION can go to Open without
// translation.
inline constexpr DWORD DPLCONNECTION_CREATESESSION = DPOPEN_CREATE;
inline constexpr DWORD DPLCONNECTION_JOINSESSION = DPOPEN_JOIN;

// Separate bits for DPSESSIONDESC2::dwFlags, combined with |. MIGRATEHOST with KEEPALIVE, for
// example, is 0x44.
inline constexpr DWORD DPSESSION_NEWPLAYERSDISABLED = 0x00000001;
inline constexpr DWORD DPSESSION_MIGRATEHOST = 0x00000004;
inline constexpr DWORD DPSESSION_NOMESSAGEID = 0x00000008;
inline constexpr DWORD DPSESSION_JOINDISABLED = 0x00000020;
inline constexpr DWORD DPSESSION_KEEPALIVE = 0x00000040;
inline constexpr DWORD DPSESSION_NODATAMESSAGES = 0x00000080;
inline constexpr DWORD DPSESSION_DIRECTPLAYPROTOCOL = 0x00002000;

// In DirectPlay the session callback gets this flag when the wait is over, with a null session, so
// it must be tested before the description is read.
inline constexpr DWORD DPESC_TIMEDOUT = 0x00000001;

// Zero, the absence of the bits below; testing for it with & never succeeds.
inline constexpr DWORD DPENUMPLAYERS_ALL = 0x00000000;
inline constexpr DWORD DPENUMPLAYERS_LOCAL = 0x00000008;
inline constexpr DWORD DPENUMPLAYERS_REMOTE = 0x00000010;
inline constexpr DWORD DPENUMPLAYERS_GROUP = 0x00000020;
inline constexpr DWORD DPENUMPLAYERS_SESSION = 0x00000080;

inline constexpr DWORD DPENUMSESSIONS_AVAILABLE = 0x00000001;
inline constexpr DWORD DPENUMSESSIONS_ALL = 0x00000002;
// An asynchronous enumeration goes on after EnumSessions returns, until it is stopped with the
// next flag or the object is closed.
inline constexpr DWORD DPENUMSESSIONS_ASYNC = 0x00000010;
inline constexpr DWORD DPENUMSESSIONS_STOPASYNC = 0x00000020;

// Asks for the limits of guaranteed sends, which may differ from those of plain ones.
inline constexpr DWORD DPGETCAPS_GUARANTEED = 0x00000001;

inline constexpr DWORD DPRECEIVE_ALL = 0x00000001;
// With this bit the to argument of Receive is read as a filter as well as written;
// DPRECEIVE_FROMPLAYER does the same for from. Both variables must then be set before the call.
inline constexpr DWORD DPRECEIVE_TOPLAYER = 0x00000002;
inline constexpr DWORD DPRECEIVE_FROMPLAYER = 0x00000004;
// Leaves the message in the queue, so a loop that receives with this flag alone meets the same
// message again.
inline constexpr DWORD DPRECEIVE_PEEK = 0x00000008;

// Zero: a plain send is one without DPSEND_GUARANTEED, and can't be found with a bit test.
inline constexpr DWORD DPSEND_NONGUARANTEED = 0x00000000;
inline constexpr DWORD DPSEND_GUARANTEED = 0x00000001;
inline constexpr DWORD DPSEND_HIGHPRIORITY = 0x00000002;
inline constexpr DWORD DPSEND_ASYNC = 0x00000200;
// Matters only together with DPSEND_ASYNC, whose completion is otherwise reported by
// DPSYS_SENDCOMPLETE.
inline constexpr DWORD DPSEND_NOSENDCOMPLETEMSG = 0x00000400;

// Bits of DPCAPS::dwFlags; the values are unrelated to the DPSEND and DPSESSION bits that look
// alike.
inline constexpr DWORD DPCAPS_ISHOST = 0x00000002;
inline constexpr DWORD DPCAPS_GUARANTEEDOPTIMIZED = 0x00000020;
inline constexpr DWORD DPCAPS_GUARANTEEDSUPPORTED = 0x00000040;
inline constexpr DWORD DPCAPS_ASYNCSUPPORTED = 0x00010000;

// Zero, so dwPlayerType has to be compared with ==, not tested as a bit.
inline constexpr DWORD DPPLAYERTYPE_GROUP = 0x00000000;
inline constexpr DWORD DPPLAYERTYPE_PLAYER = 0x00000001;

// System messages (from DPID_SYSMSG).
inline constexpr DWORD DPSYS_CREATEPLAYERORGROUP = 0x0003;
inline constexpr DWORD DPSYS_DESTROYPLAYERORGROUP = 0x0005;
inline constexpr DWORD DPSYS_SESSIONLOST = 0x0031;
inline constexpr DWORD DPSYS_HOST = 0x0101;
inline constexpr DWORD DPSYS_SENDCOMPLETE = 0x010D;

// The common beginning of the system messages: read dwType through this, then cast to the full
// record. Do so only when the sender is DPID_SYSMSG, since a player's own data may begin with the
// same number.
struct DPMSG_GENERIC {
  DWORD dwType;
};
using DPMSG_HOST = DPMSG_GENERIC;
using DPMSG_SESSIONLOST = DPMSG_GENERIC;

// The name's texts (and the data) follow the record in the receiver's
// buffer; the pointers point there.
struct DPMSG_CREATEPLAYERORGROUP {
  // Must stay the first field, because the receiver reads it through DPMSG_GENERIC before knowing
  // the record.
  DWORD dwType;
  DWORD dwPlayerType;
  DPID dpId;
  DWORD dwCurrentPlayers;
  void* lpData;
  DWORD dwDataSize;
  // A full DPNAME inside the record, not a pointer; only its texts lie outside, so moving the
  // message to another buffer leaves them pointing to the old one.
  DPNAME dpnName;
  DPID dpIdParent;
  DWORD dwFlags;
};

// Carries the data and the name along because the player or group can no longer be asked for them
// by its ID. Local and remote data are separate blocks, each with its own size.
struct DPMSG_DESTROYPLAYERORGROUP {
  DWORD dwType;
  DWORD dwPlayerType;
  DPID dpId;
  void* lpLocalData;
  DWORD dwLocalDataSize;
  void* lpRemoteData;
  DWORD dwRemoteDataSize;
  DPNAME dpnName;
  DPID dpIdParent;
  DWORD dwFlags;
};

// Reports the end of one asynchronous send. dwMsgID matches the number SendEx stored, and
// lpvContext returns the context given to it, so the sender can find its own bookkeeping.
struct DPMSG_SENDCOMPLETE {
  DWORD dwType;
  DPID idFrom;
  DPID idTo;
  DWORD dwFlags;
  DWORD dwPriority;
  DWORD dwTimeout;
  void* lpvContext;
  DWORD dwMsgID;
  // The result of the send itself; SendEx had returned before it was known.
  HRESULT hr;
  DWORD dwSendTime;  // milliseconds from the send to its completion
};

// Callbacks: a true answer goes on.
using LPDPENUMDPCALLBACKA = BOOL (*)(GUID* guidSP, char* description, DWORD majorVersion, DWORD minorVersion,
                                     void* context);
using LPDPENUMPLAYERSCALLBACK2 = BOOL (*)(DPID id, DWORD playerType, LPCDPNAME name, DWORD flags, void* context);
using LPDPENUMSESSIONSCALLBACK2 = BOOL (*)(LPCDPSESSIONDESC2 session, DWORD* timeOut, DWORD flags, void* context);
using LPDPENUMCONNECTIONSCALLBACK = BOOL (*)(const GUID* guidSP, void* connection, DWORD connectionSize,
                                             LPCDPNAME name, DWORD flags, void* context);

// The order of the methods is the order of the virtual table. Later versions derive from this one
// and append, so a pointer to IDirectPlay4 also serves where version 2 is wanted; inserting or
// moving a method here shifts all that follow.
class IDirectPlay2 : public IUnknown {
public:
  virtual HRESULT AddPlayerToGroup(DPID group, DPID player) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT CreateGroup(DPID* group, DPNAME* name, void* data, DWORD dataSize, DWORD flags) = 0;
  // In DirectPlay the event, when given, is set as messages arrive for this player, so a thread
  // can wait on it instead of polling Receive.
  virtual HRESULT CreatePlayer(DPID* player, DPNAME* name, HANDLE event, void* data, DWORD dataSize,
                               DWORD flags) = 0;
  virtual HRESULT DeletePlayerFromGroup(DPID group, DPID player) = 0;
  virtual HRESULT DestroyGroup(DPID group) = 0;
  virtual HRESULT DestroyPlayer(DPID player) = 0;
  virtual HRESULT EnumGroupPlayers(DPID group, GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                                   DWORD flags) = 0;
  virtual HRESULT EnumGroups(GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, DWORD flags) = 0;
  virtual HRESULT EnumPlayers(GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, DWORD flags) = 0;
  // The description is a filter: with guidApplication set to GUID_NULL it matches the sessions of
  // every application.
  virtual HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback,
                               void* context, DWORD flags) = 0;
  virtual HRESULT GetCaps(DPCAPS* caps, DWORD flags) = 0;
  // In the methods with a dataSize pointer, it holds the buffer's capacity on entry and the size
  // needed on return. A null buffer is the way to ask for the size.
  virtual HRESULT GetGroupData(DPID group, void* data, DWORD* dataSize, DWORD flags) = 0;
  virtual HRESULT GetGroupName(DPID group, void* data, DWORD* dataSize) = 0;
  virtual HRESULT GetMessageCount(DPID player, DWORD* count) = 0;
  virtual HRESULT GetPlayerAddress(DPID player, void* data, DWORD* dataSize) = 0;
  virtual HRESULT GetPlayerCaps(DPID player, DPCAPS* caps, DWORD flags) = 0;
  virtual HRESULT GetPlayerData(DPID player, void* data, DWORD* dataSize, DWORD flags) = 0;
  virtual HRESULT GetPlayerName(DPID player, void* data, DWORD* dataSize) = 0;
  // Takes untyped memory because the session's texts go into the same buffer after the record, so
  // sizeof(DPSESSIONDESC2) alone isn't enough room.
  virtual HRESULT GetSessionDesc(void* data, DWORD* dataSize) = 0;
  // For objects from the class factory, which start without a provider; DirectPlayCreate passes
  // one in at construction.
  virtual HRESULT Initialize(GUID* guid) = 0;
  virtual HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) = 0;
  // dataSize is both capacity and result, so it must be set again before each call; otherwise the
  // size of the last message becomes the limit for the next.
  virtual HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* dataSize) = 0;
  virtual HRESULT Send(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize) = 0;
  virtual HRESULT SetGroupData(DPID group, void* data, DWORD dataSize, DWORD flags) = 0;
  virtual HRESULT SetGroupName(DPID group, DPNAME* name, DWORD flags) = 0;
  virtual HRESULT SetPlayerData(DPID player, void* data, DWORD dataSize, DWORD flags) = 0;
  virtual HRESULT SetPlayerName(DPID player, DPNAME* name, DWORD flags) = 0;
  virtual HRESULT SetSessionDesc(DPSESSIONDESC2* desc, DWORD flags) = 0;

protected:
  // Protected and not virtual: deleting through the interface doesn't compile, and Release is the
  // way to give an object up.
  ~IDirectPlay2() = default;
};
using IDirectPlay2A = IDirectPlay2;

// Appends to version 2's table, so the slots inherited from it keep their places.
class IDirectPlay3 : public IDirectPlay2 {
public:
  virtual HRESULT AddGroupToGroup(DPID parent, DPID group) = 0;
  virtual HRESULT CreateGroupInGroup(DPID parent, DPID* group, DPNAME* name, void* data, DWORD dataSize,
                                     DWORD flags) = 0;
  virtual HRESULT DeleteGroupFromGroup(DPID parent, DPID group) = 0;
  virtual HRESULT EnumConnections(const GUID* application, LPDPENUMCONNECTIONSCALLBACK callback, void* context,
                                  DWORD flags) = 0;
  virtual HRESULT EnumGroupsInGroup(DPID group, GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                                    DWORD flags) = 0;
  virtual HRESULT GetGroupConnectionSettings(DWORD flags, DPID group, void* data, DWORD* dataSize) = 0;
  // Another way to choose the provider than Initialize: it takes the connection data that
  // EnumConnections hands to its callback.
  virtual HRESULT InitializeConnection(void* connection, DWORD flags) = 0;
  virtual HRESULT SecureOpen(const DPSESSIONDESC2* desc, DWORD flags, const DPSECURITYDESC* security,
                             const DPCREDENTIALS* credentials) = 0;
  virtual HRESULT SendChatMessage(DPID from, DPID to, DWORD flags, DPCHAT* message) = 0;
  virtual HRESULT SetGroupConnectionSettings(DWORD flags, DPID group, DPLCONNECTION* connection) = 0;
  virtual HRESULT StartSession(DWORD flags, DPID group) = 0;
  virtual HRESULT GetGroupFlags(DPID group, DWORD* flags) = 0;
  virtual HRESULT GetGroupParent(DPID group, DPID* parent) = 0;
  virtual HRESULT GetPlayerAccount(DPID player, DWORD flags, void* data, DWORD* dataSize) = 0;
  virtual HRESULT GetPlayerFlags(DPID player, DWORD* flags) = 0;

protected:
  ~IDirectPlay3() = default;
};
using IDirectPlay3A = IDirectPlay3;

// Appends again; a caller that holds an older version must use QueryInterface to get here, not a
// cast.
class IDirectPlay4 : public IDirectPlay3 {
public:
  virtual HRESULT GetGroupOwner(DPID group, DPID* owner) = 0;
  virtual HRESULT SetGroupOwner(DPID group, DPID owner) = 0;
  // The message ID (when messageID is not nil) identifies an asynchronous
  // send in its DPSYS_SENDCOMPLETE message.
  virtual HRESULT SendEx(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize, DWORD priority,
                         DWORD timeout, void* context, DWORD* messageID) = 0;
  virtual HRESULT GetMessageQueue(DPID from, DPID to, DWORD flags, DWORD* messages, DWORD* bytes) = 0;
  // Takes the number SendEx stored through messageID, so a send made without asking for it can't
  // be named here.
  virtual HRESULT CancelMessage(DWORD messageID, DWORD flags) = 0;
  virtual HRESULT CancelPriority(DWORD minPriority, DWORD maxPriority, DWORD flags) = 0;

protected:
  ~IDirectPlay4() = default;
};
using IDirectPlay4A = IDirectPlay4;

// Identifies the first version, the type DirectPlayCreate returns.
inline constexpr IID IID_IDirectPlay{0x5454E9A0, 0xDB65, 0x11CE, {0x92, 0x1C, 0x00, 0xAA, 0x00, 0x6C, 0x49, 0x72}};

// What DirectPlayCreate hands out: the first version's interface, of which
// the stand-in offers only IUnknown; callers ask it for a later version.
class IDirectPlay : public IUnknown {
protected:
  ~IDirectPlay() = default;
};

// The entry points of DPlayX.dll.
extern "C" {
using TDirectPlayCreate = HRESULT (*)(GUID* guidSP, IDirectPlay** out, IUnknown* outer);
using TDirectPlayEnumerateA = HRESULT (*)(LPDPENUMDPCALLBACKA callback, void* context);
}
