/*
 * Gives each test a fresh lobby object and working hooks, and checks afterwards that no COM object
 * is left. The address helpers go through that lobby, while the session helpers build on one
 * another: hosting and joining start from a connected object, and joining reads the instance GUID
 * from the host's description. Message helpers take from an object's queue, so what one has read
 * is gone for the next. Hook settings outlast a test, so teardown puts them back. Pointers a test
 * holds must be released by the end of its body.
 */
#pragma once
// The DirectPlay stand-in's test fixture: DPlayX.dll loaded as the library
// loads it, the in-process provider enabled, and helpers that connect
// objects, open sessions and read their queues.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dplay/DPlayTestHooks.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/ObjBase.h"

namespace dplay_test {

inline constexpr GUID kGame{0x6A3E1F20, 0x1111, 0x4A2B, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kGame in the second field alone, so the two are told apart only when whole GUIDs
// are compared.
inline constexpr GUID kOtherGame{0x6A3E1F20, 0x2222, 0x4A2B, {1, 2, 3, 4, 5, 6, 7, 8}};
// Tests use this where no provider, class or session may match.
inline constexpr GUID kUnknownGuid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

using TBytes = std::vector<std::uint8_t>;

// Copies the bytes, so the result outlives the source. A size of 0 gives an empty vector.
inline TBytes BytesOf(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return {bytes, bytes + size};
}

// Counts the terminator, as the addresses do: "555" becomes 4 bytes.
inline TBytes TextBytes(const std::string& text) { return BytesOf(text.c_str(), text.size() + 1); }

// One element as EnumAddress lists it.
struct TElement {
  GUID Type;
  TBytes Data;
  friend bool operator==(const TElement&, const TElement&) = default;
};

// The context must point to a std::vector<TElement>. Returning TRUE asks for the next element, and
// the data is copied because it belongs to the address being listed.
inline BOOL CollectElement(REFGUID type, DWORD size, const void* data, void* context) {
  static_cast<std::vector<TElement>*>(context)->push_back({type, BytesOf(data, size)});
  return TRUE;
}

// A message taken from a queue.
struct TReceived {
  HRESULT Result;
  DPID From = 0, To = 0;
  TBytes Bytes;

  // A system message starts with its 32-bit type. A message shorter than four bytes gives 0.
  DWORD SystemType() const {
    DWORD type = 0;
    if (Bytes.size() >= sizeof type) std::memcpy(&type, Bytes.data(), sizeof type);
    return type;
  }
  template <class TRecord>
  const TRecord& As() const {
    EXPECT_GE(Bytes.size(), sizeof(TRecord));
    return *reinterpret_cast<const TRecord*>(Bytes.data());
  }
};

class DPlay : public ::testing::Test {
protected:
  // The library is loaded once for the suite. The result is checked in SetUp, where a failed
  // assertion stops the test from running.
  static void SetUpTestSuite() { Library = LoadLibraryA("DPlayX.dll"); }

  void SetUp() override {
    ASSERT_NE(Library, nullptr) << "DPlayX.dll not found";
    Create = GetProcAddressAs<TDirectPlayCreate>(Library, "DirectPlayCreate");
    Enumerate = GetProcAddressAs<TDirectPlayEnumerateA>(Library, "DirectPlayEnumerateA");
    LobbyCreate = GetProcAddressAs<TDirectPlayLobbyCreateA>(Library, "DirectPlayLobbyCreateA");
    ASSERT_TRUE(Create && Enumerate && LobbyCreate);
    // The hooks are looked up in the loaded library, so this has to follow the check of Library.
    Hooks.emplace(Library);
    ASSERT_TRUE(Hooks->Found());
    Hooks->EnableInProcess(TRUE);
    // The entry point hands out the first lobby interface; the version the tests use comes from a
    // query on it.
    TComPtr<IDirectPlayLobbyA> lobby;
    ASSERT_EQ(LobbyCreate(nullptr, lobby.Put(), nullptr, nullptr, 0), DP_OK);
    ASSERT_EQ(lobby.Query(IID_IDirectPlayLobby2A, Lobby), S_OK);
  }

  void TearDown() override {
    // The lobby must go first, or it would be counted among the objects left alive below.
    Lobby.Reset();
    Hooks->FailSends(DP_OK, 0);
    Hooks->SetLobbyLaunch(nullptr);
    Hooks->EnableInProcess(FALSE);
    ClearInjectedFailures();
    // Comparing with an empty map makes a failure print the entries that are left, with their
    // names and counts.
    EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{})) << "objects left alive";
  }

  // The address of a provider with more elements after it.
  TBytes Address(const GUID& provider, std::vector<DPCOMPOUNDADDRESSELEMENT> more = {}) {
    more.insert(more.begin(), {DPAID_ServiceProvider, sizeof(GUID), const_cast<GUID*>(&provider)});
    DWORD size = 0;
    EXPECT_EQ(Lobby->CreateCompoundAddress(more.data(), DWORD(more.size()), nullptr, &size), DPERR_BUFFERTOOSMALL);
    TBytes address(size);
    EXPECT_EQ(Lobby->CreateCompoundAddress(more.data(), DWORD(more.size()), address.data(), &size), DP_OK);
    return address;
  }

  // Expects a well-formed address; tests of damaged ones call EnumAddress themselves.
  std::vector<TElement> Elements(const TBytes& address) {
    std::vector<TElement> elements;
    EXPECT_EQ(Lobby->EnumAddress(CollectElement, address.data(), DWORD(address.size()), &elements), DP_OK);
    return elements;
  }

  // An object made by DirectPlayCreate over the in-process provider.
  TComPtr<IDirectPlay4A> Connected() {
    GUID provider = DPSPGUID_INPROCESS;
    TComPtr<IDirectPlay> play;
    EXPECT_EQ(Create(&provider, play.Put(), nullptr), DP_OK);
    TComPtr<IDirectPlay4A> play4;
    if (play) {
      EXPECT_EQ(play.Query(IID_IDirectPlay4A, play4), S_OK);
    }
    return play4;
  }

  // An object made through COM, which InitializeConnection has yet to connect.
  static TComPtr<IDirectPlay4A> Uninitialised() {
    TComPtr<IDirectPlay4A> play;
    // S_OK, not S_FALSE, is expected, so the caller must not have COM initialised already. The
    // count is back at zero on return, and the object is used after that.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay4A,
                               reinterpret_cast<void**>(play.Put())),
              S_OK);
    CoUninitialize();
    return play;
  }

  static DPSESSIONDESC2 Desc(const char* name = nullptr, const GUID& application = kGame, DWORD flags = 0) {
    DPSESSIONDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.guidApplication = application;
    // The description keeps the caller's pointer, so the name must outlive it. A null name is what
    // Join passes.
    desc.lpszSessionNameA = const_cast<char*>(name);
    return desc;
  }

  // A connected object hosting a new session.
  TComPtr<IDirectPlay4A> Host(const char* name = "Arena", DWORD flags = 0, const GUID& application = kGame) {
    TComPtr<IDirectPlay4A> play = Connected();
    DPSESSIONDESC2 desc = Desc(name, application, flags);
    EXPECT_EQ(play->Open(&desc, DPOPEN_CREATE), DP_OK);
    return play;
  }

  // A connected object that joined the session `host` hosts.
  TComPtr<IDirectPlay4A> Join(IDirectPlay4A* host) {
    TComPtr<IDirectPlay4A> play = Connected();
    DPSESSIONDESC2 desc = Desc();
    // The instance GUID picks out the one session, so no name is needed.
    desc.guidInstance = Session(host).guidInstance;
    EXPECT_EQ(play->Open(&desc, DPOPEN_JOIN), DP_OK);
    return play;
  }

  static DPSESSIONDESC2 Session(IDirectPlay4A* play, std::string* name = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(play->GetSessionDesc(nullptr, &size), DPERR_BUFFERTOOSMALL);
    TBytes buffer(size);
    EXPECT_EQ(play->GetSessionDesc(buffer.data(), &size), DP_OK);
    DPSESSIONDESC2 desc;
    std::memcpy(&desc, buffer.data(), sizeof desc);
    // The name lies in the local buffer, so it is copied out here, and the pointer is cleared
    // below because the buffer is gone on return.
    if (name) *name = desc.lpszSessionNameA;
    desc.lpszSessionNameA = nullptr;
    return desc;
  }

  static DPID Player(IDirectPlay4A* play, const char* shortName, HANDLE event = nullptr) {
    DPNAME name{sizeof(DPNAME), 0, const_cast<char*>(shortName), nullptr};
    DPID id = 0;
    EXPECT_EQ(play->CreatePlayer(&id, &name, event, nullptr, 0, 0), DP_OK);
    return id;
  }

  static HRESULT Send(IDirectPlay4A* play, DPID from, DPID to, const std::string& text, DWORD flags = 0) {
    // Sends are guaranteed whatever flags are given. The terminator is sent too, so "hi" goes out
    // as 3 bytes and Text can read it back.
    return play->Send(from, to, flags | DPSEND_GUARANTEED, const_cast<char*>(text.c_str()), DWORD(text.size() + 1));
  }

  // The next message the flags select, received into a buffer of its size.
  static TReceived Receive(IDirectPlay4A* play, DWORD flags = DPRECEIVE_ALL, DPID from = 0, DPID to = 0) {
    TReceived got{DP_OK, from, to, {}};
    DWORD size = 0;
    // Asking without a buffer leaves the message queued and reports its size. Any other answer,
    // such as an empty queue, is returned as it is with no bytes. From and To go in as well as
    // out, so they can select messages when the flags ask for that.
    got.Result = play->Receive(&got.From, &got.To, flags, nullptr, &size);
    if (got.Result != DPERR_BUFFERTOOSMALL) return got;
    got.Bytes.resize(size);
    got.Result = play->Receive(&got.From, &got.To, flags, got.Bytes.data(), &size);
    return got;
  }

  static std::string Text(const TReceived& message) {
    return message.Bytes.empty() ? "" : reinterpret_cast<const char*>(message.Bytes.data());
  }

  // The system messages' types queued for the object, taken from it.
  static std::vector<DWORD> SystemMessages(IDirectPlay4A* play) {
    std::vector<DWORD> types;
    for (TReceived got = Receive(play); got.Result == DP_OK; got = Receive(play)) {
      if (got.From == DPID_SYSMSG) types.push_back(got.SystemType());
    }
    return types;
  }

  static bool IsHost(IDirectPlay4A* play) {
    DPCAPS caps{};
    caps.dwSize = sizeof caps;
    EXPECT_EQ(play->GetCaps(&caps, 0), DP_OK);
    return caps.dwFlags & DPCAPS_ISHOST;
  }

  static inline HMODULE Library = nullptr;
  TDirectPlayCreate Create = nullptr;
  TDirectPlayEnumerateA Enumerate = nullptr;
  TDirectPlayLobbyCreateA LobbyCreate = nullptr;
  // Optional because the hooks need the loaded library, which is not there when the fixture is
  // constructed.
  std::optional<TDPlayTestHooks> Hooks;
  TComPtr<IDirectPlayLobby2A> Lobby;
};

}  // namespace dplay_test
