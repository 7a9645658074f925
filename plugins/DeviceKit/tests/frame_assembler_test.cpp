// The start/end framer over the families of device frames, its bound and its gap rule.
#include "plugins/DeviceKit/frame_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillan::plugins::device {
namespace {

// Feeds chunks to TStartEndFramer and compares the full list of what it reports. TRecordingSink
// turns each callback into one string, a kind and a colon followed by the bytes, so a single
// comparison checks the frames, the stray bytes, the drops and their order. The Frames helper runs
// a list of chunks through a fresh framer, while the gap test keeps its own framer on a fake clock
// to move time between feeds.
struct TRecordingSink final : IFrameSink {
  std::vector<std::string> Events;
  void FrameReceived(std::string_view Frame) override { Events.push_back("frame:" + std::string(Frame)); }
  void StrayByte(std::uint8_t Byte) override { Events.push_back("stray:" + std::string(1, static_cast<char>(Byte))); }
  void FrameDropped(TFrameDrop Reason, std::string_view Held) override {
    // Indexed by the enum's value, so the names must stay in the order of TFrameDrop.
    const char* names[] = {"restart", "overflow", "gap"};
    Events.push_back(std::string(names[static_cast<int>(Reason)]) + ":" + std::string(Held));
  }
};

std::vector<std::string> Frames(const TFramerOptions& Options, const std::vector<std::string>& Chunks) {
  // One framer takes all the chunks, so a frame may begin in one and end in another.
  TStartEndFramer framer(Options);
  TRecordingSink sink;
  for (const auto& c : Chunks) framer.Feed(c, sink);
  return sink.Events;
}

TEST(StartEndFramer, FamiliesOfFrames) {
  // The defaults start at 0x02, end at CR and leave the end byte out of the frame handed out.
  TFramerOptions crFrames;  // STX..CR
  TFramerOptions etxCounted;
  etxCounted.End = 0x03;
  etxCounted.EndInFrame = true;
  TFramerOptions etxNot = etxCounted;
  etxNot.EndInFrame = false;
  TFramerOptions synEtb;
  synEtb.Start = 0x16;
  synEtb.End = 0x17;
  struct TCase {
    const char* Name;
    TFramerOptions Options;
    std::vector<std::string> Chunks;
    // The literals are split after \x02 because a hex escape would take a following a, b, c or d
    // as another digit.
    std::vector<std::string> Events;
  } cases[] = {
      {"cr", crFrames, {"x\x02" "ab\r\x02" "c", "d\r"}, {"stray:x", "frame:\x02" "ab", "frame:\x02" "cd"}},
      {"restart", crFrames, {"\x02" "ab\x02" "cd\r"}, {"restart:\x02" "ab", "frame:\x02" "cd"}},
      {"zeros", crFrames, {std::string("\x02\0a\0\r", 5)}, {std::string("frame:\x02\0a\0", 10)}},
      {"etx counted", etxCounted, {"\x02" "ab\x03"}, {"frame:\x02" "ab\x03"}},
      {"etx not counted", etxNot, {"\x02" "ab", "\x03"}, {"frame:\x02" "ab"}},
      {"syn etb", synEtb, {"\x16" "1\x17\r"}, {"frame:\x16" "1", "stray:\r"}},
      {"one byte chunks", crFrames, {"\x02", "a", "\r"}, {"frame:\x02" "a"}},
      {"long frames", crFrames, {"\x02" + std::string(40, 'a') + "\x02" + std::string(50, 'b') + "\r\x02" + std::string(70, 'c') + "\r"},
       {"restart:\x02" + std::string(40, 'a'), "frame:\x02" + std::string(50, 'b'), "frame:\x02" + std::string(70, 'c')}},
  };
  // The case name is printed on failure, as the frames hold control bytes that are hard to read.
  for (const auto& k : cases) EXPECT_EQ(Frames(k.Options, k.Chunks), k.Events) << k.Name;
}

TEST(StartEndFramer, OverflowDropsOnceAndResumesAtTheNextStart) {
  TFramerOptions small;
  // The end byte needs its place although it is not handed out: 0x02 and abcd fill five, CR is the
  // sixth.
  small.Capacity = 6;  // five bytes and the end byte
  EXPECT_EQ(Frames(small, {"\x02" "abcd\r"}), std::vector<std::string>{"frame:\x02" "abcd"});
  // The e does not fit, so the five held bytes are dropped. The rest up to the next 0x02,
  // including the CR and zz, gives no events, not even stray ones.
  EXPECT_EQ(Frames(small, {"\x02" "abcdefgh", "ijk\r", "zz\x02" "ok\r"}),
            (std::vector<std::string>{"overflow:\x02" "abcd", "frame:\x02" "ok"}));
  // A start byte right after the bound opens the next frame.
  EXPECT_EQ(Frames(small, {"\x02" "abcdef\x02" "x\r"}), (std::vector<std::string>{"overflow:\x02" "abcd", "frame:\x02" "x"}));
}

TEST(StartEndFramer, GapDropsAFrameLeftOpen) {
  platform::TFakeTickClock clock;
  TFramerOptions options;
  options.GapMs = 2000;
  TStartEndFramer framer(options, clock);
  TRecordingSink sink;
  framer.Feed("\x02" "ab", sink);
  // Exactly the limit is still allowed, so c joins the open frame.
  clock.Advance(2000);
  framer.Feed("c", sink);
  // One millisecond over the limit, counted from the last feed: the held abc is dropped, and d and
  // CR then lie outside a frame.
  clock.Advance(2001);
  framer.Feed("d\r", sink);
  // A silence while no frame is open drops nothing.
  clock.Advance(5000);
  framer.Feed("\x02" "e\r", sink);
  EXPECT_EQ(sink.Events, (std::vector<std::string>{"gap:\x02" "abc", "stray:d", "stray:\r", "frame:\x02" "e"}));
}

}  // namespace
}  // namespace quillan::plugins::device
