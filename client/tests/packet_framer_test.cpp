// The receive framing: what arrives in pieces comes out whole, once, in order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/packet_framer.h"
#include "foundation/client_protocol.h"

namespace quillan::client {
namespace {

using TResult = TPacketFramer::TResult;

// The announced length is Xml's byte count without the header itself: a ten-byte document is
// announced as hex A.
std::string Frame(const std::string& Xml) { return foundation::FormatPacketHeader(Xml.size()) + Xml; }

struct TOutcome {
  std::vector<std::string> Packets;
  TResult End = TResult::rNeedMore;
};

// Feeds Bytes in pieces of Step bytes and collects what comes out.
TOutcome Feed(const std::string& Bytes, std::size_t Step) {
  TPacketFramer framer;
  TOutcome out;
  for (std::size_t at = 0; at < Bytes.size(); at += Step) {
    framer.Append(Bytes.data() + at, std::min(Step, Bytes.size() - at));
    // One Append can complete several packets, so Next is called until it returns something other
    // than rPacket; that last result becomes End.
    for (;;) {
      std::string_view packet;
      const TResult r = framer.Next(packet);
      if (r == TResult::rPacket) {
        // Copied into a string, because the framer is local to Feed and the outcome outlives it.
        out.Packets.emplace_back(packet);
        continue;
      }
      out.End = r;
      break;
    }
    // Both results end the run: the remaining pieces are not fed, and packets taken before the
    // failure stay in the outcome.
    if (out.End == TResult::rBadHeader || out.End == TResult::rTooLarge) break;
  }
  return out;
}

TEST(PacketFramer, Framings) {
  const std::string a = R"(<packet type="c" quill="A" table=""/>)";
  const std::string b = R"(<packet type="quills"><quill name="x" fname="XML File"/></packet>)";
  // Step 4096 is longer than any case's bytes, so those arrive in one piece, while 5 cuts the
  // ten-byte header in two. The packet ahead of 0000G000 must still come out before rBadHeader.
  // 04000001 is one byte over the cap of 0x04000000.
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::size_t Step;
    std::vector<std::string> Packets;
    TResult End;
  } cases[] = {
      {"two packets in one read", Frame(a) + Frame(b), 4096, {a, b}, TResult::rNeedMore},
      {"byte by byte", Frame(a) + Frame(b), 1, {a, b}, TResult::rNeedMore},
      {"header split over two reads", Frame(a), 5, {a}, TResult::rNeedMore},
      {"lower-case digits", "0000000a\r\n<p a='1'/>", 4096, {"<p a='1'/>"}, TResult::rNeedMore},
      {"bytes after the digits unchecked", "0000000AXY<p a='1'/>", 4096, {"<p a='1'/>"}, TResult::rNeedMore},
      {"zero length passed over", "00000000\r\n" + Frame(a), 3, {a}, TResult::rNeedMore},
      {"non-hex header", Frame(a) + "0000G000\r\n" + a, 4096, {a}, TResult::rBadHeader},
      {"blank in header", " 0000010\r\n" + a, 4096, {}, TResult::rBadHeader},
      {"over the cap", "04000001\r\n", 4096, {}, TResult::rTooLarge},
      {"highest bit set", "FFFFFFFF\r\n", 4096, {}, TResult::rTooLarge},
      {"unfinished document held back", Frame(a).substr(0, 20), 4096, {}, TResult::rNeedMore},
  };
  for (const TCase& c : cases) {
    const TOutcome out = Feed(c.Bytes, c.Step);
    EXPECT_EQ(out.Packets, c.Packets) << c.Name;
    EXPECT_EQ(out.End, c.End) << c.Name;
  }
}

TEST(PacketFramer, ExactlyAtTheCapIsAccepted) {
  TPacketFramer framer;
  // Only the header is fed, so rNeedMore means that the announced 0x04000000 (67,108,864) bytes
  // were accepted without being present.
  framer.Append("04000000\r\n", 10);
  std::string_view packet;
  EXPECT_EQ(framer.Next(packet), TResult::rNeedMore);
  EXPECT_EQ(framer.AnnouncedSize(), foundation::kMaxPacketSize);
}

// A steady flow of pushes read in chunks that never end on a message boundary: the
// buffer holds one read and one unfinished message, however long the flow runs.
TEST(PacketFramer, SteadyFlowKeepsTheBufferSmall) {
  const std::string one = Frame(R"(<packet type="c" quill="Scores" table=""/>)");
  std::string flow;
  while (flow.size() < 4 * 1024 * 1024) flow += one;
  TPacketFramer framer;
  std::size_t packets = 0, largest = 0;
  for (std::size_t at = 0; at < flow.size(); at += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, flow.size() - at);
    // Writes straight into the framer's buffer, Reserve first and then Commit with the same n,
    // where the other tests use Append.
    std::memcpy(framer.Reserve(n), flow.data() + at, n);
    framer.Commit(n);
    std::string_view packet;
    while (framer.Next(packet) == TResult::rPacket) ++packets;
    largest = std::max(largest, framer.Capacity());
  }
  // The flow consists of whole copies of one message, so the division is exact and a lost or
  // doubled packet changes the count.
  EXPECT_EQ(packets, flow.size() / one.size());
  EXPECT_LE(largest, 4096u);
}

}  // namespace
}  // namespace quillan::client
