// The network play component's connections and sessions: identifiers, the
// settings and the address they make, providers, opening by name, by a
// lobby and by the wizard, the local player, and closing.

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/QKETable.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/ObjBase.h"
#include "play/QKPlay.h"
#include "play/QKPlayAddress.h"
#include "play/tests/DirectPlaySpy.h"
#include "play/tests/PlayFixture.h"

namespace {

// Checks how the component is set up and how it gets into and out of a session. The tests go from
// the identifier, the settings and the address built from them to opening by name, through a lobby
// and through a wizard hook, and to closing. Failures are injected by the name of a call just
// before the step under test; the checks then look at what is left: connection, provider name,
// players, events and live DirectPlay objects. The wizard tests share the global Script, which
// must be set before Open runs the hook, and may put a spy before the connection to feed it
// records.
constexpr const char* kNullText = "{00000000-0000-0000-0000-000000000000}";

// Reaches the steps of opening that the component keeps to itself.
class TStepPlay : public TQKPlay {
  QK_CLASS(TStepPlay, TQKPlay)
public:
  using TCustomQKPlay::CreateLocalPlayer;
  using TQKPlay::TQKPlay;

protected:
  // Protected, so an instance cannot live on the stack or be deleted directly; the test makes it
  // with New and ends it with Free.
  ~TStepPlay() override = default;
};

class QKPlayTest : public PlayTest {};

// Identifiers

TEST_F(QKPlayTest, TheIdentifierIsKeptInRegistryForm) {
  TQKPlay* play = NewPlay();
  EXPECT_EQ(QKPlayGUIDToString(GUID_NULL), kNullText);
  struct TCase {
    const char* Set;
    const char* Stored;  // nil: raises and keeps the old text
  };
  // The stored text is the identifier converted and written out again: lower-case digits come back
  // as capitals, and an empty text becomes the null identifier instead of staying empty.
  const TCase cases[] = {
      {"{6b29fc40-ca47-1067-b31d-00dd010662da}", kTestApplication},
      {"", kNullText},
      {"{0AB1C531-4745-11D1-A7A1-0000F803ABFC}", "{0AB1C531-4745-11D1-A7A1-0000F803ABFC}"},
      {"not an identifier", nullptr},
      {"6B29FC40-CA47-1067-B31D-00DD010662DA", nullptr},   // no braces
      {"{6B29FC40-CA47-1067-B31D-00DD010662D}", nullptr},  // a digit short
  };
  for (const TCase& c : cases) {
    // Each case starts from a known identifier, so a rejected text can be seen to leave it alone
    // and an accepted one cannot pass on the result of the case before.
    play->SetGUID(kTestApplication);
    if (c.Stored) {
      play->SetGUID(c.Set);
      EXPECT_EQ(play->GUID(), c.Stored) << c.Set;
    } else {
      EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->SetGUID(c.Set); }), WindowsErrorMsg(CO_E_CLASSSTRING)) << c.Set;
      EXPECT_EQ(play->GUID(), kTestApplication) << c.Set;
    }
  }
  // A component that was never given an identifier reports the null one, not an empty text.
  EXPECT_EQ(NewOwned<TQKPlay>(nullptr)->GUID(), kNullText);
}

TEST_F(QKPlayTest, IdentifierTextsConvertBothWays) {
  TGUID guid;
  // Given in lower case and compared with the constant as a value, so the case of the digits does
  // not matter on the way in; on the way out they are capitals.
  QKPlayStringToGUID("{0ab1c531-4745-11d1-a7a1-0000f803abfc}", guid);
  EXPECT_EQ(guid, IID_IDirectPlay4A);
  EXPECT_EQ(QKPlayGUIDToString(guid), "{0AB1C531-4745-11D1-A7A1-0000F803ABFC}");
  // Braces alone have the outer form but no digits, and are refused like any other malformed text.
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { QKPlayStringToGUID("{}", guid); }), WindowsErrorMsg(CO_E_CLASSSTRING));
}

// Settings

TEST_F(QKPlayTest, SettingsAreAssignedWhole) {
  TOwned<TQKPlayTCPIPSetting> tcpip = NewOwned<TQKPlayTCPIPSetting>();
  tcpip->SetEnabled(true);
  tcpip->SetHostName("server");
  tcpip->SetPort(2300);
  TOwned<TQKPlayModemSetting> modem = NewOwned<TQKPlayModemSetting>();
  modem->SetEnabled(true);
  modem->SetPhoneNumber("555-0100");
  modem->SetModemName("Vantrel Virtual Modem 2");

  TQKPlay* play = NewPlay();
  TQKPlayTCPIPSetting* ownTCPIP = play->TCPIPSetting();
  TQKPlayModemSetting* ownModem = play->ModemSetting();
  EXPECT_FALSE(ownTCPIP->Enabled() || ownModem->Enabled());
  // The setter copies the values, so the component keeps its own object and the one passed in
  // stays with its owner. A pointer taken earlier, such as ownTCPIP, remains good.
  play->SetTCPIPSetting(tcpip.get());
  play->SetModemSetting(modem.get());
  EXPECT_EQ(play->TCPIPSetting(), ownTCPIP) << "copied into the component's own";
  EXPECT_TRUE(ownTCPIP->Enabled());
  EXPECT_EQ(ownTCPIP->HostName(), "server");
  EXPECT_EQ(ownTCPIP->Port(), 2300);
  EXPECT_EQ(play->ModemSetting(), ownModem);
  EXPECT_TRUE(ownModem->Enabled());
  EXPECT_EQ(ownModem->PhoneNumber(), "555-0100");
  EXPECT_EQ(ownModem->ModemName(), "Vantrel Virtual Modem 2");
  // Modem and TCP/IP settings do not convert into each other, so assigning across the two raises
  // instead of copying the parts they share, such as Enabled.
  EXPECT_THROW(ownModem->Assign(tcpip.get()), EConvertError);
  EXPECT_THROW(ownTCPIP->Assign(modem.get()), EConvertError);
}

TEST_F(QKPlayTest, AFormFileKeepsThePublishedProperties) {
  std::vector<std::string_view> names;
  // The list also holds inherited properties, which come first. That is why only its last 12 names
  // are compared below.
  for (const TPropInfo* prop : GetPropList(TQKPlay::StaticClass())) names.push_back(prop->Name);
  const std::vector<std::string_view> published = {"Async",        "GUID",        "MaxPlayers",     "ModemSetting",
                                                   "TCPIPSetting", "OnAddPlayer", "OnClose",        "OnDeletePlayer",
                                                   "OnMessage",    "OnOpen",      "OnSendComplete", "OnSessionLost"};
  // Without this check a shorter list would make the step back from end() leave the vector.
  ASSERT_GE(names.size(), published.size());
  EXPECT_EQ(std::vector<std::string_view>(names.end() - std::ptrdiff_t(published.size()), names.end()), published);

  TQKPlay* play = NewPlay();
  play->SetName("Play");
  play->SetAsync(true);
  play->SetMaxPlayers(8);
  play->TCPIPSetting()->SetEnabled(true);
  play->TCPIPSetting()->SetHostName("server");
  play->TCPIPSetting()->SetPort(2300);
  play->ModemSetting()->SetPhoneNumber("555-0100");
  // The modem name can be set but is not a published property, so it has to be missing from the
  // stream although it has a value here.
  play->ModemSetting()->SetModemName("not stored");
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(play);
  stream->SetPosition(0);
  TOwned<TMemoryStream> text = NewOwned<TMemoryStream>();
  // The binary form is turned into text so that single properties can be looked for by name and
  // value.
  ObjectBinaryToText(stream.get(), text.get());
  const std::string written(static_cast<const char*>(text->Memory()), std::size_t(text->Size()));
  EXPECT_NE(written.find("object Play: TQKPlay"), std::string::npos) << written;
  EXPECT_NE(written.find("GUID = '{6B29FC40-CA47-1067-B31D-00DD010662DA}'"), std::string::npos) << written;
  EXPECT_NE(written.find("TCPIPSetting.Port = 2300"), std::string::npos) << written;
  EXPECT_NE(written.find("ModemSetting.Enabled = False"), std::string::npos) << "no defaults: " << written;
  EXPECT_EQ(written.find("not stored"), std::string::npos) << written;

  // The conversion to text read the stream to its end, so it is wound back before the component is
  // read from it.
  stream->SetPosition(0);
  TOwned<TQKPlay> back = NewOwned<TQKPlay>(nullptr);
  // Read into a component without an owner and with default values, so what is checked below can
  // only have come from the stream.
  stream->ReadComponent(back.get());
  EXPECT_TRUE(back->Async());
  EXPECT_EQ(back->GUID(), kTestApplication);
  EXPECT_EQ(back->MaxPlayers(), 8);
  EXPECT_TRUE(back->TCPIPSetting()->Enabled());
  EXPECT_EQ(back->TCPIPSetting()->HostName(), "server");
  EXPECT_EQ(back->TCPIPSetting()->Port(), 2300);
  EXPECT_EQ(back->ModemSetting()->PhoneNumber(), "555-0100");
  EXPECT_EQ(GetClass("TQKPlay"), TQKPlay::StaticClass()) << "registered by the unit";
}

// An address is listed as (data type, data) pairs.
using TParts = std::vector<std::pair<GUID, std::string>>;

TParts PartsOf(const TQKPlayAddress& address) {
  TParts parts;
  for (DWORD i = 0; i < address.Count; ++i) {
    const DPCOMPOUNDADDRESSELEMENT& e = address.Elements[i];
    // Built with the stated length and not as a C string, so zero bytes inside a GUID and the zero
    // behind a name are kept and compared.
    parts.push_back({e.guidDataType, std::string(static_cast<const char*>(e.lpData), e.dwDataSize)});
  }
  return parts;
}

std::string Bytes(const void* data, std::size_t size) { return std::string(static_cast<const char*>(data), size); }

TEST_F(QKPlayTest, TheAddressHoldsTheEnabledPartsOfTheProvidersSetting) {
  const std::string tcpipSP = Bytes(&DPSPGUID_TCPIP, 16);
  const std::string modemSP = Bytes(&DPSPGUID_MODEM, 16);
  // 2300 is 0x08FC, so the low byte fc comes first and 08 second.
  const std::string port2300("\xfc\x08", 2);  // little-endian
  struct TCase {
    const char* Name;
    GUID Provider;
    bool ModemOn;
    const char* Modem;
    const char* Phone;
    bool TCPIPOn;
    const char* Host;
    std::uint16_t Port;
    TParts Expected;
  };
  // Only the setting that matches the provider counts, and only when it is enabled; empty names
  // and port 0 leave their element out. Texts carry their closing zero: "server" takes 7 bytes,
  // "Modem 1" 8 and "555" 4. The service provider comes first in each address and stands alone
  // when nothing else applies.
  const TCase cases[] = {
      {"tcpip off", DPSPGUID_TCPIP, false, "", "", false, "server", 2300, {{DPAID_ServiceProvider, tcpipSP}}},
      {"tcpip host and port",
       DPSPGUID_TCPIP,
       false,
       "",
       "",
       true,
       "server",
       2300,
       {{DPAID_ServiceProvider, tcpipSP}, {DPAID_INet, std::string("server", 7)}, {DPAID_INetPort, port2300}}},
      {"tcpip nothing set", DPSPGUID_TCPIP, false, "", "", true, "", 0, {{DPAID_ServiceProvider, tcpipSP}}},
      {"tcpip port only",
       DPSPGUID_TCPIP,
       false,
       "",
       "",
       true,
       "",
       2300,
       {{DPAID_ServiceProvider, tcpipSP}, {DPAID_INetPort, port2300}}},
      {"modem parts on a tcpip provider",
       DPSPGUID_TCPIP,
       true,
       "Modem 1",
       "555",
       false,
       "server",
       2300,
       {{DPAID_ServiceProvider, tcpipSP}}},
      {"modem name and phone",
       DPSPGUID_MODEM,
       true,
       "Modem 1",
       "555",
       true,
       "server",
       2300,
       {{DPAID_ServiceProvider, modemSP},
        {DPAID_Modem, std::string("Modem 1", 8)},
        {DPAID_Phone, std::string("555", 4)}}},
      {"modem phone only",
       DPSPGUID_MODEM,
       true,
       "",
       "555",
       false,
       "",
       0,
       {{DPAID_ServiceProvider, modemSP}, {DPAID_Phone, std::string("555", 4)}}},
      {"modem off", DPSPGUID_MODEM, false, "Modem 1", "555", false, "", 0, {{DPAID_ServiceProvider, modemSP}}},
      {"in-process provider",
       DPSPGUID_INPROCESS,
       true,
       "Modem 1",
       "555",
       true,
       "server",
       2300,
       {{DPAID_ServiceProvider, Bytes(&DPSPGUID_INPROCESS, 16)}}},
  };
  for (const TCase& c : cases) {
    // New settings in each round keep the values of one case out of the next.
    TOwned<TQKPlayModemSetting> modem = NewOwned<TQKPlayModemSetting>();
    modem->SetEnabled(c.ModemOn);
    modem->SetModemName(c.Modem);
    modem->SetPhoneNumber(c.Phone);
    TOwned<TQKPlayTCPIPSetting> tcpip = NewOwned<TQKPlayTCPIPSetting>();
    tcpip->SetEnabled(c.TCPIPOn);
    tcpip->SetHostName(c.Host);
    tcpip->SetPort(c.Port);
    TQKPlayAddress address;
    BuildQKPlayAddress(c.Provider, *modem, *tcpip, address);
    EXPECT_EQ(PartsOf(address), c.Expected) << c.Name;
  }
}

TEST_F(QKPlayTest, TheModemNamesComeFromTheModemProvider) {
  TOwned<TQKPlayModemSetting> modem = NewOwned<TQKPlayModemSetting>();
  // An injected failure is used up by the call it hits, so each attempt below gets past the step
  // that failed before and stops at the one just named.
  InjectFailure("IDirectPlay4::GetPlayerAddress", DPERR_GENERIC);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { modem->ModemNames(); }), "Modem list cannot be acquired");
  InjectFailure("DirectPlayCreate", DPERR_GENERIC);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { modem->ModemNames(); }), "DirectPlay cannot be initialized");
  InjectFailure("IDirectPlayLobby2::EnumAddress", DPERR_GENERIC);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { modem->ModemNames(); }), "Modem list cannot be acquired");
  // A list that failed must not be kept as an empty one: this call has to ask the provider again
  // and get both names.
  TStrings* names = modem->ModemNames();  // tried again after each failure
  EXPECT_EQ(names->Text(), "Vantrel Virtual Modem 1\r\nVantrel Virtual Modem 2\r\n");
  EXPECT_EQ(modem->ModemNames(), names) << "listed once";
  EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 0) << "the lobby and the modem object went";
}

// Providers and connections

TEST_F(QKPlayTest, TheProvidersAreListedWithTheirIdentifiers) {
  TQKPlay* play = NewPlay();
  TStrings* providers = play->Providers();
  const std::int32_t index = providers->IndexOf(kInProcessProviderName);
  ASSERT_GE(index, 0);
  // The text of an entry is the provider's name; its identifier is held by an object attached to
  // the same entry.
  EXPECT_EQ(As<TQKPlayGUIDBlock>(providers->Objects(index))->Value, DPSPGUID_INPROCESS);
  EXPECT_EQ(play->GetProviderNameFromGUID(DPSPGUID_TCPIP), "Internet TCP/IP Connection For DirectPlay");
  EXPECT_EQ(play->GetProviderNameFromGUID(DPSPGUID_INPROCESS), kInProcessProviderName);
  // An interface identifier is a well-formed GUID that belongs to no provider, so the lookup has
  // to raise instead of returning an empty name.
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->GetProviderNameFromGUID(IID_IDirectPlay4A); }),
            "Provider of specified GUID is not found");
  EXPECT_EQ(play->Providers(), providers) << "listed once";
}

TEST_F(QKPlayTest, AProviderThatCannotBeConnectedLeavesNoConnection) {
  struct TCase {
    const char* Name;
    const char* Failing;  // the call made to fail; nil for none
    const char* Message;
  };
  // The first row fails on the name, before any connection is tried. The others stop at different
  // calls on the way to a connection, and each must let go of what had been made up to there.
  const TCase cases[] = {
      {"No such provider", nullptr, "Provider 'No such provider' not found"},
      {kInProcessProviderName, "DirectPlayLobbyCreateA", "DirectPlay cannot be initialized"},
      {kInProcessProviderName, "IDirectPlayLobby2::CreateCompoundAddress", "DirectPlay cannot be initialized"},
      {kInProcessProviderName, "IClassFactory::CreateInstance", "DirectPlay cannot be initialized"},
      {kInProcessProviderName, "IDirectPlay4::InitializeConnection", "DirectPlay cannot be initialized"},
  };
  TQKPlay* play = NewPlay();
  for (const TCase& c : cases) {
    // Starting from a working connection shows that a failed change also drops the old one and
    // does not fall back to it.
    play->SetProviderName(kInProcessProviderName);  // a connection that the failing one replaces
    // Injected only after the working connection was made, which would otherwise have used up the
    // failure itself.
    if (c.Failing) InjectFailure(c.Failing, DPERR_GENERIC);
    EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->SetProviderName(c.Name); }), c.Message) << c.Failing;
    EXPECT_EQ(play->ProviderName(), "") << c.Failing;
    EXPECT_EQ(play->DirectPlay(), nullptr) << c.Failing;
    // Counts the DirectPlay objects still alive: 0 means that both the replaced connection and the
    // half-made one were released.
    EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 0) << c.Failing;
    // Removes a failure that was not used up, which would otherwise break the working connection
    // of the next round.
    ClearInjectedFailures();
  }
  play->SetProviderName("in-process connection for directplay");  // names compare without case
  EXPECT_NE(play->DirectPlay(), nullptr);
  // An empty name is not looked up as a provider; it just drops the connection without raising.
  play->SetProviderName("");
  EXPECT_EQ(play->DirectPlay(), nullptr);
  EXPECT_EQ(play->ProviderName(), "");
}

// Opening by name

TEST_F(QKPlayTest, Open2ChecksItsArgumentsInOrder) {
  struct TCase {
    bool Connect;
    bool NewSession;
    const char* Session;
    const char* Player;
    const char* Message;
  };
  // Rows with more than one fault fix the order of the checks. The first has no connection, no
  // session name and no player name, and reports the connection; the third lacks both names and
  // reports the session. The search for an existing session comes last, once both names are given.
  const TCase cases[] = {
      {false, true, "", "", "TQKPlay component is not connected now."},
      {false, false, "Game", "Ann", "TQKPlay component is not connected now."},
      {true, true, "", "", "Session name is not specified"},
      {true, false, "", "Ann", "Session name is not specified"},
      {true, true, "Game", "", "Player name is not specified"},
      {true, false, "Nowhere", "Ann", "Session 'Nowhere' not found"},
  };
  TQKPlay* play = NewPlay();
  for (const TCase& c : cases) {
    if (c.Connect) play->SetProviderName(kInProcessProviderName);
    EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->Open2(c.NewSession, c.Session, c.Player); }), c.Message)
        << c.Session << "/" << c.Player;
    EXPECT_FALSE(play->Opened());
    EXPECT_EQ(play->DirectPlay() != nullptr, c.Connect) << "the connection stays as it was";
    // Drops the connection so that the Connect value of the next row alone decides whether there
    // is one.
    play->Close();
  }
}

TEST_F(QKPlayTest, ASessionThatCannotBeOpenedKeepsTheConnection) {
  TQKPlay* play = Connected();
  InjectFailure("IDirectPlay4::Open", DPERR_CANTCREATESESSION);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->Open2(true, "Game", "Ann"); }), "Session Game cannot be opened");
  EXPECT_EQ(play->ProviderName(), kInProcessProviderName);
  EXPECT_NE(play->DirectPlay(), nullptr);
  EXPECT_FALSE(play->Opened());

  // A cancel by the user is no error to report, so it ends in EAbort and not in an EQKPlayError
  // with a message.
  InjectFailure("IDirectPlay4::Open", DPERR_USERCANCEL);
  EXPECT_THROW(play->Open2(true, "Game", "Ann"), EAbort);
  EXPECT_NE(play->DirectPlay(), nullptr);

  // Opened without naming the provider again: the connection that survived both failures is still
  // usable.
  play->Open2(true, "Game", "Ann");
  EXPECT_TRUE(play->Opened());
  EXPECT_EQ(play->SessionName(), "Game");

  // Another session while this one is open cannot be opened on the same
  // connection; the open one goes on.
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->Open2(true, "Other", "Ann"); }), "Session Other cannot be opened");
  EXPECT_TRUE(play->Opened());
  EXPECT_EQ(play->SessionName(), "Game");
  EXPECT_EQ(play->Players()->Count(), 1);
}

TEST_F(QKPlayTest, ASessionJoinedByAnyCaseOfItsName) {
  Hosting("Ann", "Game");
  TQKPlay* play = Connected();
  InjectFailure("IDirectPlay4::EnumSessions", DPERR_USERCANCEL);
  EXPECT_THROW(play->Sessions(), EAbort);
  // Open2 lists the sessions itself when it joins one, so a failed listing surfaces with the
  // message of the list, not with "not found".
  InjectFailure("IDirectPlay4::EnumSessions", DPERR_GENERIC);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->Open2(false, "Game", "Bob"); }), "Session list cannot be acquired");
  EXPECT_EQ(play->Sessions()->Text(), "Game\r\n");
  // The failed attempts kept the connection, so the same component can list the sessions and join
  // now.
  play->Open2(false, "GAME", "Bob");
  EXPECT_EQ(play->SessionName(), "GAME") << "the name asked for";
  EXPECT_TRUE(play->Opened());
}

TEST_F(QKPlayTest, TheCreatorHostsAndTheJoinerSeesTheOthers) {
  TQKPlay* ann = Hosting("Ann");
  EXPECT_TRUE(ann->IsHost());
  EXPECT_TRUE(ann->Opened());
  ASSERT_EQ(ann->Players()->Count(), 1);
  // The very same object, not a copy: the local player is a member of the list and goes when the
  // list is emptied.
  EXPECT_EQ(ann->LocalPlayer(), ann->Players()->Players(0));
  EXPECT_FALSE(ann->LocalPlayer()->IsRemote());
  // ID 0 is DPID_SYSMSG, the sender of system messages, so it cannot stand for a player.
  EXPECT_NE(ann->LocalPlayer()->ID(), 0u);
  EXPECT_EQ(Log(ann).Lines, (std::vector<std::string>{"open", "add Ann local"}));

  TQKPlay* bob = Joining("Bob");
  EXPECT_FALSE(bob->IsHost());
  ASSERT_EQ(bob->Players()->Count(), 2);
  // The local player comes first and those already present follow. Other tests rely on this when
  // they read Players(1) as the other side.
  EXPECT_EQ(bob->Players()->Players(0), bob->LocalPlayer());
  TQKPlayPlayer* seen = bob->Players()->Players(1);
  EXPECT_TRUE(seen->IsRemote());
  EXPECT_EQ(seen->Name(), "Ann");
  EXPECT_EQ(seen->ID(), ann->LocalPlayer()->ID());
  EXPECT_EQ(bob->Players()->Find(seen->ID()), seen);
  // Find raises for an unknown ID while IndexOf answers -1, so code that is not sure of an ID has
  // to ask IndexOf.
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { bob->Players()->Find(0xDEAD); }), "The player of specified ID is not found");
  EXPECT_EQ(bob->Players()->IndexOf(0xDEAD), -1);
  EXPECT_EQ(Log(bob).Lines, (std::vector<std::string>{"open", "add Bob local"})) << "no event for those present";
}

TEST_F(QKPlayTest, APlayerThatCannotBeMadeLeavesTheComponentClosed) {
  TQKPlay* play = Connected();
  // The session itself opens and only the player fails. Unlike a refused session, which keeps the
  // connection, this takes everything down, connection and provider name included.
  InjectFailure("IDirectPlay4::CreatePlayer", DPERR_CANTCREATEPLAYER);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { play->Open2(true, "Game", "Ann"); }), "Game cannot be opened");
  EXPECT_FALSE(play->Opened());
  EXPECT_EQ(play->DirectPlay(), nullptr);
  EXPECT_EQ(play->ProviderName(), "");
  EXPECT_EQ(play->Players()->Count(), 0);
  EXPECT_EQ(play->LocalPlayer(), nullptr);
  EXPECT_EQ(Log(play).Lines, std::vector<std::string>{}) << "never opened, so never closed";
}

TEST_F(QKPlayTest, ALongPlayerNameIsCutAndReportedAsCut) {
  const std::string longName(1500, 'n');
  TQKPlay* ann = Hosting(longName);
  // The component reports the 1024 characters that were used, not the 1500 asked for, so both
  // sides show the same name.
  EXPECT_EQ(ann->LocalPlayer()->Name(), std::string(1024, 'n')) << "the name DirectPlay got";
  TQKPlay* bob = Joining("Bob");
  EXPECT_EQ(bob->Players()->Players(1)->Name(), std::string(1024, 'n'));
}

TEST_F(QKPlayTest, CloseEmptiesEverythingAndMayBeRepeated) {
  TQKPlay* ann = Hosting("Ann");
  // Async and the session list are set up first, so that Close has more to clear than the session.
  ann->SetAsync(true);
  ann->Sessions();
  ann->Close();
  // The second call finds nothing open and must raise no second event, which the count of "close"
  // lines checks below.
  ann->Close();
  EXPECT_EQ(ann->ProviderName(), "");
  EXPECT_EQ(ann->SessionName(), "");
  EXPECT_EQ(ann->DirectPlay(), nullptr);
  EXPECT_EQ(ann->Players()->Count(), 0);
  EXPECT_EQ(ann->LocalPlayer(), nullptr);
  EXPECT_FALSE(ann->Opened());
  EXPECT_FALSE(ann->AsyncSupported());
  EXPECT_TRUE(ann->Async()) << "a setting, not a state";
  EXPECT_EQ(Log(ann).Count("close"), 1u);
  EXPECT_EQ(MessageOf<EQKPlayError>([&] { ann->Sessions(); }), "TQKPlay component is not connected now.");
  // A receive thread that was still running could have a synchronised call waiting here; nothing
  // is queued.
  EXPECT_FALSE(PumpQueued()) << "no receive thread left";
  EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 0);
}

TEST_F(QKPlayTest, AnOnCloseHandlerThatOpensAgainKeepsTheNewSession) {
  TQKPlay* ann = Hosting("Ann");
  Log(ann).OnClose = [&] {
    Log(ann).OnClose = nullptr;
    ann->SetProviderName(kInProcessProviderName);
    ann->Open2(true, "Second", "Ann");
  };
  // The handler opens the new session while Close is still running. Whatever Close does after the
  // event must leave that session alone, so its own clearing has to be done before the handler is
  // called.
  ann->Close();
  EXPECT_TRUE(ann->Opened());
  EXPECT_EQ(ann->SessionName(), "Second");
  EXPECT_NE(ann->DirectPlay(), nullptr);
  EXPECT_EQ(ann->Players()->Count(), 1);
  // A joiner shows that the new session really receives: his announcement can reach the log only
  // if its receive thread is at work.
  TQKPlay* bob = Joining("Bob", "Second");
  EXPECT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));
  EXPECT_EQ(bob->Players()->Count(), 2);
}

TEST_F(QKPlayTest, AnOnOpenHandlerThatClosesEndsTheOpening) {
  TQKPlay* ann = Connected();
  // Takes the log off this event, so no "open" line is expected below; the close is still logged.
  ann->OnOpen = nullptr;
  struct TCloser {
    TQKPlay* Play;
    void Close(TObject*) { Play->Close(); }
  } closer{ann};
  ann->OnOpen = Method<&TCloser::Close>(&closer);
  // Returns normally although the component is closed by then. After the event the opening has to
  // look again whether its session still exists before it adds the local player.
  ann->Open2(true, "Game", "Ann");
  EXPECT_FALSE(ann->Opened());
  EXPECT_EQ(ann->LocalPlayer(), nullptr);
  EXPECT_EQ(Log(ann).Lines, std::vector<std::string>{"close"}) << "no player added after the close";
  EXPECT_FALSE(PumpQueued());
}

// A local player made again in an open session replaces the old one on the
// same connection: the old one goes (the peers see it leave), the session
// stays open.
TEST_F(QKPlayTest, ALocalPlayerMadeAgainReplacesTheOldOneOnTheSameConnection) {
  TQKPlay* ann = Hosting("Ann");
  // Made by hand because the step under test is reachable only in this class, so the log,
  // identifier and connection are set up here too.
  TStepPlay* bob = New<TStepPlay>(ann->Owner());
  TPlayLog bobLog(bob);
  bob->SetGUID(kTestApplication);
  bob->SetProviderName(kInProcessProviderName);
  bob->Open2(false, "Game", "Bob");
  // Kept only to compare: the same pointer afterwards means the connection was neither closed nor
  // made anew.
  IDirectPlay4A* connection = bob->DirectPlay();
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));

  // Calls the step directly in an open session. The old player is closed with its events first,
  // then the new one is opened, so the log shows "close" between two openings while the connection
  // stays.
  bob->CreateLocalPlayer("Bob2");
  EXPECT_EQ(bob->DirectPlay(), connection);
  EXPECT_EQ(bob->ProviderName(), kInProcessProviderName);
  EXPECT_EQ(bob->SessionName(), "Game");
  EXPECT_TRUE(bob->Opened());
  // The list is built again from nothing: Bob2 first and then Ann, with no trace of the old Bob.
  ASSERT_EQ(bob->Players()->Count(), 2);
  EXPECT_EQ(bob->LocalPlayer()->Name(), "Bob2");
  EXPECT_EQ(bob->Players()->Players(1)->Name(), "Ann");
  EXPECT_EQ(bobLog.Lines, (std::vector<std::string>{"open", "add Bob local", "close", "open", "add Bob2 local"}));
  EXPECT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob2 remote"); }));
  EXPECT_TRUE(PumpUntil([&] { return Log(ann).Has("delete Bob"); }));
  // Freed while its log is still alive. Left to its owner, the component would outlive bobLog and
  // could raise events into it.
  Free(bob);
}

// Opening through a lobby

TEST_F(QKPlayTest, OpenTakesTheSessionALobbyLaunchedTheProgramWith) {
  DPSESSIONDESC2 session{};
  session.dwSize = sizeof session;
  QKPlayStringToGUID(kTestApplication, session.guidApplication);
  session.lpszSessionNameA = const_cast<char*>("Lobby game");
  DPNAME name{sizeof(DPNAME), 0, const_cast<char*>("Lobbied"), nullptr};
  // The in-process provider's address: its service-provider element alone.
  const DPCOMPOUNDADDRESSELEMENT element{DPAID_ServiceProvider, sizeof(GUID), const_cast<GUID*>(&DPSPGUID_INPROCESS)};
  std::vector<std::uint8_t> address;
  {
    // The scope lets both lobby interfaces go before the component opens its own.
    TComPtr<IDirectPlayLobbyA> lobby1;
    ASSERT_EQ(QKDirectPlayLobbyCreate(lobby1), DP_OK);
    TComPtr<IDirectPlayLobby2A> lobby;
    ASSERT_EQ(lobby1.Query(IID_IDirectPlayLobby2A, lobby), S_OK);
    // The first call only learns how long the address is, so its result is not checked; the second
    // one builds it.
    DWORD size = 0;
    lobby->CreateCompoundAddress(&element, 1, nullptr, &size);
    address.resize(size);
    ASSERT_EQ(lobby->CreateCompoundAddress(&element, 1, address.data(), &size), DP_OK);
  }
  // The connection settings ask for the session to be created, not joined, which is why the
  // component is its host afterwards.
  DPLCONNECTION settings{sizeof settings, DPLCONNECTION_CREATESESSION, &session, &name, DPSPGUID_INPROCESS,
                         address.data(),  DWORD(address.size())};
  Hooks->SetLobbyLaunch(&settings);

  TQKPlay* play = NewPlay();
  // Set before Open, because the limit goes into the description the session is created with.
  play->SetMaxPlayers(4);
  play->Open();
  EXPECT_TRUE(play->Opened());
  EXPECT_TRUE(play->IsHost());
  EXPECT_EQ(play->SessionName(), "Lobby game");
  EXPECT_EQ(play->LocalPlayer()->Name(), "Lobbied");
  EXPECT_TRUE(play->AsyncSupported()) << "the lobby's connection is asked for its capabilities";
  // This way in gives the component a connection without a provider chosen by name, so the name
  // stays empty although a session is open.
  EXPECT_EQ(play->ProviderName(), "");

  // The session was made with the component's flags and player limit.
  DWORD size = 0;
  play->DirectPlay()->GetSessionDesc(nullptr, &size);
  std::vector<std::uint64_t> buffer((size + 7) / 8);
  ASSERT_EQ(play->DirectPlay()->GetSessionDesc(buffer.data(), &size), DP_OK);
  const auto* made = reinterpret_cast<const DPSESSIONDESC2*>(buffer.data());
  // Comparing the masked value with the mask requires all three bits, 0x2000, 0x40 and 0x4, and
  // lets other flags be set as well.
  EXPECT_EQ(made->dwFlags & 0x2044u, 0x2044u);
  EXPECT_EQ(made->dwMaxPlayers, 4u);
  EXPECT_EQ(Log(play).Lines, (std::vector<std::string>{"open", "add Lobbied local"}));

  // A failed connect falls through to the wizard, of which there is none.
  play->Close();
  // Open tries the lobby first. When that fails no error about the lobby is shown; the attempt
  // goes on and ends in EAbort, as a cancelled one does.
  InjectFailure("IDirectPlayLobby2::Connect", DPERR_GENERIC);
  EXPECT_THROW(play->Open(), EAbort);
  EXPECT_FALSE(play->Opened());
}

// Opening through the wizard

struct TWizardScript {
  bool Open = true;  // opens a session on the object it hands back
  bool UseSpy = false;
  std::string Session = "Wizard game";
  // Runs on the spy before the session is opened, so what it sets up is in place when the
  // component lists the players.
  std::function<void(TDirectPlaySpy*)> AfterMade;
  TDirectPlaySpy* Spy = nullptr;  // the spy the object went through
  int Calls = 0;
};
// The hook is a plain function and cannot capture anything, so it reaches the script of the
// running test through this pointer. It is valid only between SetUp and TearDown.
TWizardScript* Script = nullptr;

// Stands in for the wizard: makes a connection, may wrap it in a spy, opens a session on it and
// fills in the result. False means cancelled.
bool ScriptedWizard(TCustomQKPlay* play, TQKPlayWizardResult& result) {
  ++Script->Calls;
  TComPtr<IDirectPlay> made;
  EXPECT_EQ(QKDirectPlayCreate(DPSPGUID_INPROCESS, made, nullptr), DP_OK);
  TComPtr<IDirectPlay4A> connection;
  EXPECT_EQ(made.Query(IID_IDirectPlay4A, connection), S_OK);
  if (Script->UseSpy) {
    Script->Spy = new TDirectPlaySpy(connection);
    connection = TComPtr<IDirectPlay4A>(Script->Spy);
    // The spy starts with one reference of its own and the smart pointer added another. Dropping
    // the first leaves the connection as the owner, so Script->Spy is a borrowed pointer, good
    // only while the component keeps the object.
    Script->Spy->Release();
    if (Script->AfterMade) Script->AfterMade(Script->Spy);
  }
  // Handed over before the cancel below, so the component gets an object even when the result is
  // false and has to release it then too.
  result.DirectPlay = connection;
  if (!Script->Open) return false;
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  // The session is made with at most 1024 characters, while the result further down carries the
  // uncut text. A local string is used because the description takes a pointer to changeable text,
  // which must last through the Open call.
  std::string name = Script->Session.substr(0, 1024);
  desc.lpszSessionNameA = name.data();
  QKPlayStringToGUID(play->GUID(), desc.guidApplication);
  EXPECT_EQ(connection->Open(&desc, DPOPEN_CREATE), DP_OK);
  result.PlayerName = "Wizard player";
  result.ProviderName = kInProcessProviderName;
  result.SessionName = Script->Session;
  return true;
}

class QKPlayWizardTest : public QKPlayTest {
protected:
  void SetUp() override {
    QKPlayTest::SetUp();
    // Set before the hook, which reads the script as soon as it is called.
    Script = &FScript;
    QKPlayWizardHook = ScriptedWizard;
  }
  void TearDown() override {
    // The hook goes before the script it reads, and both go before the base fixture takes its
    // components down.
    QKPlayWizardHook = nullptr;
    Script = nullptr;
    QKPlayTest::TearDown();
  }
  TWizardScript FScript;
};

TEST_F(QKPlayWizardTest, WithoutAWizardOpenEndsSilently) {
  QKPlayWizardHook = nullptr;
  TQKPlay* play = NewPlay();
  EXPECT_THROW(play->Open(), EAbort);
  EXPECT_FALSE(play->Opened());
  EXPECT_EQ(play->DirectPlay(), nullptr);
}

TEST_F(QKPlayWizardTest, OpenTakesOverTheSessionTheWizardOpened) {
  // Longer than the limit by 76 characters, so the name in the wizard's result differs from the
  // one the session got.
  FScript.Session = std::string(1100, 's');
  TQKPlay* play = NewPlay();
  play->Open();
  EXPECT_EQ(FScript.Calls, 1);
  EXPECT_TRUE(play->Opened());
  EXPECT_TRUE(play->IsHost());
  EXPECT_EQ(play->ProviderName(), kInProcessProviderName);
  EXPECT_EQ(play->SessionName(), std::string(1024, 's')) << "the name the session was made with";
  EXPECT_EQ(play->LocalPlayer()->Name(), "Wizard player");
  EXPECT_TRUE(play->AsyncSupported());

  // With Async asked for, SendMessage sends asynchronously and hears how it ended.
  TQKPlay* bob = Connected();
  // Joining by the name the component reports works only if that name was cut in the same way as
  // the session's own.
  bob->Open2(false, play->SessionName(), "Bob");
  play->SetAsync(true);
  const std::vector<std::uint8_t> bytes = MessageOfType(1);
  play->SendMessage(bob->LocalPlayer()->ID(), bytes.data(), 8);
  EXPECT_TRUE(PumpUntil([&] { return Log(bob).Has("message Wizard player 1 8"); }));
  EXPECT_TRUE(PumpUntil([&] {
    return std::any_of(Log(play).Lines.begin(), Log(play).Lines.end(),
                       [](const std::string& line) { return line.starts_with("complete ") && line.ends_with(" crOk"); });
  }));
}

TEST_F(QKPlayWizardTest, ACancelledWizardLeavesNothingOpen) {
  // The wizard still makes its connection and passes it on, so this tests the release of an object
  // without a session.
  FScript.Open = false;  // cancelled after it made its object
  TQKPlay* play = NewPlay();
  EXPECT_THROW(play->Open(), EAbort);
  EXPECT_EQ(FScript.Calls, 1);
  EXPECT_FALSE(play->Opened());
  EXPECT_EQ(play->DirectPlay(), nullptr);
  EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 0) << "the wizard's object was let go";
}

// A peer that joins between the local player's creation and the listing of
// the others is listed and announced: it is added once, and as the listing
// found it. Groups are no players, whether listed or announced.
TEST_F(QKPlayWizardTest, APlayerListedAndAnnouncedIsAddedOnce) {
  FScript.UseSpy = true;
  TQKPlay* bob = Connected();
  FScript.AfterMade = [&](TDirectPlaySpy* spy) {
    spy->Listed.push_back({0x7777, DPPLAYERTYPE_GROUP, "Listed group"});
    // Bob joins at the moment the component lists the others, when its local player already
    // exists. He is therefore found by the listing and also announced by a message that waits in
    // the queue. He has to be connected beforehand, as only the joining happens here.
    spy->BeforeEnumPlayers = [bob] { bob->Open2(false, "Wizard game", "Bob"); };
  };
  TQKPlay* play = NewPlay();
  play->Open();
  TDirectPlaySpy* spy = FScript.Spy;
  // The flags ask for remote players alone, leaving out groups and the component's own player, who
  // is in the list already.
  EXPECT_EQ(spy->EnumPlayersFlags, DPENUMPLAYERS_REMOTE) << "players only";
  ASSERT_EQ(play->Players()->Count(), 2);
  EXPECT_EQ(play->Players()->Players(1)->Name(), "Bob");
  // The spy lists a group regardless of the flags, so the component must also look at the type of
  // each entry it is given.
  EXPECT_EQ(play->Players()->IndexOf(0x7777), -1);

  DPMSG_CREATEPLAYERORGROUP group{};
  group.dwType = DPSYS_CREATEPLAYERORGROUP;
  group.dwPlayerType = DPPLAYERTYPE_GROUP;
  group.dpId = 0x8888;
  spy->InjectRecord(group);
  DPMSG_DESTROYPLAYERORGROUP groupGone{};
  groupGone.dwType = DPSYS_DESTROYPLAYERORGROUP;
  groupGone.dwPlayerType = DPPLAYERTYPE_GROUP;
  // Uses Bob's ID on purpose: a handler that looked only at the ID and not at the type would
  // remove him from the list.
  groupGone.dpId = bob->LocalPlayer()->ID();  // a group's message, whatever its ID, is no player's
  spy->InjectRecord(groupGone);
  const std::vector<std::uint8_t> marker = MessageOfType(9);
  // The fence: it is queued behind Bob's announcement and both group records, so once it is logged
  // they have been dealt with.
  bob->SendMessage(play->LocalPlayer()->ID(), marker.data(), std::int32_t(marker.size()));
  ASSERT_TRUE(PumpUntil([&] { return Log(play).Has("message Bob 9 8"); }));  // behind Bob's announcement
  EXPECT_EQ(play->Players()->Count(), 2);
  EXPECT_EQ(play->Players()->IndexOf(0x8888), -1);
  // Bob has no "add" line: the listing enters those present without an event, and his later
  // announcement is dropped because his ID is already known.
  EXPECT_EQ(Log(play).Lines, (std::vector<std::string>{"open", "add Wizard player local", "message Bob 9 8"}));
  EXPECT_EQ(play->Players()->Count(), 2);
}

// Messages the in-process provider never sends: from a player nobody
// announced, another local player's send completions, a group that goes.
TEST_F(QKPlayWizardTest, MessagesTheComponentDoesNotKnowAreShownOrIgnored) {
  FScript.UseSpy = true;
  TQKPlay* play = NewPlay();
  play->Open();
  TDirectPlaySpy* spy = FScript.Spy;
  const DPID self = play->LocalPlayer()->ID();

  DPMSG_SENDCOMPLETE others{};
  others.dwType = DPSYS_SENDCOMPLETE;
  // Any ID other than the component's own will do. The completion must leave no line, so 41 does
  // not appear in the log below.
  others.idFrom = self + 1;
  others.dwMsgID = 41;
  spy->InjectRecord(others);
  // Copied to keep the record type; only the sender, the message ID and the result differ. It is
  // logged as "complete 42 crGeneric".
  DPMSG_SENDCOMPLETE own = others;
  own.idFrom = self;
  own.dwMsgID = 42;
  own.hr = DPERR_GENERIC;
  spy->InjectRecord(own);
  // No player with this ID was listed or announced, so looking up the sender raises, and the text
  // is shown instead of a message event.
  spy->Inject(0x5555, MessageOfType(1));
  // Queued behind the failing message, so it is not looked at until the next message wakes the
  // loop.
  spy->Inject(DPID_SYSMSG, std::vector<std::uint8_t>{3, 0, 0});  // shorter than a type: skipped
  ASSERT_TRUE(PumpUntil([&] { return !Shown.empty(); }));
  EXPECT_EQ(Shown, std::vector<std::string>{"The player of specified ID is not found"});
  EXPECT_EQ(Log(play).Lines, (std::vector<std::string>{"open", "add Wizard player local", "complete 42 crGeneric"}));
  // The failure costs only the message that caused it: the session, the local player and the list
  // stay as they were.
  EXPECT_EQ(play->LocalPlayer()->ID(), self);
  EXPECT_EQ(play->Players()->Count(), 1);

  // What was queued behind the failure is drained at the next wake-up.
  spy->Inject(self, MessageOfType(2));
  ASSERT_TRUE(PumpUntil([&] { return Log(play).Has("message Wizard player 2 8"); }));
  // Still one: the record of three bytes was passed over on the way to this message without
  // raising anything.
  EXPECT_EQ(Shown.size(), 1u);
}

}  // namespace
