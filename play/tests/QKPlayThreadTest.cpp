// The receive thread's life over many sessions: open, messages, close from
// the program, from inside the loop with and without opening again, while
// deliveries wait for the main thread, and by a lost session. Run it in the
// ThreadSanitizer build too (QK_SANITIZE_THREAD):
//   ctest --test-dir build-tsan -R QKPlayThread

#include <gtest/gtest.h>

#include <string>

#include "play/QKPlay.h"
#include "play/tests/PlayFixture.h"

namespace {

class QKPlayThread : public PlayTest {
protected:
  QKPlayThread() : PlayTest(std::chrono::seconds(600)) {}
};

TEST_F(QKPlayThread, TwoHundredRoundsOfOpenMessagesAndClose) {
  TQKPlay* ann = NewPlay();
  TQKPlay* bob = NewPlay();
  constexpr int kRounds = 200;
  constexpr std::uint32_t kMessages = 6;
  int round = 0;
  std::vector<std::uint32_t> delivered;  // this round's types, as Ann got them
  Log(ann).OnMessage = [&](TQKPlayPlayer* from, const void* data, std::int32_t size) {
    EXPECT_EQ(from->Name(), "Bob");
    EXPECT_EQ(size, 8);
    const std::uint32_t type = QKPlayMessageType(data);
    delivered.push_back(type);
    if (type != 3) return;
    if (round % 4 == 1) {  // closes and opens a session of its own at once
      ann->Close();
      ann->SetProviderName(kInProcessProviderName);
      ann->Open2(true, "Again " + std::to_string(round), "Ann");
    } else if (round % 4 == 3) {  // closes only
      ann->Close();
    }
  };

  for (round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    delivered.clear();
    const std::string session = "Round " + std::to_string(round);
    ann->SetProviderName(kInProcessProviderName);
    ann->Open2(true, session, "Ann");
    bob->SetProviderName(kInProcessProviderName);
    bob->Open2(false, session, "Bob");
    const std::uint32_t annID = ann->LocalPlayer()->ID();
    for (std::uint32_t type = 1; type <= kMessages; ++type) {
      const std::vector<std::uint8_t> bytes = MessageOfType(type);
      bob->SendMessage(annID, bytes.data(), 8);
    }
    switch (round % 4) {
      case 0:  // everything arrives, then the program closes
        ASSERT_TRUE(PumpUntil([&] { return delivered.size() == kMessages; }));
        break;
      case 1:
      case 3:  // the handler closes at the third message
        ASSERT_TRUE(PumpUntil([&] { return delivered.size() >= 3; }));
        break;
      case 2:  // the program closes while deliveries wait for the main thread
        if (round % 8 == 2) CheckSynchronize(INFINITE);
        break;
    }
    if (round % 5 == 4) {  // the session is lost under both
      const GUID instance = [&] {
        DWORD size = 0;
        bob->DirectPlay()->GetSessionDesc(nullptr, &size);
        std::vector<std::uint64_t> buffer((size + 7) / 8);
        bob->DirectPlay()->GetSessionDesc(buffer.data(), &size);
        return reinterpret_cast<const DPSESSIONDESC2*>(buffer.data())->guidInstance;
      }();
      Hooks->LoseSession(&instance);
      ASSERT_TRUE(PumpUntil([&] { return !bob->Opened(); }));
    }
    const std::size_t seen = delivered.size();
    ann->Close();
    bob->Close();
    EXPECT_FALSE(ann->Opened());
    EXPECT_EQ(ann->Players()->Count(), 0);
    PumpQueued();
    EXPECT_EQ(delivered.size(), seen) << "nothing after the close";
    for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i + 1) << "in order, once each";
    if (round % 4 == 1 || round % 4 == 3) {
      EXPECT_EQ(delivered.size(), 3u) << "nothing after the handler's close";
    }
  }
  EXPECT_EQ(Shown, std::vector<std::string>{});
}

}  // namespace
