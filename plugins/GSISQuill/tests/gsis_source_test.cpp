// The GSIS source over a real queue folder fed by an independent writer: label matching,
// identical and invalid bodies, the cache (file name, bad cacheuid, order against the
// reader, deletion), lookups, settings errors, the reader's restart after the queue folder
// went away, and lookups from several threads while documents arrive.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/GSISQuill/gsis_source.h"
#include "plugins/GSISQuill/tests/gsis_test_support.h"
#include "foundation/message_queue/message_queue.h"

namespace quillan::plugins::gsis {
namespace {

namespace fs = std::filesystem;
using testing::DropMessage;

// Every queue of these tests lives under a temp data folder of this process, set before
// any thread starts and removed at exit.
struct TTempRoot {
  std::string Path;
  TTempRoot() {
    char name[] = "/tmp/quillan-gsis-XXXXXX";
    Path = ::mkdtemp(name);
    ::setenv("XDG_DATA_HOME", Path.c_str(), 1);
  }
  ~TTempRoot() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};
const std::string& TempRoot() {
  static const TTempRoot root;
  return root.Path;
}
[[maybe_unused]] const std::string& kRootAtStart = TempRoot();

std::string QueueName() {
  static int n = 0;
  return "gsis-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

struct TFixture {
  platform::TTickClock* Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  std::string Name = QueueName();
  std::string QueuePath = ".\\Private$\\" + Name;
  std::string Folder = foundation::MessageQueueRoot() + Name;
  std::string DataFolder = TempRoot() + "/server/";
  contract::TInterfacePtr<TGSISQuill> Source;

  explicit TFixture(platform::TTickClock& C = platform::TTickClock::Default()) : Clock(&C) { Renew(); }
  ~TFixture() {
    if (Source) Source->UnlinkWrapper();
  }
  void Renew() {
    if (Source) Source->UnlinkWrapper();
    Source = contract::TInterfacePtr<TGSISQuill>(new TGSISQuill(*Clock, DataFolder));
    Source->Init(&Wrapper);
  }
  void Load(const std::string& Label, const std::string& Uid = "", bool Cache = true, const std::string& Path = "-") {
    plugins::testing::TSettingsSpec spec;
    spec.Elements = {{"path", Path == "-" ? QueuePath : Path}, {"label", Label}, {"cacheresults", Cache ? "1" : "0"}};
    if (!Uid.empty()) spec.Elements.push_back({"cacheuid", Uid});
    plugins::testing::LoadSettings(*Source, spec);
  }
  std::string Get(const std::string& Column, const std::string& Row) {
    std::string value;
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"t", ""}, {"c", Column}, {"r", Row}};
    return plugins::testing::Request(*Source, shape, value) ? value : "<none>";
  }
  bool WaitFor(const std::string& Column, const std::string& Row, const std::string& Expected) {
    for (int i = 0; i < 1000; ++i) {
      if (Get(Column, Row) == Expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitForLog(const std::string& Text) {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& line : Wrapper.Log())
        if (line.Text.find(Text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

std::string Doc(const std::string& Value) { return "<stats><team name=\" " + Value + " \">text " + Value + "</team><team name=\"b\"/></stats>"; }

TEST(GSISSource, LabelsIdenticalAndInvalidBodiesAndTheCacheFile) {
  TFixture f;
  f.Load("Stats");
  ASSERT_TRUE(f.Source->Connected()) << f.Source->GetLastError();
  ASSERT_TRUE(DropMessage(f.Folder, "other", Doc("x")));
  ASSERT_TRUE(DropMessage(f.Folder, "STATS", Doc("1")));
  ASSERT_TRUE(f.WaitFor("team", "name", " 1 "));  // untrimmed
  EXPECT_EQ(f.Get("team", ""), "text 1");
  EXPECT_EQ(f.Get("team", "0"), "text 1");
  EXPECT_EQ(f.Get("team", "1"), "<none>");
  EXPECT_EQ(f.Get("7", ""), "<none>");
  EXPECT_EQ(f.Get("team<2>", "name"), "b");
  EXPECT_EQ(f.Get("team<3>", "name"), "<none>");
  // The cache file is named exactly as the label.
  const std::string cache = f.Source->CachePath() + "Stats";
  EXPECT_TRUE(f.WaitForLog("Data cached to disk: " + cache));
  EXPECT_TRUE(fs::is_regular_file(cache));
  const std::size_t changes = f.Wrapper.ChangeCount();
  // The same body again: logged as identical, no change.
  ASSERT_TRUE(DropMessage(f.Folder, "stats", Doc("1")));
  EXPECT_TRUE(f.WaitForLog("Identical message received for label: Stats"));
  // A body that is no complete document keeps the previous one.
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", "<stats><team name=\"broken\">"));
  EXPECT_TRUE(f.WaitForLog("Invalid document received for label: Stats"));
  EXPECT_EQ(f.Get("team", "name"), " 1 ");
  EXPECT_EQ(f.Wrapper.ChangeCount(), changes);
  // UTF-16LE without a mark is read as such.
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", platform::Utf8ToUtf16LE(Doc("é"))));
  EXPECT_TRUE(f.WaitFor("team", "name", " é "));
  // The other label's message is still queued.
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(f.Folder))
    if (e.is_regular_file()) ++left;
  EXPECT_EQ(left, 1u);
  // Deleting the source removes its cache folder.
  f.Source->BeforeDelete();
  EXPECT_FALSE(fs::exists(f.Source->CachePath()));
}

// With Wrap Indices on, an index past the last element of a name counts on from the first.
TEST(GSISSource, WrapIndicesTakesAnIndexPastTheLastAround) {
  TFixture f;
  plugins::testing::TSettingsSpec spec;
  spec.Elements = {{"path", f.QueuePath}, {"label", "Stats"}, {"wrap", "1"}, {"cacheresults", "0"}};
  plugins::testing::LoadSettings(*f.Source, spec);
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", Doc("1")));
  ASSERT_TRUE(f.WaitFor("team", "name", " 1 "));
  const std::pair<const char*, const char*> cases[] = {
      {"team<2>", "b"}, {"team<3>", " 1 "}, {"team<4>", "b"}, {"team<0>", "<none>"}, {"team<N+5>", " 1 "},
  };
  for (const auto& [column, want] : cases) {
    SCOPED_TRACE(column);
    EXPECT_EQ(f.Get(column, "name"), want);
  }
}

TEST(GSISSource, CacheSurvivesAndLoadsBeforeTheReader) {
  TFixture f;
  f.Load("Stats");
  const std::string uid = f.Source->CacheUID();
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", Doc("old")));
  ASSERT_TRUE(f.WaitForLog("Data cached to disk"));
  f.Renew();  // the old source stops its reader when released
  // A message queued while no source ran is newer than the cache: it wins.
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", Doc("new")));
  f.Load("Stats", uid);
  EXPECT_TRUE(f.WaitForLog("Data loaded from cache: " + f.Source->CachePath() + "Stats"));
  EXPECT_TRUE(f.WaitFor("team", "name", " new "));
  EXPECT_TRUE(f.WaitForLog("Data cached to disk"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(f.Get("team", "name"), " new ");  // not replaced by the older cache afterwards
  f.Renew();
  f.Load("Stats", uid);
  EXPECT_EQ(f.Get("team", "name"), " new ");
}

TEST(GSISSource, BadCacheUidLabelsAndSettings) {
  TFixture f;
  f.Load("Stats", "..\\..\\etc");
  EXPECT_TRUE(f.WaitForLog("Invalid cache folder name in settings: ..\\..\\etc, using {"));
  foundation::TGUID guid;
  EXPECT_TRUE(foundation::TryStringToGUID(f.Source->CacheUID(), guid));
  // A label that is no plain file name is not used as one.
  TFixture g;
  g.Load("a/../b");
  ASSERT_TRUE(DropMessage(g.Folder, "a/../b", Doc("1")));
  EXPECT_TRUE(g.WaitFor("team", "name", " 1 "));
  EXPECT_TRUE(g.WaitForLog("Failed writing data to cache: "));
  EXPECT_FALSE(fs::exists(g.Source->CachePath() + "b"));
  // Missing settings.
  TFixture h;
  h.Load("");
  EXPECT_EQ(h.Source->GetLastError(), "No message label set.");
  EXPECT_FALSE(h.Source->Connected());
  h.Load("x", "", true, "");
  EXPECT_EQ(h.Source->GetLastError(), "No path set.");
  EXPECT_EQ(h.Source->GetConfigDescription(), "x");
  // A queue path that is no plain name, and a queue others may write to, are refused.
  h.Load("x", "", false, ".\\Private$\\..");
  EXPECT_FALSE(h.Source->Connected());
  EXPECT_TRUE(h.WaitForLog("Error initializing GSIS Connector: "));
  fs::create_directories(h.Folder);
  ::chmod(h.Folder.c_str(), 0777);
  h.Load("x", "", false);
  EXPECT_FALSE(h.Source->Connected());
  EXPECT_NE(h.Source->GetLastError().find("may be written by other users"), std::string::npos);
  EXPECT_EQ(h.Source->GetConfigDescription(), h.QueuePath + " : x");
}

TEST(GSISSource, ReaderRestartsAfterTheQueueFolderWentAway) {
  platform::TFakeTickClock clock;
  TFixture f(clock);
  f.Load("Stats", "", false);
  ASSERT_TRUE(f.Source->Connected());
  fs::remove_all(f.Folder);
  ASSERT_TRUE(f.WaitForLog("Exception in MSMQ connector: "));
  // Reopened after a second on the clock, the folder made again.
  bool reopened = false;
  for (int i = 0; i < 200 && !reopened; ++i) {
    clock.Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& line : f.Wrapper.Log())
      if (line.Text.find("GSIS Connector reopened the queue") != std::string::npos) reopened = true;
  }
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", Doc("back")));
  EXPECT_TRUE(f.WaitFor("team", "name", " back "));
}

TEST(GSISSource, LookupsFromSeveralThreadsKeepTheirOwnValues) {
  TFixture f;
  f.Load("Stats", "", false);
  ASSERT_TRUE(DropMessage(f.Folder, "Stats", "<s><a v=\"a0\"/><b v=\"b0\"/></s>"));
  ASSERT_TRUE(f.WaitFor("a", "v", "a0"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const std::string column = t % 2 == 0 ? "a" : "b";
      while (!stop) {
        std::string value;
        contract::testing::TRequestShape shape;
        shape.Attributes = {{"t", ""}, {"c", column}, {"r", "v"}};
        if (plugins::testing::Request(*f.Source, shape, value) && value.rfind(column, 0) != 0) ++wrong;
      }
    });
  }
  for (int i = 1; i <= 20; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(DropMessage(f.Folder, "Stats", "<s><a v=\"a" + n + "\"/><b v=\"b" + n + "\"/></s>"));
  }
  EXPECT_TRUE(f.WaitFor("b", "v", "b20"));
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quillan::plugins::gsis
