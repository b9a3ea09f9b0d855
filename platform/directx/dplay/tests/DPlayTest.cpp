// The DirectPlay stand-in's entry points, COM creation, addresses, the
// providers and the lobby, loaded as the library loads them.

#include "platform/directx/dplay/tests/DPlayTestFixture.h"

namespace {

using namespace dplay_test;

// ---------------------------------------------------------------------------
// Entry points and COM creation.

TEST_F(DPlay, CreateGivesAnInitialisedObjectForAKnownProviderOnly) {
  struct TCase {
    const char* What;
    const GUID* Provider;
    bool Outer;
    HRESULT Result;
  };
  const TCase cases[] = {
      {"the in-process provider", &DPSPGUID_INPROCESS, false, DP_OK},
      {"the modem provider", &DPSPGUID_MODEM, false, DP_OK},
      {"an unknown provider", &kUnknownGuid, false, DPERR_UNAVAILABLE},
      {"no provider", nullptr, false, DPERR_INVALIDPARAMS},
      {"aggregated", &DPSPGUID_INPROCESS, true, CLASS_E_NOAGGREGATION},
  };
  // This object exists to be passed as the outer unknown in the aggregated row, so it has to
  // outlive the loop.
  TComPtr<IDirectPlay> outer;
  ASSERT_EQ(Create(const_cast<GUID*>(&DPSPGUID_INPROCESS), outer.Put(), nullptr), DP_OK);
  for (const TCase& c : cases) {
    TComPtr<IDirectPlay> made;
    // The entry point takes a non-const GUID pointer, so each row passes a local copy. GUID_NULL
    // is just filler for the row without a provider, where nullptr is passed instead.
    GUID provider = c.Provider ? *c.Provider : GUID_NULL;
    HRESULT r = Create(c.Provider ? &provider : nullptr, made.Put(), c.Outer ? outer.Get() : nullptr);
    EXPECT_EQ(r, c.Result) << c.What;
    // The two sides are equal exactly when an object comes with DP_OK and none comes with an
    // error.
    EXPECT_EQ(made == nullptr, r != DP_OK) << c.What;
    if (!made) continue;
    TComPtr<IDirectPlay4A> play;
    ASSERT_EQ(made.Query(IID_IDirectPlay4A, play), S_OK);
    EXPECT_EQ(play->InitializeConnection(Address(DPSPGUID_INPROCESS).data(), 0), DPERR_ALREADYINITIALIZED)
        << c.What;
  }
  // An injected failure is used up by one call: the first creation gets DPERR_OUTOFMEMORY, and the
  // same call straight after it succeeds.
  InjectFailure("DirectPlayCreate", DPERR_OUTOFMEMORY);
  TComPtr<IDirectPlay> made;
  EXPECT_EQ(Create(const_cast<GUID*>(&DPSPGUID_INPROCESS), made.Put(), nullptr), DPERR_OUTOFMEMORY);
  EXPECT_EQ(Create(const_cast<GUID*>(&DPSPGUID_INPROCESS), made.Put(), nullptr), DP_OK);
}

// Interface versions 2 to 4, in both their plain and A forms, must come back as the same pointer,
// so a later version extends the earlier one in place. IDirectPlay is queried separately and
// compared through IUnknown, which COM requires to be the same pointer whichever interface it is
// asked from.
TEST_F(DPlay, OneObjectAnswersEveryVersionOfTheInterface) {
  TComPtr<IDirectPlay4A> play = Connected();
  const IID versions[] = {IID_IDirectPlay2, IID_IDirectPlay2A, IID_IDirectPlay3, IID_IDirectPlay3A,
                          IID_IDirectPlay4, IID_IDirectPlay4A};
  for (const IID& iid : versions) {
    // An IDirectPlay2 pointer can hold each of the answers because the later interfaces derive
    // from it, as the static_cast below relies on.
    TComPtr<IDirectPlay2> face;
    ASSERT_EQ(play.Query(iid, face), S_OK);
    EXPECT_EQ(face.Get(), static_cast<IDirectPlay2*>(play.Get()));
  }
  TComPtr<IDirectPlay> first;
  ASSERT_EQ(play.Query(IID_IDirectPlay, first), S_OK);
  TComPtr<IUnknown> a, b;
  ASSERT_EQ(first.Query(IID_IUnknown, a), S_OK);
  ASSERT_EQ(play.Query(IID_IUnknown, b), S_OK);
  EXPECT_EQ(a, b) << "one identity";
  TComPtr<IDirectPlayLobby> lobby;
  EXPECT_EQ(play.Query(IID_IDirectPlayLobby, lobby), E_NOINTERFACE);
  // The count is of objects, not of interface pointers: play, first, a and b all hold one object,
  // and Lobby holds the other.
  EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 2) << "the object and the fixture's lobby";
}

// The steps depend on the COM initialisation count. Creation is refused before the first
// CoInitialize, works while the count is above zero, and is refused again after the last
// CoUninitialize.
TEST_F(DPlay, CoCreateInstanceReachesTheLibrarysFactories) {
  TComPtr<IDirectPlay4A> play;
  void** slot = reinterpret_cast<void**>(play.Put());
  EXPECT_EQ(CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay4A, slot),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(play, nullptr);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts as an initialisation and needs its own CoUninitialize. The count goes 1,
  // 2 and back to 1 here, so COM stays usable until the second CoUninitialize further down.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();

  struct TCase {
    const char* What;
    const CLSID& Class;
    DWORD Context;
    bool Outer;
    HRESULT Result;
  };
  // Each row changes one argument of a call that would otherwise work: the class, the context or
  // the outer object. No row may hand back an object.
  const TCase cases[] = {
      {"an unknown class", kUnknownGuid, CLSCTX_INPROC_SERVER, false, REGDB_E_CLASSNOTREG},
      {"no in-process context", CLSID_DirectPlay, 0, false, REGDB_E_CLASSNOTREG},
      {"aggregated", CLSID_DirectPlay, CLSCTX_INPROC_SERVER, true, CLASS_E_NOAGGREGATION},
  };
  for (const TCase& c : cases) {
    TComPtr<IUnknown> made;
    // Any live COM object will do as the outer one, so the fixture's lobby is used.
    IUnknown* outer = c.Outer ? static_cast<IUnknown*>(Lobby.Get()) : nullptr;
    EXPECT_EQ(CoCreateInstance(c.Class, outer, c.Context, IID_IUnknown, reinterpret_cast<void**>(made.Put())),
              c.Result)
        << c.What;
    EXPECT_EQ(made, nullptr) << c.What;
  }

  // CLSID_DirectPlay makes an object that InitializeConnection has yet to connect.
  ASSERT_EQ(CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay4A,
                             reinterpret_cast<void**>(play.Put())),
            S_OK);
  // The same description is used for both Open calls, so the connection made between them is what
  // turns DPERR_UNINITIALIZED into DP_OK. A second InitializeConnection is refused, as it is for
  // an object from DirectPlayCreate.
  DPSESSIONDESC2 desc = Desc("Arena");
  EXPECT_EQ(play->Open(&desc, DPOPEN_CREATE), DPERR_UNINITIALIZED);
  EXPECT_EQ(play->InitializeConnection(Address(DPSPGUID_INPROCESS).data(), 0), DP_OK);
  EXPECT_EQ(play->InitializeConnection(Address(DPSPGUID_INPROCESS).data(), 0), DPERR_ALREADYINITIALIZED);
  EXPECT_EQ(play->Open(&desc, DPOPEN_CREATE), DP_OK);

  TComPtr<IDirectPlayLobby2A> lobby;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectPlayLobby, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlayLobby2A,
                             reinterpret_cast<void**>(lobby.Put())),
            S_OK);
  EXPECT_NE(lobby, nullptr);
  // This balances the first CoInitialize and brings the count to zero. The objects in play and
  // lobby are still held at this point and are released when the test's scope ends.
  CoUninitialize();
  TComPtr<IUnknown> late;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(late.Put())),
            CO_E_NOTINITIALIZED);

  // Calling the DLL's export directly shows its own answer for an unknown class,
  // CLASS_E_CLASSNOTAVAILABLE, where CoCreateInstance answered REGDB_E_CLASSNOTREG. It is called
  // after COM was shut down, so it does not depend on CoInitialize.
  auto getClassObject = GetProcAddressAs<TDllGetClassObject>(Library, "DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  TComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(kUnknownGuid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put())),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
}

// The callback keeps its state in a TList reached through the context pointer, because a lambda
// has to be free of captures to convert to a plain function pointer. The order of the providers is
// part of what is checked.
TEST_F(DPlay, ProvidersAreListedInOrderUntilTheCallbackSaysStop) {
  struct TListed {
    GUID Guid;
    std::string Name;
    DWORD Major, Minor;
  };
  struct TList {
    std::vector<TListed> Listed;
    // The default is far above the three providers expected, so a plain TList lets the enumeration
    // run to its end.
    std::size_t StopAfter = 100;
  };
  auto collect = [](GUID* guid, char* name, DWORD major, DWORD minor, void* context) -> BOOL {
    auto* list = static_cast<TList*>(context);
    // The GUID and the name are copied here, so the list does not depend on the provider's
    // pointers once the callback returns.
    list->Listed.push_back({*guid, name, major, minor});
    // The size is compared after the push. With StopAfter at 1 the first entry gives 1 < 1, which
    // is false, and the enumeration ends with one entry. It still returns DP_OK.
    return list->Listed.size() < list->StopAfter;
  };
  TList all;
  ASSERT_EQ(Enumerate(collect, &all), DP_OK);
  ASSERT_EQ(all.Listed.size(), 3u);
  EXPECT_EQ(all.Listed[0].Guid, DPSPGUID_TCPIP);
  EXPECT_EQ(all.Listed[0].Name, "Internet TCP/IP Connection For DirectPlay");
  EXPECT_EQ(all.Listed[1].Guid, DPSPGUID_MODEM);
  EXPECT_EQ(all.Listed[1].Name, "Modem Connection For DirectPlay");
  EXPECT_EQ(all.Listed[2].Guid, DPSPGUID_INPROCESS);
  EXPECT_EQ(all.Listed[2].Name, kInProcessProviderName);
  for (const TListed& listed : all.Listed) {
    EXPECT_EQ(listed.Major, 6u);
    EXPECT_EQ(listed.Minor, 0u);
  }
  TList first{{}, 1};
  ASSERT_EQ(Enumerate(collect, &first), DP_OK);
  EXPECT_EQ(first.Listed.size(), 1u);

  // Switching the provider off affects both entry points: it drops out of the listing, leaving
  // two, and DirectPlayCreate answers DPERR_UNAVAILABLE for it, as for an unknown GUID.
  Hooks->EnableInProcess(FALSE);
  TList without;
  ASSERT_EQ(Enumerate(collect, &without), DP_OK);
  EXPECT_EQ(without.Listed.size(), 2u) << "the in-process provider only while enabled";
  TComPtr<IDirectPlay> play;
  EXPECT_EQ(Create(const_cast<GUID*>(&DPSPGUID_INPROCESS), play.Put(), nullptr), DPERR_UNAVAILABLE);
}

// ---------------------------------------------------------------------------
// Addresses.

TEST_F(DPlay, CompoundAddressesRoundTripThroughEnumAddress) {
  const std::string host = "game.example";
  WORD port = 2300;
  std::vector<DPCOMPOUNDADDRESSELEMENT> elements = {
      {DPAID_ServiceProvider, sizeof(GUID), const_cast<GUID*>(&DPSPGUID_TCPIP)},
      {DPAID_INet, DWORD(host.size() + 1), const_cast<char*>(host.c_str())},
      {DPAID_INetPort, sizeof port, &port},
      {DPAID_Phone, 0, nullptr},
  };
  DWORD size = 0;
  ASSERT_EQ(Lobby->CreateCompoundAddress(elements.data(), DWORD(elements.size()), nullptr, &size),
            DPERR_BUFFERTOOSMALL);
  // The leading total adds a fifth header to the four elements' own, hence the separate sizeof at
  // the end. With 20-byte headers and a 13-byte host name including its terminator, this is 80 + 4
  // + 16 + 13 + 2 + 0 + 20 = 135.
  const DWORD expected = 4 * sizeof(DPADDRESS) + 4 + 16 + DWORD(host.size() + 1) + 2 + 0 + sizeof(DPADDRESS);
  EXPECT_EQ(size, expected);
  // The 0xEE filler makes a stray write visible, and the 8 spare bytes let the later call show
  // that it reports the size used, 135, and not the room given, 143.
  TBytes address(size + 8, 0xEE);
  DWORD small = size - 1;
  EXPECT_EQ(Lobby->CreateCompoundAddress(elements.data(), DWORD(elements.size()), address.data(), &small),
            DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(small, size);
  EXPECT_EQ(address[0], 0xEE) << "nothing written to a small buffer";
  DWORD big = DWORD(address.size());
  ASSERT_EQ(Lobby->CreateCompoundAddress(elements.data(), DWORD(elements.size()), address.data(), &big), DP_OK);
  EXPECT_EQ(big, size);
  // The spare bytes must go before the address is enumerated, because EnumAddress refuses a size
  // that differs from the total stored in the address.
  address.resize(size);

  // The header is copied out with memcpy because a byte buffer is not a DPADDRESS object and need
  // not be aligned for one.
  DPADDRESS first;
  std::memcpy(&first, address.data(), sizeof first);
  EXPECT_EQ(first.guidDataType, DPAID_TotalSize);
  EXPECT_EQ(first.dwDataSize, 4u);
  // The total is a little-endian 32-bit value right after the first header, at offset 20, and it
  // counts the whole address, itself included.
  EXPECT_EQ(GetLE<std::uint32_t>(address.data() + sizeof first), size);

  const std::vector<TElement> expectedElements = {
      {DPAID_ServiceProvider, BytesOf(&DPSPGUID_TCPIP, sizeof(GUID))},
      {DPAID_INet, TextBytes(host)},
      {DPAID_INetPort, BytesOf(&port, sizeof port)},
      {DPAID_Phone, {}},
  };
  EXPECT_EQ(Elements(address), expectedElements) << "DPAID_TotalSize is not listed";

  std::vector<TElement> one;
  auto firstOnly = [](REFGUID type, DWORD dataSize, const void* data, void* context) -> BOOL {
    // CollectElement records the element and returns TRUE; the "&& false" then turns the answer
    // into FALSE, so exactly one element is collected.
    return CollectElement(type, dataSize, data, context) && false;
  };
  EXPECT_EQ(Lobby->EnumAddress(firstOnly, address.data(), size, &one), DP_OK);
  EXPECT_EQ(one.size(), 1u) << "a false answer stops";

  // CreateAddress is the short form for a provider and one more element. Its result must list the
  // same way as the first two elements of the compound address.
  size = 0;
  ASSERT_EQ(Lobby->CreateAddress(DPSPGUID_TCPIP, DPAID_INet, host.c_str(), DWORD(host.size() + 1), nullptr, &size),
            DPERR_BUFFERTOOSMALL);
  TBytes single(size);
  ASSERT_EQ(Lobby->CreateAddress(DPSPGUID_TCPIP, DPAID_INet, host.c_str(), DWORD(host.size() + 1), single.data(),
                                 &size),
            DP_OK);
  EXPECT_EQ(Elements(single), (std::vector<TElement>{expectedElements[0], expectedElements[1]}));
}

// Each case damages one thing in a well-formed address. EnumAddress has to check the whole address
// before its first callback, since a refused address must leave the collected list empty, even
// when the damage is in the last element.
TEST_F(DPlay, MalformedAddressesAreRefused) {
  // This address is 84 bytes: 24 for the total, 36 for the provider, and 20 + 4 for the phone
  // element with its terminator.
  const TBytes good = Address(DPSPGUID_INPROCESS, {{DPAID_Phone, 4, const_cast<char*>("555")}});
  const std::size_t total = good.size();
  // The bytes are taken by value, so each case patches its own copy and good stays intact for the
  // next one.
  auto withSize = [](TBytes bytes, std::size_t at, std::uint32_t value) {
    PutLE<std::uint32_t>(bytes.data() + at, value);
    return bytes;
  };
  // Offset 20 is the total's value, just past the first 20-byte header. Offset 16, used in one
  // case below, is that header's size field.
  auto withTotal = [&](TBytes bytes, std::uint32_t value) { return withSize(std::move(bytes), 20, value); };
  // The sum is 76: past the total element and the provider element, then past the 16-byte type
  // GUID of the phone header. The phone's data starts at 80.
  const std::size_t phoneSize = 24 + 36 + 16;  // the phone element's size field
  struct TCase {
    const char* What;
    TBytes Bytes;
    std::size_t Size;
  };
  const TCase cases[] = {
      {"truncated", good, total - 1},
      {"cut inside the first header", good, 10},
      {"a total past the size", withTotal(good, std::uint32_t(total + 4)), total},
      {"a total short of the size", withTotal(good, std::uint32_t(total - 4)), total},
      {"an element past the end", withSize(good, phoneSize, 5), total},
      {"an element size far past the end", withSize(good, phoneSize, 0xFFFFFFF0u), total},
      {"a total's data not four bytes", withSize(good, 16, 5), total},
      {"no total first", TBytes(good.begin() + 24, good.end()), total - 24},
      {"empty", {}, 0},
  };
  for (const TCase& c : cases) {
    std::vector<TElement> elements;
    TBytes bytes = c.Bytes;
    // The buffer must be at least as long as the size claimed for it. The rows already meet this,
    // and the resize keeps it true for rows added later.
    bytes.resize(std::max(bytes.size(), c.Size));
    EXPECT_EQ(Lobby->EnumAddress(CollectElement, bytes.data(), DWORD(c.Size), &elements), DPERR_INVALIDPARAMS)
        << c.What;
    EXPECT_TRUE(elements.empty()) << c.What;
  }
  EXPECT_EQ(Lobby->EnumAddress(CollectElement, nullptr, 0, nullptr), DPERR_INVALIDPARAMS);

  // InitializeConnection reads as far as the address's total says.
  struct TConnection {
    const char* What;
    TBytes Bytes;
    HRESULT Result;
  };
  // InitializeConnection is given no size, so the total in the address is its bound. That is why
  // these rows damage the contents and none is simply cut short.
  const TConnection connections[] = {
      {"an element past the total", withSize(good, phoneSize, 5), DPERR_INVALIDPARAM},
      {"a total below one element", withTotal(good, 10), DPERR_INVALIDPARAM},
      {"the in-process provider", Address(DPSPGUID_INPROCESS), DP_OK},
      {"an unknown service provider", Address(kUnknownGuid), DPERR_UNAVAILABLE},
  };
  for (const TConnection& c : connections) {
    // Each row needs a new object, because one that connected successfully would answer
    // DPERR_ALREADYINITIALIZED to the next address.
    TComPtr<IDirectPlay4A> play = Uninitialised();
    TBytes bytes = c.Bytes;
    EXPECT_EQ(play->InitializeConnection(bytes.data(), 0), c.Result) << c.What;
  }
  // This address is well formed but lacks the element that names a provider, so its refusal is
  // about content and not layout.
  DPCOMPOUNDADDRESSELEMENT phoneOnly{DPAID_Phone, 4, const_cast<char*>("555")};
  DWORD size = 0;
  ASSERT_EQ(Lobby->CreateCompoundAddress(&phoneOnly, 1, nullptr, &size), DPERR_BUFFERTOOSMALL);
  TBytes noProvider(size);
  ASSERT_EQ(Lobby->CreateCompoundAddress(&phoneOnly, 1, noProvider.data(), &size), DP_OK);
  TComPtr<IDirectPlay4A> fresh = Uninitialised();
  EXPECT_EQ(fresh->InitializeConnection(noProvider.data(), 0), DPERR_INVALIDPARAM) << "no service provider";
  // Using the same object again shows that the refused call left it unconnected; otherwise this
  // would answer DPERR_ALREADYINITIALIZED.
  EXPECT_EQ(fresh->InitializeConnection(nullptr, 0), DPERR_INVALIDPARAM);
}

// ---------------------------------------------------------------------------
// The modem provider.

TEST_F(DPlay, TheModemProviderListsItsModemsAndConnectsNothing) {
  TComPtr<IDirectPlay> made;
  ASSERT_EQ(Create(const_cast<GUID*>(&DPSPGUID_MODEM), made.Put(), nullptr), DP_OK);
  TComPtr<IDirectPlay4A> play;
  ASSERT_EQ(made.Query(IID_IDirectPlay4A, play), S_OK);
  DWORD size = 0;
  // No session is open and no player exists here: player 0 makes the provider report its own
  // address, with one DPAID_Modem element for each modem after the service provider.
  ASSERT_EQ(play->GetPlayerAddress(0, nullptr, &size), DPERR_BUFFERTOOSMALL);
  TBytes address(size);
  ASSERT_EQ(play->GetPlayerAddress(0, address.data(), &size), DP_OK);
  const std::vector<TElement> expected = {
      {DPAID_ServiceProvider, BytesOf(&DPSPGUID_MODEM, sizeof(GUID))},
      {DPAID_Modem, TextBytes("Vantrel Virtual Modem 1")},
      {DPAID_Modem, TextBytes("Vantrel Virtual Modem 2")},
  };
  EXPECT_EQ(Elements(address), expected);

  DPSESSIONDESC2 desc = Desc("Arena");
  // The object itself was created with DP_OK, so a missing modem connection shows up when a
  // session is opened or searched for, not at creation.
  EXPECT_EQ(play->Open(&desc, DPOPEN_CREATE), DPERR_UNAVAILABLE);
  auto never = [](LPCDPSESSIONDESC2, DWORD*, DWORD, void*) -> BOOL { return TRUE; };
  EXPECT_EQ(play->EnumSessions(&desc, 0, never, nullptr, 0), DPERR_UNAVAILABLE);
}

// ---------------------------------------------------------------------------
// The lobby.

// Connection settings whose records and texts a test keeps alive.
struct TLaunchSettings {
  std::string SessionName = "Lobby Game", ShortName = "Ann", LongName = "Ann Example";
  DPSESSIONDESC2 Session{};
  DPNAME Name{};
  TBytes Address;
  DPLCONNECTION Connection{};

  // Address is filled in the initialiser list, before the body takes its data pointer and size.
  // The instance GUID matters for joining; a launch that creates a session leaves it at GUID_NULL.
  TLaunchSettings(DWORD flags, TBytes address, const GUID& instance = GUID_NULL) : Address(std::move(address)) {
    Session.dwSize = sizeof Session;
    Session.guidApplication = kGame;
    Session.guidInstance = instance;
    Session.lpszSessionNameA = SessionName.data();
    Name = {sizeof Name, 0, ShortName.data(), LongName.data()};
    Connection = {sizeof Connection, flags, &Session, &Name, DPSPGUID_INPROCESS, Address.data(),
                  DWORD(Address.size())};
  }
};

// This relies on each test's TearDown having cleared the launch. SetConnectionSettings is refused
// too, so it can replace a launch's settings but cannot start one.
TEST_F(DPlay, WithoutALaunchTheLobbyIsNotLobbied) {
  DWORD size = 0;
  EXPECT_EQ(Lobby->GetConnectionSettings(0, nullptr, &size), DPERR_NOTLOBBIED);
  TComPtr<IDirectPlay2> play;
  EXPECT_EQ(Lobby->Connect(0, play.Put(), nullptr), DPERR_NOTLOBBIED);
  TLaunchSettings settings(DPLCONNECTION_CREATESESSION, Address(DPSPGUID_INPROCESS));
  EXPECT_EQ(Lobby->SetConnectionSettings(0, 0, &settings.Connection), DPERR_NOTLOBBIED);
  EXPECT_EQ(Lobby->EnumLocalApplications(nullptr, nullptr, 0), DPERR_UNSUPPORTED);
}

TEST_F(DPlay, ConnectionSettingsComeBackInOneBuffer) {
  TLaunchSettings launch(DPLCONNECTION_CREATESESSION, Address(DPSPGUID_INPROCESS));
  Hooks->SetLobbyLaunch(&launch.Connection);
  // Changing the string after the launch shows that the hook took a deep copy. The assignment may
  // also move the string's storage, so launch.Connection must not be used after this line.
  launch.SessionName = "changed after the launch";

  DWORD size = 0;
  ASSERT_EQ(Lobby->GetConnectionSettings(0, nullptr, &size), DPERR_BUFFERTOOSMALL);
  TBytes buffer(size);
  DWORD small = size - 1;
  EXPECT_EQ(Lobby->GetConnectionSettings(0, buffer.data(), &small), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(small, size);
  ASSERT_EQ(Lobby->GetConnectionSettings(0, buffer.data(), &size), DP_OK);

  // This pointer stays valid for the rest of the test because buffer is never resized. The second
  // GetConnectionSettings writes into the same bytes, so the later checks read the new settings
  // through it.
  const auto* connection = reinterpret_cast<const DPLCONNECTION*>(buffer.data());
  // The caller gets a single block to free, so each pointer in it has to lead back into that block
  // and not into the library's memory.
  auto inside = [&](const void* p) {
    const auto* byte = static_cast<const std::uint8_t*>(p);
    return byte >= buffer.data() && byte < buffer.data() + buffer.size();
  };
  EXPECT_EQ(connection->dwSize, sizeof(DPLCONNECTION));
  EXPECT_EQ(connection->dwFlags, DPLCONNECTION_CREATESESSION);
  EXPECT_EQ(connection->guidSP, DPSPGUID_INPROCESS);
  // These are assertions because the lines below follow the pointers.
  ASSERT_TRUE(inside(connection->lpSessionDesc) && inside(connection->lpPlayerName) && inside(connection->lpAddress));
  EXPECT_EQ(connection->lpSessionDesc->guidApplication, kGame);
  ASSERT_TRUE(inside(connection->lpSessionDesc->lpszSessionNameA));
  EXPECT_STREQ(connection->lpSessionDesc->lpszSessionNameA, "Lobby Game") << "copied at the launch";
  EXPECT_EQ(connection->lpSessionDesc->lpszPasswordA, nullptr);
  EXPECT_STREQ(connection->lpPlayerName->lpszShortNameA, "Ann");
  EXPECT_STREQ(connection->lpPlayerName->lpszLongNameA, "Ann Example");
  EXPECT_EQ(BytesOf(connection->lpAddress, connection->dwAddressSize), launch.Address);

  TLaunchSettings replaced(DPLCONNECTION_JOINSESSION, Address(DPSPGUID_INPROCESS));
  // A connection without a player name is accepted and must read back as null. It needs no more
  // room than the first one, so the old buffer is large enough.
  replaced.Connection.lpPlayerName = nullptr;
  ASSERT_EQ(Lobby->SetConnectionSettings(0, 0, &replaced.Connection), DP_OK);
  size = DWORD(buffer.size());
  ASSERT_EQ(Lobby->GetConnectionSettings(0, buffer.data(), &size), DP_OK);
  EXPECT_EQ(connection->dwFlags, DPLCONNECTION_JOINSESSION);
  EXPECT_EQ(connection->lpPlayerName, nullptr);

  // The address holds 60 bytes, 24 for the total and 36 for the provider, so 59 disagrees with the
  // total stored inside it. The size is restored afterwards so that the next refusal comes from
  // Session.dwSize alone.
  replaced.Connection.dwAddressSize -= 1;
  EXPECT_EQ(Lobby->SetConnectionSettings(0, 0, &replaced.Connection), DPERR_INVALIDPARAMS);
  replaced.Connection.dwAddressSize += 1;
  replaced.Session.dwSize = 0;
  EXPECT_EQ(Lobby->SetConnectionSettings(0, 0, &replaced.Connection), DPERR_INVALIDPARAMS);
}

// The host's launch creates a session, and the instance GUID read back from it is what the guest's
// launch uses to find that same session.
TEST_F(DPlay, ConnectCreatesOrJoinsTheLaunchSession) {
  TLaunchSettings create(DPLCONNECTION_CREATESESSION, Address(DPSPGUID_INPROCESS));
  Hooks->SetLobbyLaunch(&create.Connection);
  TComPtr<IDirectPlay2> host;
  ASSERT_EQ(Lobby->Connect(0, host.Put(), nullptr), DP_OK);
  TComPtr<IDirectPlay4A> host4;
  ASSERT_EQ(host.Query(IID_IDirectPlay4A, host4), S_OK);
  std::string name;
  const DPSESSIONDESC2 session = Session(host4.Get(), &name);
  EXPECT_EQ(name, "Lobby Game");
  EXPECT_EQ(session.guidApplication, kGame);
  EXPECT_TRUE(IsHost(host4.Get()));
  // The player is created before the guest joins, so the guest has to learn of it as part of
  // joining.
  DPID ann = Player(host4.Get(), "Ann");

  TLaunchSettings join(DPLCONNECTION_JOINSESSION, Address(DPSPGUID_INPROCESS), session.guidInstance);
  Hooks->SetLobbyLaunch(&join.Connection);
  TComPtr<IDirectPlay2> guest;
  ASSERT_EQ(Lobby->Connect(0, guest.Put(), nullptr), DP_OK);
  TComPtr<IDirectPlay4A> guest4;
  ASSERT_EQ(guest.Query(IID_IDirectPlay4A, guest4), S_OK);
  EXPECT_EQ(Session(guest4.Get()).guidInstance, session.guidInstance);
  EXPECT_FALSE(IsHost(guest4.Get()));
  DWORD size = 0;
  // DPERR_BUFFERTOOSMALL is the good answer here: it means that the guest found the player and
  // reports the size of its name.
  EXPECT_EQ(guest4->GetPlayerName(ann, nullptr, &size), DPERR_BUFFERTOOSMALL) << "the host's player is known";

  TLaunchSettings gone(DPLCONNECTION_JOINSESSION, Address(DPSPGUID_INPROCESS), kUnknownGuid);
  Hooks->SetLobbyLaunch(&gone.Connection);
  TComPtr<IDirectPlay2> nowhere;
  EXPECT_EQ(Lobby->Connect(0, nowhere.Put(), nullptr), DPERR_NOSESSIONS);
  EXPECT_EQ(nowhere, nullptr);
  // The launch still names the missing session, yet the answer is now about aggregation, so the
  // outer object is checked before the session is looked up.
  EXPECT_EQ(Lobby->Connect(0, nowhere.Put(), host.Get()), CLASS_E_NOAGGREGATION);
  // The three are the host's object, the guest's object and the fixture's lobby.
  EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 3) << "no object left from the failed connects";
}

// A failure is armed by the interface and method name, hits the next such call and is then spent.
TEST_F(DPlay, EveryCallCanBeMadeToFail) {
  const char* lobbyCalls[] = {"IDirectPlayLobby2::CreateCompoundAddress", "IDirectPlayLobby2::EnumAddress",
                              "IDirectPlayLobby2::GetConnectionSettings"};
  const TBytes address = Address(DPSPGUID_INPROCESS);
  for (const char* call : lobbyCalls) {
    InjectFailure(call, DPERR_GENERIC);
    DWORD size = 0;
    std::vector<TElement> elements;
    // All three calls run in each round, and exactly one may return DPERR_GENERIC. This shows that
    // the name picks the right call and that a failure from an earlier round is gone, since one
    // left over would make the count 2.
    const HRESULT results[] = {
        Lobby->CreateCompoundAddress(nullptr, 0, nullptr, &size),
        Lobby->EnumAddress(CollectElement, address.data(), DWORD(address.size()), &elements),
        Lobby->GetConnectionSettings(0, nullptr, &size),
    };
    int failed = 0;
    for (HRESULT r : results) failed += r == DPERR_GENERIC;
    EXPECT_EQ(failed, 1) << call;
  }
  TComPtr<IDirectPlay4A> play = Connected();
  InjectFailure("IDirectPlay4::Open", DPERR_CANTCREATESESSION);
  DPSESSIONDESC2 desc = Desc("Arena");
  EXPECT_EQ(play->Open(&desc, DPOPEN_CREATE), DPERR_CANTCREATESESSION);
  // The injected failure leaves the object as it was, so the same Open then creates the session.
  EXPECT_EQ(play->Open(&desc, DPOPEN_CREATE), DP_OK);
  InjectFailure("IDirectPlay4::CreateGroup", DPERR_GENERIC);
  EXPECT_EQ(play->CreateGroup(nullptr, nullptr, nullptr, 0, 0), DPERR_GENERIC);
  // The plain answer of CreateGroup is DPERR_UNSUPPORTED, which sets it apart from the injected
  // DPERR_GENERIC and shows that the failure was spent.
  EXPECT_EQ(play->CreateGroup(nullptr, nullptr, nullptr, 0, 0), DPERR_UNSUPPORTED);
}

}  // namespace
