// The Genius message rules of both variants, the line reader and the shot chart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "plugins/GeniusKit/genius_tables.h"
#include "plugins/GeniusKit/genius_text.h"
#include "plugins/GeniusKit/line_reader.h"

// Nothing a feed sends makes a line's handling throw; running out of memory does. Counting
// allocations down, one of them fails.
namespace {
// A value of k lets k allocations pass and fails the next one. With 2, the counter goes 2, 1, 0
// and the third allocation throws; it then stands at -1, so just one allocation fails until it is
// set again.
std::atomic<long> gAllocationsBeforeFailure{-1};  // < 0: none fails
std::atomic<long> gAllocations{0};
}  // namespace

// Replaces the global operator new for the whole test program, so allocations made inside the
// standard library's containers and strings are counted and can fail too.
void* operator new(std::size_t Size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (gAllocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
      gAllocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0)
    throw std::bad_alloc();
  // malloc may return null for a size of zero, which would look like exhausted memory; asking for
  // one byte avoids that.
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
// Blocks come from malloc, so the plain and the sized delete must both give them back with free.
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }

namespace quillan::plugins::genius {
namespace {

std::string Cell(const TGeniusTables& T, std::string_view Table, std::string_view C, std::string_view R) {
  std::string v;
  return T.Lookup(Table, C, R, true, false, v) ? v : "<none>";
}

// The first team carries the home flag and the second has none, so they land in hometeam and
// awayteam. Player "4" wears shirt "11"; the jersey checks below depend on these two differing.
const char* kTeams =
    R"({"type":"teams","teams":[{"teamNumber":1,"detail":{"isHomeCompetitor":true,"teamId":7,"teamName":"Home"},)"
    R"("players":[{"pno":"4","shirtNumber":"11"}]},{"teamNumber":2,"detail":{"teamName":"Away"}}]})";

TEST(GeniusTables, OneTableOfLinesForBothVariants) {
  struct TCase {
    const char* Line;
    const char* LiveChanged;
    const char* ArenaChanged;
    const char* LiveLog;   // first log line, "" for none
    const char* ArenaLog;
  };
  const TCase cases[] = {
      {R"({"type":"connection","status":"READY"})", "connection", "connection", "connection Table data updated.",
       "connection Table data updated."},
      {R"({"type":"action","actionType":"freethrow"})", "action", "action", "action Table data updated.",
       "action Table data updated."},
      {R"({"type":"action","actionType":"2pt","actionNumber":1})", "action,shotchart", "action,shotchart",
       "action Table data updated.", "action Table data updated."},
      {kTeams, "teams,hometeam,awayteam", "teams,hometeam,awayteam", "teams Table data updated.",
       "teams Table data updated."},
      {R"({"message":{"error":"bad key"}})", "", "", "bad key", "Invalid GeniusSports Data received. Discarding."},
      {R"({"other":1})", "", "", "Invalid GeniusSports Data received. Discarding.",
       "Invalid GeniusSports Data received. Discarding."},
      {"not json\r\n", "", "", "GenerateTableFromData > Error parsing JSON Data.",
       "WndMethod > UseTables: Error parsing JSON Data."},
      {"{\"type\":\"box\",\"a\":\"1\"}\r\n", "box", "box", "box Table data updated.", "box Table data updated."},
  };
  for (const TCase& c : cases) {
    // Fresh tables for each line keep the cases independent: a shot chart written in one case
    // cannot change which tables the next one reports.
    TGeniusTables live(LiveVariant()), arena(InArenaVariant());
    const TGeniusOutcome l = live.HandleLine(c.Line);
    const TGeniusOutcome a = arena.HandleLine(c.Line);
    EXPECT_EQ(l.Changed, c.LiveChanged) << c.Line;
    EXPECT_EQ(a.Changed, c.ArenaChanged) << c.Line;
    // The assertion ends the test before Log[0] is read from an empty list.
    ASSERT_FALSE(l.Log.empty()) << c.Line;
    ASSERT_FALSE(a.Log.empty()) << c.Line;
    EXPECT_EQ(l.Log[0].Text, c.LiveLog) << c.Line;
    EXPECT_EQ(a.Log[0].Text, c.ArenaLog) << c.Line;
  }
}

TEST(GeniusTables, ConnectionStatusOnlyLiveAndTeamsSplit) {
  TGeniusTables live(LiveVariant()), arena(InArenaVariant());
  EXPECT_TRUE(live.HandleLine(R"({"type":"connection","status":"READY"})").StatusChanged);
  EXPECT_EQ(live.FConnectionStatus, "READY");
  // The in-arena variant reports no status change, yet it still stores the message, as the lookup
  // in its connection table shows.
  EXPECT_FALSE(arena.HandleLine(R"({"type":"connection","status":"READY"})").StatusChanged);
  EXPECT_EQ(Cell(arena, "connection", "", "status"), "READY");

  arena.HandleLine(kTeams);
  EXPECT_EQ(Cell(arena, "hometeam", "detail", "teamName"), "Home");
  EXPECT_EQ(Cell(arena, "awayteam", "detail", "teamName"), "Away");
  EXPECT_EQ(arena.FHomeTeam.FTeamNumber, 1);
  EXPECT_EQ(arena.FHomeTeam.FID, 7);
  EXPECT_EQ(arena.FHomeTeam.GetPlayerJerseyNumber("4"), "11");
  // Both without the flag: the second replaces the first in awayteam.
  arena.HandleLine(R"({"type":"teams","teams":[{"teamNumber":5},{"teamNumber":6}]})");
  EXPECT_EQ(Cell(arena, "awayteam", "", "teamNumber"), "6");
}

// Element indexes start at 1, so "list<2>" is "b". Index 3 lies past the two elements: without
// Wrap the lookup fails, with Wrap it comes round to "a". Wrap does not help when the name differs
// in case under MatchCase, or when the table does not exist.
TEST(GeniusTables, LookupsCaseWrapAndBrackets) {
  TGeniusTables t(InArenaVariant());
  t.HandleLine(R"({"type":"action","list":[{"v":"a"},{"v":"b"}]})");
  std::string v;
  EXPECT_TRUE(t.Lookup("ACTION", "", "type", false, false, v));
  EXPECT_EQ(v, "action");
  EXPECT_FALSE(t.Lookup("ACTION", "", "type", true, true, v));
  EXPECT_TRUE(t.Lookup("action", "list<2>", "v", true, false, v));
  EXPECT_EQ(v, "b");
  EXPECT_FALSE(t.Lookup("action", "list<3>", "v", true, false, v));
  EXPECT_TRUE(t.Lookup("action", "list<3>", "v", true, true, v));
  EXPECT_EQ(v, "a");
  EXPECT_FALSE(t.Lookup("nothing", "", "type", false, true, v));
}

// Builds one action as JSON text. The coordinates are unquoted numbers, and 1.5 shows up in the
// chart as "1.50"; success is quoted, because the chart compares it as text.
std::string Shot(int N, int Team, const char* Type, int Period, const char* PNO, const char* Success) {
  return "{\"actionNumber\":" + std::to_string(N) + ",\"teamNumber\":" + std::to_string(Team) + ",\"actionType\":\"" +
         Type + "\",\"period\":" + std::to_string(Period) + ",\"pno\":\"" + PNO + "\",\"success\":\"" + Success +
         "\",\"x\":1.5,\"y\":2}";
}

TEST(GeniusTables, ShotChartTable) {
  TGeniusTables t(InArenaVariant());
  t.HandleLine(kTeams);
  // Three home shots, one made; an unknown player; one in period 3; a free throw ignored.
  t.HandleLine("{\"type\":\"playbyplay\",\"actions\":[" + Shot(1, 1, "2pt", 1, "4", "1") + "," +
               Shot(2, 1, "3pt", 2, "9", "0") + "," + Shot(3, 1, "2pt", 3, "4", "0") + "," +
               Shot(4, 1, "freethrow", 1, "4", "1") + "]}");
  // Shots 1, 2 and 3 count, with only the first made: 1 / 3 gives 33.3%. Player "9" is not in the
  // team, so shot 2 leaves an empty jersey between two commas and the lists stay aligned.
  const std::string all = "home\\overall\\allshots";
  EXPECT_EQ(Cell(t, "shotchart", all, "X"), "1.50,1.50,1.50,");
  EXPECT_EQ(Cell(t, "shotchart", all, "Jersey"), "11,,11,");
  EXPECT_EQ(Cell(t, "shotchart", all, "Period"), "1,2,3,");
  EXPECT_EQ(Cell(t, "shotchart", all, "shots"), "3");
  EXPECT_EQ(Cell(t, "shotchart", all, "percentage"), "33.3%");
  // Only shot 2 falls in period 2. Period 1 has no three-pointer, so its percentage comes from the
  // rule for zero shots.
  EXPECT_EQ(Cell(t, "shotchart", "home\\periods\\period<2>\\allshots", "shots"), "1");
  EXPECT_EQ(Cell(t, "shotchart", "home\\periods\\period<1>\\threepoints", "percentage"), "0.0%");
  // The away team has no shots, but its groups are still written, with empty lists and zero
  // counts.
  EXPECT_EQ(Cell(t, "shotchart", "away\\overall\\allshots", "X"), "");
  EXPECT_EQ(Cell(t, "shotchart", "away\\overall\\allshots", "shots"), "0");
  // The second play-by-play does not rebuild it; a 3pt action does.
  EXPECT_EQ(t.HandleLine("{\"type\":\"playbyplay\",\"actions\":[" + Shot(5, 1, "2pt", 1, "4", "1") + "]}").Changed,
            "playbyplay");
  // Shot 5 is among the actions by now, but the chart still shows the earlier three. The "3pt"
  // action below makes it catch up: the four are shots 1, 2, 3 and 5, since that action itself
  // names no team.
  EXPECT_EQ(Cell(t, "shotchart", all, "shots"), "3");
  EXPECT_EQ(t.HandleLine(R"({"type":"action","actionType":"3pt"})").Changed, "action,shotchart");
  EXPECT_EQ(Cell(t, "shotchart", all, "shots"), "4");
}

// Whichever allocation fails while a line is handled, the line's handling ends there (or
// copes), nothing escapes, and the next line is handled whole. Past the parse, the failure is
// logged as an error line: the live stream's names the step, the in-arena one gives the
// message alone.
TEST(GeniusTables, AFailedLineLogsItsException) {
  const std::string line = kTeams;
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "in-arena");
    const TGeniusVariant& variant = live ? LiveVariant() : InArenaVariant();
    long total = 0;
    {
      // A first run with no failure set counts the allocations made while the line is handled. The
      // tables are built before the count starts, so their own construction is left out.
      TGeniusTables t(variant);
      const long before = gAllocations.load();
      t.HandleLine(line);
      total = gAllocations.load() - before;
    }
    const std::string exceptionLine = std::string(live ? "GenerateTableFromData: " : "") + std::bad_alloc().what();
    int exceptions = 0;
    // Each round makes a different allocation fail, from the first to the last one counted. The
    // tables are new every time, so the handling starts from the same state as in the measured
    // run.
    for (long k = 0; k < total; ++k) {
      TGeniusTables t(variant);
      gAllocationsBeforeFailure.store(k);
      const TGeniusOutcome out = t.HandleLine(line);
      // Switched off at once, because a round may end with the counter still running, and the
      // checks and the second HandleLine below allocate as well.
      gAllocationsBeforeFailure.store(-1);
      for (const TGeniusLogLine& l : out.Log) {
        if (l.Kind != TGeniusLogKind::glError) continue;
        // An allocation that fails during the parse may be reported as a line that is not JSON, so
        // that text is accepted too. Any other error text fails the test.
        if (l.Text == exceptionLine) ++exceptions;
        else EXPECT_EQ(l.Text, variant.ParseErrorText) << k;
      }
      // The same object must take the line again and report all three tables, so nothing left by
      // the broken run may get in the way.
      EXPECT_EQ(t.HandleLine(line).Changed, "teams,hometeam,awayteam") << k;
    }
    // Without this check the test would pass even if no failure ever reached the log as an
    // exception.
    EXPECT_GT(exceptions, 0);
  }
}

TEST(GeniusText, PercentageAndBoolean) {
  EXPECT_EQ(ShotPercentage(0, 0), "0.0%");
  EXPECT_EQ(ShotPercentage(1, 3), "33.3%");
  // 1 / 16 is 6.25%, exact in binary, so it tests the half: 62.5 tenths become 63. Rounding halves
  // to even would give 6.2%.
  EXPECT_EQ(ShotPercentage(1, 16), "6.3%");
  EXPECT_EQ(ShotPercentage(2, 2), "100.0%");
  EXPECT_TRUE(FeedBool("true"));
  EXPECT_TRUE(FeedBool("1"));
  EXPECT_FALSE(FeedBool("false"));
  EXPECT_FALSE(FeedBool(""));
}

TEST(GeniusLineReader, CutsAsBytesArrive) {
  struct TCase {
    std::vector<std::string> Chunks;
    std::vector<std::string> Lines;
  };
  // The second case splits a line inside its CR LF; the "d" after it stays held and is not
  // expected among the lines. The third shows that an LF alone is a line too.
  const TCase cases[] = {
      {{"a\nb\n"}, {"a\n", "b\n"}},
      {{"ab", "c\r", "\nd"}, {"abc\r\n"}},
      {{"x", "y", "\n", "\n"}, {"xy\n", "\n"}},
      {{"bad\n{\"t\":1}\n"}, {"bad\n", "{\"t\":1}\n"}},
  };
  for (const TCase& c : cases) {
    TLineReader r;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.Chunks) r.Append(chunk, [&](std::string_view L) { lines.emplace_back(L); });
    EXPECT_EQ(lines, c.Lines);
  }
  // With a limit of 8, "1234" is held, and "56789" brings the held size to 9, so all nine bytes
  // go. The next line then arrives without any of them in front.
  TLineReader small(8);
  std::vector<std::string> lines;
  const auto sink = [&](std::string_view L) { lines.emplace_back(L); };
  EXPECT_FALSE(small.Append("1234", sink));
  EXPECT_TRUE(small.Append("56789", sink));  // over the limit: dropped
  EXPECT_EQ(small.HeldSize(), 0u);
  EXPECT_FALSE(small.Append("ok\n", sink));
  EXPECT_EQ(lines, std::vector<std::string>{"ok\n"});
}

}  // namespace
}  // namespace quillan::plugins::genius
