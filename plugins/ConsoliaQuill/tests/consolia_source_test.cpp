// The Consolia source object: settings, single and batched requests under its lock, the
// announcer, and receiving on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "contract/tests/request_document.h"
#include "contract/xml_i.h"
#include "plugins/ConsoliaQuill/consolia_source.h"
#include "plugins/DeviceKit/tests/loopback_listener.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::consolia {
namespace {

struct TFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TConsoliaSource> Source{new TConsoliaSource(Clock)};
  TFixture(bool Tree) {
    Source->Init(&Wrapper);
    plugins::testing::TSettingsSpec spec;
    // Port 1 on loopback: nothing answers, the monitor keeps trying in the background.
    spec.Elements = {{"TCPPort", "1"}, {"Hostname", "127.0.0.1"}, {"tree", Tree ? "1" : "0"}, {"wrap", "1"}};
    plugins::testing::LoadSettings(*Source, spec);
    // The first failure is reported at once, the next only after 300000 ms: wait for it, so
    // it does not cross the error a test looks for.
    for (int i = 0; i < 1000 && !Wrapper.HasLog("Failed opening TCP port 1", true); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~TFixture() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }
  std::string Get(const std::string& C, const std::string& R) {
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"c", C}, {"r", R}};
    std::string value;
    return plugins::testing::Request(*Source, shape, value) ? value : "<none>";
  }
};

TEST(ConsoliaSource, TreeRequestsAndBrowse) {
  TFixture f(true);
  f.Source->ReceiveForTest("<p name=\"G\" value=\"g3\" numeric=\"3\" oid=\"inputs.2.gain\"/>");
  EXPECT_EQ(f.Get("inputs\\input<3>\\gain", ""), "g3");
  EXPECT_EQ(f.Get("inputs\\input<3>\\gain", "numeric"), "3");
  EXPECT_EQ(f.Get("inputs\\input<6>\\gain", ""), "g3");  // wraps
  EXPECT_EQ(f.Source->GetRepresentMode(), contract::rmTree);
  const std::string browse = plugins::testing::CaptureXML(
      [&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  EXPECT_NE(browse.find("<gain numeric=\"3\">g3</gain>"), std::string::npos) << browse;
}

TEST(ConsoliaSource, BatchedReadsAndTheAnnouncer) {
  TFixture f(false);
  f.Source->Announce();  // a new source starts changed
  const std::size_t before = f.Wrapper.ChangeCount();
  f.Source->ReceiveForTest("<p name=\"A\" value=\"1\" oid=\"a\"/><p name=\"B\" value=\"2\" oid=\"b\"/>");
  EXPECT_TRUE(f.Source->DataChangedFlag());
  f.Source->Announce();
  EXPECT_EQ(f.Wrapper.ChangeCount(), before + 1);  // one report for the burst
  f.Source->Announce();
  EXPECT_EQ(f.Wrapper.ChangeCount(), before + 1);

  contract::testing::TRequestShape shape;
  shape.Cells = {{"2", "B"}, {"2", "none"}, {"OID", "<1>"}};
  auto request = contract::testing::MakeRequest(shape);
  contract::TResultArray values(3, "old");
  ASSERT_TRUE(f.Source->BeginUpdates());  // the lock is taken again inside, same thread
  EXPECT_TRUE(f.Source->GetMultiDataFromXML(request.get(), values));
  f.Source->EndUpdates();
  EXPECT_EQ(values, (contract::TResultArray{"2", "", "a"}));
  EXPECT_TRUE(f.Source->DataChangedFlag());  // a flat read that found a value
}

TEST(ConsoliaSource, StaleAndBadInputIsLogged) {
  TFixture f(true);
  f.Source->ReceiveForTest("<p name=\"A\" value=\"1\"");
  f.Clock.Advance(1001);
  f.Source->ReceiveForTest("<p name=\"x\" value=\"1\" oid=\"x[-1]\"/><p name=\"y\" value=\"2\" oid=\"y\"/>");
  EXPECT_TRUE(f.Wrapper.HasLog("Data timeout exceeded, discarding buffer: \"<p name=\"A\" value=\"1\"\"", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Invalid XML array index: x[-1]", true));
  EXPECT_EQ(f.Get("y", ""), "2");
  EXPECT_EQ(f.Source->GetLastError(), "Data timeout exceeded, discarding buffer: \"<p name=\"A\" value=\"1\"\"");
}

// The settings change while the reader thread applies elements under the lock: the old
// connection is closed outside it, so the reader never waits on a close that waits on it.
TEST(ConsoliaSource, ReconfiguringWhileTheStreamRunsDoesNotStall) {
  device::testing::TLoopbackListener server;
  plugins::testing::TRecordingWrapper wrapper;
  contract::TInterfacePtr<TConsoliaSource> source(new TConsoliaSource());
  source->Init(&wrapper);
  TConsoliaSettings settings;
  settings.Hostname = "127.0.0.1";
  settings.TCPPort = server.Port;
  source->ApplySettings(settings);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(server.Accept());
    std::atomic<bool> stop{false};
    std::thread feed([&] {
      for (int i = 0; i < 2000 && !stop.load(); ++i)
        if (!server.Send("<p name=\"n\" value=\"" + std::to_string(i) + "\" oid=\"a." + std::to_string(i % 7) + ".b\"/>"))
          break;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    settings.DataAsTree = !settings.DataAsTree;
    source->ApplySettings(settings);  // closes the connection and opens a new one
    stop.store(true);
    feed.join();
  }
  EXPECT_TRUE(wrapper.HasLog("TCP Port " + std::to_string(server.Port) + " was successfully opened", false));
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

}  // namespace
}  // namespace quillan::plugins::consolia
