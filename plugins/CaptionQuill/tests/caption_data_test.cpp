// The roll-up line buffer: byte streams to lines, fed whole and split at every byte; the
// shift delay on the fake clock; writer, timer and readers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/CaptionQuill/caption_data.h"

// The cases name only the fields that differ from a plain buffer.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quillan::plugins::caption {
namespace {

// One stream and the display it must leave. Changes counts placed words, including a blank dropped
// at a wrap; line feeds alone add nothing.
struct TStreamCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;  // newest first
  std::size_t Changes;
  int MaxLines = 3;
  int Width = 30;
  bool IgnoreCR = false;
  bool Custom = false;
  std::string Sequence;
};

// Two cases traced. "long word": "ab " is placed, the 40 letters and their blank make 41 and take
// a line of their own, and "cd " would make 44 there, so it wraps too: three changes. "custom
// empty": an empty sequence matches nothing, so "a#", "#" and "b " are three separate words.
std::vector<TStreamCase> Cases() {
  const std::string longWord(40, 'x');
  // Six more than the 1024 cap. The case's width of 2000 rules out wrapping, so the cap alone
  // decides what is placed.
  const std::string uncapped(1030, 'y');
  return {
      {"wrap", "aaaa bbbb cccc dddd eeee ffff gggg ", {"gggg ", "aaaa bbbb cccc dddd eeee ffff "}, 7},
      {"long word", "ab " + longWord + " cd ", {"cd ", longWord + " ", "ab "}, 3},
      {"lone blank at a full line", std::string(10, 'z') + "  ", {"", std::string(10, 'z') + " "}, 2, 3, 11},
      {"line feed", "one\ntwo.", {"two.", "one"}, 2},
      {"line feed without a word", "\n\n", {"", "", ""}, 0},
      {"CR and TAB ignored", "a\rb\tc ", {"abc "}, 1},
      {"LF ignored", "one\ntwo ", {"onetwo "}, 1, 3, 30, true},
      {"custom partial", "a#b ", {"a#b "}, 1, 3, 30, false, true, "##"},
      {"custom complete", "one##two ", {"two ", "one"}, 2, 3, 30, false, true, "##"},
      {"custom empty", "a##b ", {"a##b "}, 3, 3, 30, false, true, ""},
      {"custom broken then restarted", "x#y ", {"x#y "}, 1, 3, 30, false, true, "#!"},
      {"word cap", uncapped, {uncapped.substr(0, 1024)}, 1, 3, 2000},  // six bytes still pending
      {"scrolls past max lines", "1\n2\n3\n4 ", {"4 ", "3", "2"}, 4},
      {"max lines below one", "1\n2 ", {"2 "}, 2, 0},
  };
}

void Configure(TCaptionData& Data, const TStreamCase& Case) {
  TCaptionOptions options;
  options.IgnoreCarriageReturn = Case.IgnoreCR;
  options.CustomNewline = Case.Custom;
  options.CustomNewlineString = Case.Sequence;
  Data.SetOptions(options);
  Data.SetMaxLines(Case.MaxLines);
  Data.SetMaxLineLength(Case.Width);
}

void ExpectLines(const TCaptionData& Data, const TStreamCase& Case) {
  for (std::size_t i = 0; i < Case.Lines.size(); ++i) EXPECT_EQ(Data.GetLine(static_cast<int>(i)), Case.Lines[i]) << i;
  // One index past the expected lines must read as empty, which catches an extra line with text.
  EXPECT_EQ(Data.GetLine(static_cast<int>(Case.Lines.size())), "");
  EXPECT_EQ(Data.Changes(), Case.Changes);
}

// The result may not depend on how the bytes are divided: a pending word and a half-matched
// sequence must both survive between writes. Cutting "one##two " after four bytes, for instance,
// parts the two "#".
TEST(CaptionData, StreamsWholeAndSplitAtEveryByte) {
  for (const TStreamCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    {
      TCaptionData data;
      Configure(data, c);
      int fired = 0;
      data.SetOnChanged([&] { ++fired; });
      data.Write(c.Bytes);
      ExpectLines(data, c);
      EXPECT_EQ(fired, c.Changes > 0 ? 1 : 0);  // one report per write
    }
    // Short streams are cut at each position; longer ones step by 97, so the 1030-byte case takes
    // 11 cuts instead of 1029.
    for (std::size_t cut = 1; cut < c.Bytes.size(); cut += c.Bytes.size() > 64 ? 97 : 1) {
      TCaptionData data;
      Configure(data, c);
      data.Write(std::string_view(c.Bytes).substr(0, cut));
      data.Write(std::string_view(c.Bytes).substr(cut));
      ExpectLines(data, c);
    }
  }
}

TEST(CaptionData, ShiftDelayHidesTheNewLineUntilATickAfterIt) {
  platform::TFakeTickClock clock;
  TCaptionData data(clock);
  TCaptionOptions options;
  options.DelayAfterShift = 100;
  data.SetOptions(options);
  int fired = 0;
  data.SetOnChanged([&] { ++fired; });
  data.Write("first\nsecond ");
  EXPECT_EQ(data.GetLine(0), "");  // hidden although it holds text
  EXPECT_EQ(data.GetLine(1), "first");
  // The write has already reported once; from here only the ticks are counted.
  fired = 0;
  // Exactly 100 ms is not yet more than the delay, so this tick must change nothing; one further
  // millisecond ends it.
  clock.Advance(100);
  data.TimerTick();
  EXPECT_EQ(data.GetLine(0), "");
  EXPECT_EQ(fired, 0);
  clock.Advance(1);
  data.TimerTick();
  EXPECT_EQ(data.GetLine(0), "second ");
  EXPECT_EQ(fired, 1);
}

TEST(CaptionData, DataTimeoutPlacesThePendingWord) {
  TCaptionData data;
  data.Write("tail");
  // No delimiter has followed, so the word is still pending and invisible. Placing it empties it,
  // which is why the second DataTimeout returns false.
  EXPECT_EQ(data.GetLine(0), "");
  EXPECT_TRUE(data.DataTimeout());
  EXPECT_EQ(data.GetLine(0), "tail");
  EXPECT_FALSE(data.DataTimeout());
}

// Writer, timer and readers together (run under TSan).
TEST(CaptionData, WriterTimerAndReadersTogether) {
  TCaptionData data;
  TCaptionOptions options;
  // A short delay lets ticks keep ending shift delays while the other threads write and read.
  options.DelayAfterShift = 1;
  data.SetOptions(options);
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    while (!stop.load()) {
      data.TimerTick();
      data.DataTimeout();
      data.ShiftLines();
    }
  });
  std::thread reader([&] {
    std::size_t n = 0;
    while (!stop.load()) n += data.GetLine(0).size() + data.GetLine(2).size();
    EXPECT_GE(n, 0u);
  });
  for (int i = 0; i < 2000; ++i) data.Write("word word\nmore, words ");
  // Both threads use locals by reference, so they are stopped and joined before the last read and
  // before those locals end.
  stop.store(true);
  timer.join();
  reader.join();
  EXPECT_LE(data.GetLine(0).size(), 2000u);
}

}  // namespace
}  // namespace quillan::plugins::caption
