// The in-arena source object: lookups, batched reads, change reports, the clear of the setup
// dialog, the request line, and the connection monitor on the fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/tests/request_document.h"
#include "plugins/DeviceKit/tests/loopback_listener.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/GeniusSportsInArenaQuill/inarena_source.h"

namespace quillan::plugins::genius {
namespace {

// The source runs on a fake clock, so the tests decide when its timed checks fall due. Clock and
// Wrapper are declared before Source, so they are built first and destroyed after it; the source
// holds references to neither beyond their lifetime.
struct TFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TGeniusSportsInArenaSource> Source{
      new TGeniusSportsInArenaSource(Clock, [](std::int64_t) { return std::int64_t{0}; })};
  explicit TFixture(bool Wrap = false) {
    Source->Init(&Wrapper);
    plugins::testing::TSettingsSpec spec;
    // Port 1 on loopback: nothing answers, the monitor keeps trying.
    spec.Elements = {{"port", "1"}, {"ipAddress", "127.0.0.1"}, {"wrapIndices", Wrap ? "1" : "0"}};
    plugins::testing::LoadSettings(*Source, spec);
  }
  // Communication stops first, while the wrapper is still linked; the body runs before the members
  // are destroyed, so Clock and Wrapper still exist during both calls.
  ~TFixture() {
    Source->DeInitComm();
    Source->UnlinkWrapper();
  }
  // Compares whole log texts, not parts of them, and counts errors and plain entries alike.
  int Count(std::string_view Text) {
    int n = 0;
    for (const auto& l : Wrapper.Log()) n += l.Text == Text ? 1 : 0;
    return n;
  }
};

TEST(InArenaSource, BatchedReadsStopAtTheArrayAndKeepFailedEntries) {
  TFixture f(true);
  f.Source->UseLine(R"({"type":"action","list":[{"v":"a"},{"v":"b"}]})");
  contract::testing::TRequestShape shape;
  shape.Attributes = {{"t", "Action"}};
  // Five cells meet three places. With wrapping on, index 3 of a two-entry list comes round to
  // entry 1, giving "a"; the "missing" cell finds nothing, and the third cell reads "type".
  shape.Cells = {{"<list<3>>", "v"}, {"", "missing"}, {"", "type"}, {"", "type"}, {"", "type"}};
  auto request = contract::testing::MakeRequest(shape);
  // The seed "old" makes an entry that was left alone distinguishable from one overwritten with
  // empty text.
  contract::TResultArray values(3, "old");
  ASSERT_TRUE(f.Source->BeginGetData());
  EXPECT_TRUE(f.Source->GetMultiDataFromXML(request.get(), values));
  f.Source->EndGetData();
  EXPECT_EQ(values, (contract::TResultArray{"a", "old", "action"}));  // wrapped; more cells than places
}

TEST(InArenaSource, ChangeReportsAndTheDialogClear) {
  TFixture f;
  // One line can report several tables, joined by commas, and an empty teams array still reports
  // them.
  EXPECT_EQ(f.Source->UseLine(R"({"type":"teams","teams":[]})"), "teams,hometeam,awayteam");
  EXPECT_EQ(f.Source->UseLine(R"({"message":{"error":"x"}})"), "");
  EXPECT_TRUE(f.Wrapper.HasLog("Invalid GeniusSports Data received. Discarding.", true));
  EXPECT_EQ(f.Wrapper.Changes().back(), "");
  EXPECT_FALSE(f.Wrapper.HasLog("teams Table data updated.", false));  // logging off

  TQNConfig c = f.Source->Settings();
  // The flag is set on a copy of the current settings, so the clear request is the one difference
  // that ApplyConfig receives.
  c.FClearData = true;
  f.Source->ApplyConfig(c);
  EXPECT_TRUE(f.Wrapper.HasLog("Table(s) data cleared.", false));
  EXPECT_EQ(f.Source->UseLine(R"({"type":"playbyplay","actions":[]})"), "playbyplay");
  EXPECT_EQ(f.Source->UseLine(R"({"type":"action","actionType":"3pt"})"), "action,shotchart");
}

TEST(InArenaSource, RequestLineEscapesTheTypes) {
  EXPECT_EQ(RequestLine("se,ac"), "{\"type\":\"parameters\",\"types\":\"se,ac\"}\r\n");
  EXPECT_EQ(RequestLine("a\"b\\c\x01\xc3\xa9"),
            "{\"type\":\"parameters\",\"types\":\"a\\\"b\\\\c\\u0001\xe9\"}\r\n");
}

// Stopping while a connect is under way waits for it; nothing connects after the stop.
TEST(InArenaSource, NothingStartsAfterDeInitComm) {
  device::testing::TLoopbackListener peer;
  platform::TFakeTickClock clock;
  plugins::testing::TRecordingWrapper wrapper;
  {
    contract::TInterfacePtr<TGeniusSportsInArenaSource> source{new TGeniusSportsInArenaSource(clock)};
    source->Init(&wrapper);
    TQNConfig c;
    c.FIPAddress = "127.0.0.1";
    c.FPort = peer.Port;
    source->ApplyConfig(c);
    for (int i = 0; i < 3; ++i) {
      source->InitComm();
      source->DeInitComm();
      EXPECT_FALSE(source->Connected());
    }
    // Drains the listener until 200 ms pass without a connection, so that the Accept after the
    // clock steps can see nothing but a new one.
    while (peer.Accept(200)) {  // the connections made before the stops
    }
    // Moves the clock on by 25 seconds in all, which would wake a monitor that was still waiting
    // on it.
    for (int i = 0; i < 5; ++i) clock.Advance(5000);
    EXPECT_FALSE(peer.Accept(300));
    source->UnlinkWrapper();
  }
}

TEST(InArenaSource, UnreachableServerLoggedEverySixthCheck) {
  TFixture f;
  const std::string failure = "Failed connecting TCP Client Host/Port: 127.0.0.1/1";
  int advances = 0;
  // The real sleep gives work on other threads time to run between clock steps; the limit of 400
  // steps ends the loop if the message never comes three times.
  for (; advances < 400 && f.Count(failure) < 3; ++advances) {
    f.Clock.Advance(3500);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(f.Count(failure), 3);
  // Twelve intervals lie between check 1 and check 13.
  EXPECT_GE(advances, 12);  // checks 1, 7 and 13
  EXPECT_EQ(f.Source->GetLastError(), failure);
  EXPECT_EQ(f.Source->GetConfigDescription(), "Unable to connect to Server: 127.0.0.1/1");
}

}  // namespace
}  // namespace quillan::plugins::genius
