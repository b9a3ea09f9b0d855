// The TCP/IP provider between real processes: peer programs
// (dplay_net_peer) on loopback, each test on a port of its own; peers that
// vanish are killed with SIGKILL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/PeerProcess.h"

namespace {

// A peer program; its "player <id>" line names its player.
class TPeer : public qk_testing::TPeerProcess {
public:
  explicit TPeer(std::vector<std::string> args) : TPeerProcess(QK_DPLAY_NET_PEER, std::move(args)) {}
  unsigned long Player() {
    const std::string line = WaitLine("player ");
    return line.empty() ? 0 : std::stoul(line.substr(7));
  }
};

class DPlayTCPIPProcesses : public ::testing::Test {
protected:
  std::string FPort = std::to_string(qk_testing::FreePort());

  // The host, then each joiner once the one before it is in: join order is start order.
  std::vector<std::unique_ptr<TPeer>> Start(std::size_t count, std::vector<std::string> options) {
    std::vector<std::unique_ptr<TPeer>> peers;
    options.insert(options.begin(), {"--peers", std::to_string(count)});
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> args{i == 0 ? "create" : "join", FPort};
      args.insert(args.end(), options.begin(), options.end());
      peers.push_back(std::make_unique<TPeer>(args));
      EXPECT_NE(peers.back()->Player(), 0u) << "peer " << i << " has no player";
    }
    return peers;
  }
};

TEST_F(DPlayTCPIPProcesses, TwoProcessesExchangeTenThousandGuaranteedMessages) {
  auto peers = Start(2, {"--messages", "10000"});
  for (auto& p : peers) EXPECT_EQ(p->WaitLine("done"), "done received=10000 errors=0");
  for (auto& p : peers) EXPECT_TRUE(p->Finish());
}

TEST_F(DPlayTCPIPProcesses, EightProcessesAndPeersThatVanish) {
  constexpr std::size_t kCount = 8;
  auto peers = Start(kCount, {"--migrate", "--messages", "200"});
  std::vector<unsigned long> ids;
  for (auto& p : peers) ids.push_back(p->Player());
  for (auto& p : peers) EXPECT_EQ(p->WaitLine("done"), "done received=" + std::to_string(200 * (kCount - 1)) + " errors=0");

  // A joiner vanishes: every other process sees its player destroyed.
  peers.back()->Kill();
  for (std::size_t i = 0; i + 1 < kCount; ++i)
    EXPECT_NE(peers[i]->WaitLine("destroyed " + std::to_string(ids.back())), "") << "peer " << i;

  // The host vanishes: the first joiner hosts, the others stay.
  peers[0]->Kill();
  EXPECT_EQ(peers[1]->WaitLine("host"), "host");
  for (std::size_t i = 1; i + 1 < kCount; ++i) {
    EXPECT_NE(peers[i]->WaitLine("destroyed " + std::to_string(ids[0])), "") << "peer " << i;
    EXPECT_FALSE(peers[i]->Saw("lost")) << "peer " << i;
    if (i > 1) {
      EXPECT_FALSE(peers[i]->Saw("host")) << "peer " << i;
    }
  }
  // The others rejoined the new host: one more leaving is seen by all of them.
  EXPECT_TRUE(peers[2]->Finish());
  for (std::size_t i = 1; i + 1 < kCount; ++i) {
    if (i != 2) {
      EXPECT_NE(peers[i]->WaitLine("destroyed " + std::to_string(ids[2])), "") << "peer " << i;
    }
  }
}

TEST_F(DPlayTCPIPProcesses, HostThatVanishesWithoutMigrationLosesTheSession) {
  auto peers = Start(3, {});
  peers[0]->Kill();
  for (std::size_t i = 1; i < peers.size(); ++i) EXPECT_EQ(peers[i]->WaitLine("lost"), "lost") << "peer " << i;
  for (std::size_t i = 1; i < peers.size(); ++i) EXPECT_TRUE(peers[i]->Finish());
}

}  // namespace
