#pragma once
// What the network play tests share: the headless host on the virtual clock,
// Forms and the play unit started, DPlayX.dll loaded by name with its
// in-process provider listed, several play components of one process that
// meet in its sessions, a log of each component's events, the application's
// exception display captured, and no DirectPlay object left alive at the end.
//
// The receive threads really run: PumpUntil runs the main thread's
// synchronised calls until a condition holds. Each message that reaches a
// component sets its receive event, so a condition that a message will make
// true always comes; a watchdog ends the process should one never come.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/directx/dplay/DPlayTestHooks.h"
#include "platform/host/Host.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "play/QKPlay.h"

inline constexpr const char* kTestApplication = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// Ends the process when a test runs longer than its limit: a receive thread
// whose wake-up never comes would otherwise hang the suite.
class TWatchdog {
public:
  explicit TWatchdog(std::chrono::seconds limit)
      : FThread([this, limit] {
          std::unique_lock lock(FLock);
          if (!FDone.wait_for(lock, limit, [this] { return FStopped; })) {
            std::fputs("network play test: a wait never ended\n", stderr);
            std::abort();
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(FLock);
      FStopped = true;
    }
    FDone.notify_all();
    FThread.join();
  }

private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FStopped = false;
  std::thread FThread;
};

// Everything a component tells its program, in order, one line each.
class TPlayLog {
public:
  explicit TPlayLog(TCustomQKPlay* play) : Play(play) {
    play->OnAddPlayer = Method<&TPlayLog::AddPlayer>(this);
    play->OnDeletePlayer = Method<&TPlayLog::DeletePlayer>(this);
    play->OnMessage = Method<&TPlayLog::Message>(this);
    play->OnOpen = Method<&TPlayLog::Opened>(this);
    play->OnClose = Method<&TPlayLog::Closed>(this);
    play->OnSessionLost = Method<&TPlayLog::SessionLost>(this);
    play->OnSendComplete = Method<&TPlayLog::SendComplete>(this);
  }

  void AddPlayer(TObject*, TQKPlayPlayer* player) {
    Lines.push_back("add " + player->Name() + (player->IsRemote() ? " remote" : " local"));
  }
  void DeletePlayer(TObject*, TQKPlayPlayer* player) {
    Lines.push_back("delete " + player->Name());
    if (Play->Players()->IndexOf(player->ID()) < 0) Lines.push_back("(already gone)");
  }
  void Message(TObject*, TQKPlayPlayer* from, const void* data, std::int32_t size) {
    Lines.push_back("message " + from->Name() + " " + std::to_string(QKPlayMessageType(data)) + " " +
                    std::to_string(size));
    if (OnMessage) OnMessage(from, data, size);
  }
  void Opened(TObject*) { Lines.push_back("open"); }
  void Closed(TObject*) {
    Lines.push_back("close");
    if (OnClose) OnClose();
  }
  void SessionLost(TObject*) { Lines.push_back("lost"); }
  void SendComplete(TObject*, std::int32_t messageID, TQKPlaySendCompleteResult result, std::int32_t) {
    Lines.push_back("complete " + std::to_string(messageID) + " " +
                    std::string(EnumInfo<TQKPlaySendCompleteResult>().NameOf(result)));
  }

  std::size_t Count(const std::string& line) const { return std::size_t(std::count(Lines.begin(), Lines.end(), line)); }
  bool Has(const std::string& line) const { return Count(line) > 0; }

  TCustomQKPlay* Play;
  std::vector<std::string> Lines;
  // Run inside the handlers, after the line is logged.
  std::function<void(TQKPlayPlayer*, const void*, std::int32_t)> OnMessage;
  std::function<void()> OnClose;
};

class PlayTest : public ::testing::Test {
protected:
  explicit PlayTest(std::chrono::seconds limit = std::chrono::seconds(60)) : FWatchdog(limit) {}

  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace(std::span<const TUnit* const>(Units));
    FLibrary = LoadLibraryA("DPlayX.dll");
    ASSERT_NE(FLibrary, nullptr);
    Hooks.emplace(FLibrary);
    ASSERT_TRUE(Hooks->Found());
    Hooks->EnableInProcess(TRUE);
    Application->SetOnException(Method<&PlayTest::ShowException>(this));
    FOwner = NewOwned<TComponent>(nullptr);
  }

  void TearDown() override {
    FOwner.reset();  // the components close their sessions
    FLogs.clear();
    while (CheckSynchronize()) {
    }
    if (Application) Application->SetOnException(nullptr);
    if (Hooks) {
      Hooks->SetLobbyLaunch(nullptr);
      Hooks->FailSends(DP_OK, 0);
      Hooks->EnableInProcess(FALSE);
    }
    ClearInjectedFailures();
    if (FLibrary) FreeLibrary(FLibrary);
    FUnits.reset();
    UseRealClock();
    EXPECT_EQ(TDPlayTestHooks::LiveObjects(), 0) << "DirectPlay objects left alive";
  }

  void ShowException(TObject*, const std::exception& error) {
    const auto* e = dynamic_cast<const Exception*>(&error);
    Shown.push_back(e ? e->Message : error.what());
  }

  // A component of the test's application identifier, with a log.
  TQKPlay* NewPlay() {
    TQKPlay* play = New<TQKPlay>(FOwner.get());
    play->SetGUID(kTestApplication);
    FLogs.push_back(std::make_unique<TPlayLog>(play));
    return play;
  }
  TPlayLog& Log(TCustomQKPlay* play) {
    for (auto& log : FLogs) {
      if (log->Play == play) return *log;
    }
    throw std::logic_error("no log");
  }
  TQKPlay* Connected() {
    TQKPlay* play = NewPlay();
    play->SetProviderName(kInProcessProviderName);
    return play;
  }
  TQKPlay* Hosting(const std::string& player, const std::string& session = "Game") {
    TQKPlay* play = Connected();
    play->Open2(true, session, player);
    return play;
  }
  TQKPlay* Joining(const std::string& player, const std::string& session = "Game") {
    TQKPlay* play = Connected();
    play->Open2(false, session, player);
    return play;
  }

  // Runs the main thread's synchronised calls until `done` holds; false when
  // it still does not after `rounds` calls.
  static bool PumpUntil(const std::function<bool()>& done, int rounds = 1000) {
    for (int i = 0; i < rounds; ++i) {
      if (done()) return true;
      CheckSynchronize(INFINITE);
    }
    return done();
  }
  // Runs whatever is queued now; true when anything ran.
  static bool PumpQueued() {
    bool ran = false;
    while (CheckSynchronize()) ran = true;
    return ran;
  }

  std::optional<TDPlayTestHooks> Hooks;
  std::vector<std::string> Shown;
  // The units SetUp starts; a fixture may add its own before.
  std::vector<const TUnit*> Units{&FormsUnit, &QKPlayUnit};

private:
  TWatchdog FWatchdog;
  std::optional<TUnitScope> FUnits;
  HMODULE FLibrary = nullptr;
  TOwned<TComponent> FOwner;
  std::vector<std::unique_ptr<TPlayLog>> FLogs;
};

// A message of the test protocol: its type and then filler up to `size` bytes.
inline std::vector<std::uint8_t> MessageOfType(std::uint32_t type, std::size_t size = 8) {
  std::vector<std::uint8_t> bytes(size < 4 ? 4 : size, 0xAB);
  for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = std::uint8_t(type >> (8 * i));
  bytes.resize(size);
  return bytes;
}
