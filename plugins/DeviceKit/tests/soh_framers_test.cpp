// The SOH framers: frames and their bounds, stray bytes, overflow and the gap rule, each
// stream fed whole and byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/DeviceKit/soh_framers.h"

namespace quillan::plugins::device {
namespace {

struct TSink final : IFrameSink {
  std::vector<std::string> Frames;
  std::vector<std::pair<TFrameDrop, std::string>> Drops;
  std::string Stray;
  void FrameReceived(std::string_view Frame) override { Frames.emplace_back(Frame); }
  void StrayByte(std::uint8_t Byte) override { Stray += static_cast<char>(Byte); }
  void FrameDropped(TFrameDrop Reason, std::string_view Held) override { Drops.emplace_back(Reason, std::string(Held)); }
};

template <class TFramer>
TSink FeedBoth(TFramer& Framer, const std::string& Stream, bool ByteByByte) {
  TSink sink;
  if (!ByteByByte) Framer.Feed(Stream, sink);
  for (std::size_t i = 0; ByteByByte && i < Stream.size(); ++i) Framer.Feed(Stream.substr(i, 1), sink);
  return sink;
}

TEST(SohStxEtxFramer, FramesCarryTheByteBeforeStxAndTheCheckByte) {
  for (const bool bytes : {false, true}) {
    TSohStxEtxFramer framer(16);
    const std::string stream = std::string("xx\x01" "A\x02" "0text\x03" "C") + "\x01\x02" "0t\x03" "D" +
                               "\x01" "B0\x03" "E" + "\x01" "A\x02" + std::string(20, 'z') + "\x01" "A\x02" "0q\x03";
    const TSink sink = FeedBoth(framer, stream, bytes);
    ASSERT_EQ(sink.Frames.size(), 2u);
    EXPECT_EQ(sink.Frames[0], "A\x02" "0text\x03" "C");
    EXPECT_EQ(sink.Frames[1], std::string("\0\x02" "0t\x03" "D", 6));  // STX first: the byte before is 0
    ASSERT_EQ(sink.Drops.size(), 1u);  // the frame of 20 blanks outgrew 16 bytes
    EXPECT_EQ(sink.Drops[0].first, TFrameDrop::fdOverflow);
    EXPECT_TRUE(framer.AwaitingCheck());  // the last frame waits for its check byte
  }
}

TEST(SohFramer, LengthFramesSkipNoiseAndDropAfterAGap) {
  platform::TFakeTickClock clock;
  TSohFramerOptions options;
  options.GapMs = 2000;
  TSohFramer framer(options, clock);
  for (const bool bytes : {false, true}) {
    framer.Reset();
    const TSink sink = FeedBoth(framer, std::string("ab\x01\x05xyz\x01\x01"), bytes);
    ASSERT_EQ(sink.Frames.size(), 2u);
    EXPECT_EQ(sink.Frames[0], "\x01\x05xyz");
    EXPECT_EQ(sink.Frames[1], "\x01\x01");  // too short a length: its reader judges it
    EXPECT_EQ(sink.Stray, "ab");
  }
  TSink sink;
  framer.Feed("\x01\x09" "abc", sink);
  clock.Advance(2001);
  framer.Feed("\x01\x03z", sink);
  ASSERT_EQ(sink.Drops.size(), 1u);
  EXPECT_EQ(sink.Drops[0].first, TFrameDrop::fdGap);
  EXPECT_EQ(sink.Drops[0].second, "\x01\x09" "abc");
  ASSERT_EQ(sink.Frames.size(), 1u);
  EXPECT_EQ(sink.Frames[0], "\x01\x03z");
}

TEST(SohFramer, EndByteFramesNeedTheirMinimumAndOverflow) {
  TSohFramerOptions options;
  options.EndsBy = TSohFrameEnd::seEndByte;
  options.Capacity = 8;
  options.GapMs = 0;
  for (const bool bytes : {false, true}) {
    TSohFramer framer(options);
    const TSink sink = FeedBoth(framer, std::string("\x01\x06!0\x04" "\x01\x06!0x\x04" "\x01" "123456789\x04" "\x01" "abcd\x04"), bytes);
    ASSERT_EQ(sink.Frames.size(), 2u);  // four bytes before EOT give none
    EXPECT_EQ(sink.Frames[0], "\x01\x06!0x\x04");
    EXPECT_EQ(sink.Frames[1], "\x01" "abcd\x04");
    ASSERT_EQ(sink.Drops.size(), 1u);
    EXPECT_EQ(sink.Drops[0].first, TFrameDrop::fdOverflow);
    EXPECT_EQ(sink.Drops[0].second.size(), 8u);
    EXPECT_EQ(sink.Stray, "89\x04");  // after an overflow the rest waits for the next SOH
  }
}

}  // namespace
}  // namespace quillan::plugins::device
