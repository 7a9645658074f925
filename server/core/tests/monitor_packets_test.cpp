/*
 * Checks the wire format of the monitor link and the client that reads and writes it. A frame
 * holds little-endian fields: the length of what follows, the XML length and the block count, then
 * the XML and the blocks, each with its own length in front. The first tests build frames in
 * memory and read the fields back with Int32At; the link tests exchange frames with a fake service
 * over loopback. Packets are handed to OnPacket on a reader thread, so what the handlers collect
 * is guarded by a mutex and polled by the test.
 */
#include "server/core/monitor_packets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "fake_monitor_service.h"

namespace quillan::server::xmlclient {
namespace {

// Writes each value as four bytes, lowest first, whatever the byte order of the host: 0x01020304
// becomes 04 03 02 01.
std::string Words(std::initializer_list<uint32_t> Values) {
  std::string bytes;
  for (uint32_t v : Values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return bytes;
}

// The caller must make sure that four bytes exist from that position. The cast to unsigned char
// matters: a plain char of 0x80 or more could be negative, and its sign would fill the higher
// bytes.
int32_t Int32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

constexpr uint32_t A = 0xAAAAAAAA, B = 0x0B0B0B0B, C = 0x0C0C0C0C;

// Coding works on 4-byte words. A control byte with the high bit set repeats the next word, one
// with it clear announces literal words, and the low seven bits hold the count minus one. So 82
// stands for three equal words and 01 for two literals. One byte can count to 128, hence 130 equal
// words become FF (128) and 81 (2). Bytes left over after the last whole word are dropped.
TEST(MonitorRLE, CodesRunsAndLiterals) {
  const struct {
    std::string Input;
    std::string Coded;
  } cases[] = {
      {Words({A, A, A, B, C}), "\x82" + Words({A}) + "\x01" + Words({B, C})},
      {Words({A, B, A}), std::string("\x01", 1) + Words({A, B}) + std::string("\x00", 1) + Words({A})},
      {Words({A}) + "xy", std::string("\x00", 1) + Words({A})},  // 6 bytes: the first word only
      {"abc", ""},
      {std::string(130 * 4, '\x07'), "\xFF" + Words({0x07070707}) + "\x81" + Words({0x07070707})},
  };
  for (const auto& c : cases) {
    const std::string coded = RLEEncode(c.Input.data(), static_cast<uint32_t>(c.Input.size()));
    EXPECT_EQ(coded, c.Coded);
    std::vector<uint32_t> words;
    ASSERT_TRUE(RLEDecode(coded, words));
    EXPECT_EQ(words.size(), c.Input.size() / 4);
    // The data pointer of an empty vector may be null, which memcmp must not be given even for a
    // length of 0.
    if (!words.empty()) {
      EXPECT_EQ(std::memcmp(words.data(), c.Input.data(), words.size() * 4), 0);
    }
  }
  // A literal run longer than 128 words is split; so is input of many distinct words.
  std::string many;
  // All 300 words differ, so they are coded as literals and need three control bytes, for 128, 128
  // and 44 words.
  for (uint32_t i = 0; i < 300; ++i) many += Words({i});
  std::vector<uint32_t> back;
  ASSERT_TRUE(RLEDecode(RLEEncode(many.data(), static_cast<uint32_t>(many.size())), back));
  ASSERT_EQ(back.size(), 300u);
  EXPECT_EQ(back[299], 299u);
  // Cut-off input must be refused: here a run has one byte of its four-byte word, and in the next
  // line two literals are announced but one follows.
  EXPECT_FALSE(RLEDecode("\x85\x01", back));
  EXPECT_FALSE(RLEDecode(std::string("\x01", 1) + Words({A}), back));
}

TEST(MonitorFrame, StatusPacketWithoutBlocks) {
  std::unique_ptr<TXMLPacket> packet(MakePacket("status", ""));
  packet->Data().WriteElement("voAppStatus", "2");
  const std::string frame = BuildFrame(*packet);
  const int32_t xmlLength = Int32At(frame, 4);
  // The first field does not count itself. It covers the XML and the 8 bytes of the other two
  // header fields, so the XML starts at offset 12.
  EXPECT_EQ(Int32At(frame, 0), xmlLength + 8);
  EXPECT_EQ(Int32At(frame, 8), 0);
  const std::string xml = frame.substr(12);
  EXPECT_EQ(xml.size(), static_cast<size_t>(xmlLength));
  EXPECT_EQ(xml.rfind("<packet type=\"status\">", 0), 0u) << xml;
  EXPECT_NE(xml.find("<voAppStatus>2</voAppStatus>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
}

// Ordinary blocks travel inside the frame, while for a streaming block the frame ends with its
// length and the bytes come later. The walk with pos goes over 4 + 4 bytes for "DATA", then 4 + 5
// for the coded run, then the 8-byte streaming length.
TEST(MonitorFrame, BlocksFromTheirPositionAndStreamingLengths) {
  std::unique_ptr<TXMLPacket> packet(MakePacket("image", "1"));
  EXPECT_TRUE(packet->Success());
  // The stream is read from position 4, so "skip" is left out and the block holds the four bytes
  // "DATA".
  packet->AddStream(std::make_unique<std::stringstream>("skipDATA"), 4);
  packet->AddBufferRLE(Words({A, A}).data(), 8);
  std::stringstream streaming("0123456789");
  // The packet borrows this stream: it is a local object, and a second packet below is given the
  // same one.
  packet->AddStreamingStream(&streaming);
  const std::string frame = BuildFrame(*packet);
  const int32_t xmlLength = Int32At(frame, 4);
  const std::string xml = frame.substr(12, static_cast<size_t>(xmlLength));
  EXPECT_NE(xml.find("sc=\"1\""), std::string::npos) << xml;
  size_t pos = 12 + static_cast<size_t>(xmlLength);
  // The field counts the two ordinary blocks. The streaming one is announced by the sc attribute
  // in the XML instead.
  EXPECT_EQ(Int32At(frame, 8), 2);
  EXPECT_EQ(Int32At(frame, pos), 4);
  EXPECT_EQ(frame.substr(pos + 4, 4), "DATA");
  pos += 8;
  EXPECT_EQ(Int32At(frame, pos), 5);
  EXPECT_EQ(frame.substr(pos + 4, 5), "\x81" + Words({A}));
  pos += 9;
  EXPECT_EQ(Int32At(frame, pos), 10);  // 8-byte length of the streaming block
  EXPECT_EQ(Int32At(frame, pos + 4), 0);
  EXPECT_EQ(frame.size(), pos + 8);
  EXPECT_EQ(Int32At(frame, 0), static_cast<int32_t>(frame.size() - 4));
  EXPECT_EQ(packet->Stream(0).tellg(), 4);  // positions are left as they were

  std::unique_ptr<TXMLPacket> onlyStreaming(MakePacket("s", ""));
  onlyStreaming->AddStreamingStream(&streaming);
  // With streaming blocks alone the count field is -1, not 0.
  EXPECT_EQ(Int32At(BuildFrame(*onlyStreaming), 8), -1);
}

class MonitorLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMonitorLog([this](std::string_view Msg) {
      std::lock_guard lock(FLock);
      FLog.emplace_back(Msg);
    });
    // Each packet is noted as type/subtype/number of blocks, for example "a/x/0". The handler is
    // set before ConnectTo, so no packet can arrive without it.
    FClient.OnPacket = [this](TXMLClient*, TXMLPacket* Packet, TXMLPacket*&) {
      std::lock_guard lock(FLock);
      FReceived.push_back(Packet->PacketType() + "/" + Packet->PacketSubType() + "/" +
                          std::to_string(Packet->StreamCount()));
    };
    ASSERT_TRUE(FClient.ConnectTo("127.0.0.1", FService.Port()));
  }
  void TearDown() override { SetMonitorLog({}); }

  // Polls for about five seconds and then returns whatever has arrived, so a missing packet fails
  // the comparison instead of hanging the test. The lock is released before each sleep; otherwise
  // the handler could not add anything.
  std::vector<std::string> WaitReceived(size_t Count) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(FLock);
        if (FReceived.size() >= Count) return FReceived;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(FLock);
    return FReceived;
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(FLock);
    return FLog;
  }

  TFakeMonitorService FService;
  TXMLClient FClient;
  std::mutex FLock;
  std::vector<std::string> FReceived;
  std::vector<std::string> FLog;
};

TEST_F(MonitorLinkTest, FramesTogetherSplitAndInvalid) {
  const std::string one = FakeFrame("<packet type=\"a\" subtype=\"x\"/>");
  // An empty block still counts, which is why this packet is noted as "b//2".
  const std::string two = FakeFrame("<packet type=\"b\"/>", {"blk", ""});
  FService.SendRaw(one + two);  // two frames in one read
  ASSERT_EQ(WaitReceived(2).size(), 2u);
  const std::string three = FakeFrame("<packet type=\"c\"><v>1</v></packet>");
  // The cuts fall inside the first length field (3 bytes) and one byte into the XML (3 + 10 = 13,
  // with a 12-byte header). The pauses let the reader take the parts one by one, so it has to keep
  // an unfinished frame between reads.
  FService.SendRaw(three.substr(0, 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  FService.SendRaw(three.substr(3, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  FService.SendRaw(three.substr(13));
  ASSERT_EQ(WaitReceived(3).size(), 3u);
  std::string minus5;
  // Spells the length -5 as the bytes FB FF FF FF. The reader logs it, skips just these four bytes
  // and takes the next four as a new length, so the frame behind it is still received.
  for (uint32_t v = static_cast<uint32_t>(-5), i = 0; i < 4; ++i) minus5.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  FService.SendRaw(minus5 + FakeFrame("<packet type=\"d\"/>"));
  const auto received = WaitReceived(4);
  EXPECT_EQ(received, (std::vector<std::string>{"a/x/0", "b//2", "c//0", "d//0"}));
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Invalid socket size -5 message received."), log.end());
  EXPECT_TRUE(FClient.Connected());
}

// A length no monitor packet comes near is refused before anything is allocated for it.
TEST_F(MonitorLinkTest, OversizedAnnouncementClosesTheLink) {
  // Read lowest byte first, these four bytes are 2147483647, the largest value the signed length
  // field can hold.
  FService.SendRaw(std::string("\xFF\xFF\xFF\x7F", 4));
  for (int i = 0; i < 1000 && FClient.Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(FClient.Connected());
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Invalid socket size 2147483647 message received."), log.end());
}

// Blocks that claim more bytes than the frame holds drop that frame only.
TEST_F(MonitorLinkTest, InconsistentFrameIsDroppedAndReadingGoesOn) {
  const std::string xml = "<packet type=\"bad\"/>";
  std::string bad = FakeFrame(xml, {"abcd"});
  // This offset, past the 12 header bytes and the XML, is the low byte of the first block's
  // length. The frame's own length stays right, so the reader still knows where the next frame
  // begins.
  bad[12 + xml.size()] = '\x40';  // block length 64 in a frame that holds 4
  FService.SendRaw(bad + FakeFrame("<packet type=\"good\"/>"));
  EXPECT_EQ(WaitReceived(1), (std::vector<std::string>{"good//0"}));
}

std::string StreamingFrame(const std::string& Type, const std::string& Bytes) {
  const std::string xml = "<packet type=\"" + Type + "\" sc=\"1\"/>";
  std::string frame;
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) frame.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The total covers the two other header fields (8), the XML and the 8-byte block length, but not
  // Bytes, which follow outside the frame.
  put(xml.size() + 8 + 8, 4);
  put(xml.size(), 4);
  put(static_cast<uint32_t>(-1), 4);
  frame += xml;
  put(Bytes.size(), 8);
  return frame + Bytes;
}

// Streaming blocks follow their frame: the consumer reads them while the reader waits, and
// what it leaves unread is skipped, so the next frame is found where it starts.
TEST_F(MonitorLinkTest, StreamingBlocksAreReadOrSkipped) {
  std::string streamed;
  FClient.OnPacket = [&](TXMLClient* Client, TXMLPacket* Packet, TXMLPacket*&) {
    std::lock_guard lock(FLock);
    if (Packet->PacketType() == "read") {
      EXPECT_TRUE(Packet->HasStreamingStream());
      char buffer[4];
      // Ten bytes through a buffer of four take at least three reads. The limit of 100 keeps a
      // stalled stream from looping for ever, and the max below keeps a negative result from
      // turning into a huge append length.
      for (int i = 0; i < 100 && Client->StreamSize() > 0; ++i) {
        const int n = Client->ReadStream(buffer, sizeof buffer, 0);
        streamed.append(buffer, static_cast<size_t>(std::max(n, 0)));
      }
    }
    FReceived.push_back(Packet->PacketType());
  };
  FService.SendRaw(StreamingFrame("read", "0123456789") + StreamingFrame("skip", std::string(100000, 'z')) +
                   FakeFrame("<packet type=\"after\"/>"));
  EXPECT_EQ(WaitReceived(3), (std::vector<std::string>{"read", "skip", "after"}));
  std::lock_guard lock(FLock);
  EXPECT_EQ(streamed, "0123456789");
}

TEST_F(MonitorLinkTest, SendAndAwaitReply) {
  std::unique_ptr<TXMLPacket> reply;
  // Answers after the ping has arrived, so the reply cannot come before the sender waits for it.
  // The "other" packet goes first to show that the wait passes over types it was not asked for.
  std::thread answer([this] {
    FService.WaitFor([](const auto& p) { return !p.empty(); });
    FService.SendRaw(FakeFrame("<packet type=\"other\"/>") + FakeFrame("<packet type=\"pong\" subtype=\"1\"><n>7</n></packet>"));
  });
  TXMLPacket* ping = MakePacket("ping", "");
  ping->Data().WriteElement("n", "7");
  int32_t size = 0;
  EXPECT_TRUE(FClient.SendPacket(ping, &reply, 0, "pong", 5000, &size));
  answer.join();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->PacketType(), "pong");
  EXPECT_TRUE(reply->Success());
  reply->Data().SetRoot();
  EXPECT_EQ(reply->Data().TextByName("n").AsString(), "7");
  const auto sent = FService.Packets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Type, "ping");
  // The reported size is the value of the frame's length field: the XML plus 8, without the 4
  // bytes of the field itself.
  EXPECT_EQ(size, static_cast<int32_t>(sent[0].Xml.size() + 8));
  EXPECT_EQ(WaitReceived(1), (std::vector<std::string>{"other//0"}));  // not the awaited type

  // Without a reply within the time the send still counts as written.
  EXPECT_TRUE(FClient.SendPacket(MakePacket("ping", ""), &reply, 0, "none", 50));
  // The earlier "pong" was still held here, so this also shows that a wait without an answer
  // clears the old reply.
  EXPECT_EQ(reply, nullptr);
}

// The connected event against the link's reader: a handler that resets what it received
// loses nothing the service sent at once (its greeting), and a handler that sends and waits
// for the reply gets it.
TEST(MonitorLinkConnect, TheConnectedEventResetsBeforeAnythingArrivesAndMayAwaitAReply) {
  TFakeMonitorService service;
  service.SetServerInfo("<packet type=\"serverinfo\"><uid>u</uid></packet>");
  std::mutex lock;
  std::vector<std::string> received;
  TXMLClient client;
  client.OnPacket = [&](TXMLClient*, TXMLPacket* Packet, TXMLPacket*&) {
    std::lock_guard guard(lock);
    received.push_back(Packet->PacketType());
  };
  std::unique_ptr<TXMLPacket> reply;
  std::thread answer([&] {
    service.WaitFor([](const auto& p) { return !p.empty(); });
    service.SendRaw(FakeFrame("<packet type=\"pong\"/>"));
  });
  // Runs while the reader is held back, so the greeting stays undelivered until the list has been
  // cleared. The wait for "pong" needs the reader, so the hold has to give way as soon as the
  // handler waits for a reply.
  client.OnConnect = [&](TXMLClient* Self) {
    // Long enough for the greeting to arrive and, were the reader not held, be handed over.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard guard(lock);
      received.clear();  // a new link starts afresh
    }
    Self->SendPacket(MakePacket("ping", ""), &reply, 0, "pong", 5000);
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.ConnectTo("127.0.0.1", service.Port()));
  answer.join();
  // SendPacket would give up after 5 seconds, so finishing in under 4 shows that the reply ended
  // the wait and not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->PacketType(), "pong");
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard guard(lock);
      if (!received.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard guard(lock);
  EXPECT_EQ(received, std::vector<std::string>{"serverinfo"});
}

TEST(MonitorLinkNoPeer, SendOnDisconnectedClientFails) {
  TXMLClient client;
  EXPECT_FALSE(client.SendPacket(MakePacket("status", "")));
  TXMLPacket kept;
  // This packet lives on the stack, so the client must not delete it after the attempt to send.
  kept.SetFreeAfterSend(false);
  EXPECT_FALSE(client.SendPacket(&kept));
  EXPECT_EQ(kept.PacketType(), "");  // still ours, untouched
}

TEST(MonitorLinkNoPeer, SendQueueHolds250) {
  TXMLClient client;
  TSendThread queue(&client);  // never started: nothing leaves the queue
  for (int i = 0; i < TSendThread::kQueueLimit; ++i) EXPECT_TRUE(queue.AddPacket(MakePacket("p", "")));
  EXPECT_FALSE(queue.AddPacket(MakePacket("p", "")));
  EXPECT_EQ(queue.Queued(), 250);
  EXPECT_TRUE(client.SendPacketAsync(MakePacket("p", "")));  // discarded or failed, never an error
}

}  // namespace
}  // namespace quillan::server::xmlclient
