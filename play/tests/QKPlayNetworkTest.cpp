// The network play component in separate processes over TCP/IP on loopback
// (play_net_peer): sessions found and joined, players coming and going,
// messages in order, and what the others see when a process is killed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/PeerProcess.h"

namespace {

using qk_testing::TPeerProcess;

class QKPlayNetwork : public ::testing::Test {
protected:
  const std::string FPort = std::to_string(qk_testing::FreePort());

  // The host first, then each joiner once the one before it is in.
  std::vector<std::unique_ptr<TPeerProcess>> Start(const std::vector<std::string>& names, long messages) {
    std::vector<std::unique_ptr<TPeerProcess>> peers;
    for (std::size_t i = 0; i < names.size(); ++i) {
      peers.push_back(std::make_unique<TPeerProcess>(
          QK_PLAY_NET_PEER, std::vector<std::string>{i == 0 ? "host" : "join", FPort, names[i],
                                                     std::to_string(names.size()), std::to_string(messages)}));
      const std::string open = peers.back()->WaitLine("open ");
      EXPECT_EQ(open.rfind(i == 0 ? "open host=1" : "open host=0", 0), 0u) << names[i] << ": " << open;
    }
    return peers;
  }
};

TEST_F(QKPlayNetwork, TwoProcessesMeetAndExchangeMessagesInOrder) {
  auto peers = Start({"Ann", "Bob"}, 5000);
  EXPECT_NE(peers[0]->WaitLine("add Bob"), "");
  for (auto& peer : peers) {
    EXPECT_EQ(peer->WaitLine("done "), "done received=5000 errors=0") << peer->Transcript();
  }
  // Bob leaves politely: Ann sees him go at once.
  EXPECT_TRUE(peers[1]->Finish());
  EXPECT_NE(peers[0]->WaitLine("delete Bob"), "");
  EXPECT_TRUE(peers[0]->Finish());
}

TEST_F(QKPlayNetwork, AKilledPlayerGoesAndAKilledHostHandsTheSessionOn) {
  auto peers = Start({"Ann", "Bob", "Cid"}, 100);
  for (auto& peer : peers) EXPECT_EQ(peer->WaitLine("done "), "done received=200 errors=0") << peer->Transcript();
  peers[2]->Kill();
  EXPECT_NE(peers[0]->WaitLine("delete Cid"), "");
  EXPECT_NE(peers[1]->WaitLine("delete Cid"), "");
  peers[0]->Kill();
  EXPECT_NE(peers[1]->WaitLine("delete Ann"), "");
  EXPECT_NE(peers[1]->WaitLine("host"), "") << "Bob, the next to join, hosts now";
  EXPECT_FALSE(peers[1]->Saw("lost"));
  EXPECT_TRUE(peers[1]->Finish());
}

}  // namespace
