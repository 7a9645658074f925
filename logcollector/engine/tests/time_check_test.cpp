/*
 * Tests the time check at three depths: the 48-byte SNTP packet by itself, a query over UDP
 * against a peer process on loopback, and the engine's own use of the result. The peer script
 * takes a mode and a clock offset in seconds, so the expected time follows from the machine's own
 * clock.
 */
#include <gtest/gtest.h>

#include "logcollector/engine/collect_log.h"
#include "logcollector/engine/sntp_client.h"
#include "logcollector/engine/tests/peers.h"

namespace quillan::logcollector {
namespace {

using namespace testing;
using namespace std::chrono;

TEST(SNTPPacketTest, TimestampsRequestAndReplyChecks) {
  // The quarter second makes the fraction checkable: 0.25 of 2^32 is 0x40000000, the lower half of
  // the timestamp.
  const TSystemTime t = system_clock::from_time_t(1728396309) + milliseconds(250);
  const std::uint64_t ts = ToNTPTimestamp(t);
  EXPECT_EQ(ts >> 32, 1728396309ull + 2208988800ull);
  EXPECT_EQ(ts & 0xFFFFFFFFull, 0x40000000ull);
  EXPECT_EQ(duration_cast<milliseconds>(FromNTPTimestamp(ts) - t).count(), 0);
  // After the NTP era rolls over in 2036.
  const TSystemTime later = system_clock::from_time_t(2200000000);
  // 2200000000 + 2208988800 is 4408988800, which wraps in 32 bits to 114021504. Reading it back
  // must place that small number in the era after 2036, not in 1900.
  EXPECT_EQ(duration_cast<seconds>(FromNTPTimestamp(ToNTPTimestamp(later)) - later).count(), 0);

  const auto request = BuildSNTPRequest(ts);
  EXPECT_EQ(request[0], 0x23);  // version 4, client mode
  std::array<std::uint8_t, 48> reply{};
  reply[0] = 0x24;  // version 4, server mode
  reply[1] = 2;
  // A server returns the request's transmit time (bytes 40 to 47) as the originate time (bytes 24
  // to 31). This ties a reply to its request, so the check with ts + 1 fails.
  for (int i = 0; i < 8; ++i) reply[24 + i] = request[40 + i];
  for (int i = 0; i < 8; ++i) reply[32 + i] = reply[40 + i] = request[40 + i];
  EXPECT_TRUE(ParseSNTPReply(reply.data(), reply.size(), ts));
  EXPECT_FALSE(ParseSNTPReply(reply.data(), 47, ts));
  EXPECT_FALSE(ParseSNTPReply(reply.data(), reply.size(), ts + 1));
  auto broken = reply;
  // The version is still 4, but the mode is the client's, as if the request itself came back.
  broken[0] = 0x23;
  EXPECT_FALSE(ParseSNTPReply(broken.data(), broken.size(), ts));
  broken = reply;
  // Stratum 0 marks a server that gives no usable time.
  broken[1] = 0;
  EXPECT_FALSE(ParseSNTPReply(broken.data(), broken.size(), ts));
}

// Only the real answer counts; every other datagram is ignored until the time-out.
TEST(SNTPQueryTest, AnswersThatCountAndThoseThatDoNot) {
  const struct {
    const char* Mode;
    bool Accepted;
  } cases[] = {{"good", true},         {"noise-then-good", true}, {"wrong-originate", false},
               {"wrong-mode", false},  {"stratum-zero", false},   {"other-port", false},
               {"silence", false}};
  for (const auto& c : cases) {
    TPeer peer({kPython, PeerScript("sntp_peer.py"), c.Mode, "3600.5"});
    ASSERT_GT(peer.Port(), 0) << c.Mode;
    std::string error;
    // The ignored answers wait out a short time-out; the accepted ones get the usual one.
    const int timeout = c.Accepted ? kSNTPTimeoutMs : 400;
    // In noise-then-good the query has to read on past unusable datagrams within the same call.
    const auto time = QuerySNTPTime("127.0.0.1", static_cast<std::uint16_t>(peer.Port()), timeout, error);
    EXPECT_EQ(time.has_value(), c.Accepted) << c.Mode << ": " << error;
    if (time) {
      const auto offset = duration_cast<milliseconds>(*time - system_clock::now()).count();
      // One second either way leaves room for the exchange and for the clock read after it.
      EXPECT_NEAR(static_cast<double>(offset), 3600500.0, 1000.0) << c.Mode;
    }
  }
}

class TimeCheckTest : public ::testing::Test {
 protected:
  TCollectorFolders Folders;
  std::vector<std::string> Lines;
};

TEST_F(TimeCheckTest, EngineChecksOnStartAndOnANewHost) {
  // The peer is 3600.5 seconds behind, and the text checked below says 3600. The half second keeps
  // small delays from moving the result to another whole second.
  TPeer peer({kPython, PeerScript("sntp_peer.py"), "good", "-3600.5"});
  ASSERT_GT(peer.Port(), 0);
  Folders.Preset({{"ntp", "127.0.0.1"}});
  TCollectLogOptions options;
  options.NTPPort = static_cast<std::uint16_t>(peer.Port());
  TCollectLog engine([this](const std::string& m) { Lines.push_back(m); }, options);
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back().rfind("Retrieved actual time from NTP: ", 0), 0u) << Lines.back();
  const std::string& offset = engine.TimeOffsetStr();
  EXPECT_EQ(offset.rfind("Machine Time: ", 0), 0u) << offset;
  EXPECT_NE(offset.find("\r\nActual Time: "), std::string::npos);
  EXPECT_NE(offset.find("\r\nTimeOffset: 3600 seconds."), std::string::npos) << offset;

  // The same host again checks nothing; a host that does not answer keeps the last result.
  const std::size_t before = Lines.size();
  // An unchanged line count is how the test sees that no check ran.
  engine.SetNTPHost("127.0.0.1");
  EXPECT_EQ(Lines.size(), before);
  engine.SetNTPHost("");
  EXPECT_EQ(Lines.back(), "Failed connecting to NTP Server.");
  EXPECT_EQ(engine.NTPHost(), "");
  EXPECT_EQ(engine.TimeOffsetStr(), offset);
  engine.StoreSettingsOnDestroy = false;
}

}  // namespace
}  // namespace quillan::logcollector
