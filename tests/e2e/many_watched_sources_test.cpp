// Many watched file sources in one server: far more than a user's inotify instances, every
// source loads, serves and follows its file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::e2e {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TTempFolder;
using plugins::testing::WriteByRename;
using plugins::testing::WriteInPlace;
using Client = plugins::testing::TProtocolClient;

// Builds 500 XML and JSON sources spread over 100 folders, then drives one server process through
// two rounds of content. Files are written before the server starts, so the first load finds them.
// Each round waits for a change push from the sources before reading their values back, and the
// client drops the first round's pushes before the second round writes.
constexpr int kSources = 500;
constexpr int kFolders = 100;

struct TWatchedSource {
  std::string Name;
  std::string File;
  bool Json = false;
};

// Value goes in unescaped, so it must hold no quotes or markup; both forms name it v, so one
// request reads either.
std::string Content(const TWatchedSource& Source, const std::string& Value) {
  return Source.Json ? "{\"v\":\"" + Value + "\"}" : "<root v=\"" + Value + "\"/>";
}

// Round and index make each text unique (round 1, index 7 gives r1-7), so a stale value or another
// source's value fails the comparison.
std::string Value(int Round, int Index) { return "r" + std::to_string(Round) + "-" + std::to_string(Index); }

// Folders 0-39 hold XML files only, 40-79 JSON only, 80-99 both: several sources per folder.
std::vector<TWatchedSource> MakeSources(const TTempFolder& Root) {
  std::vector<TWatchedSource> sources;
  for (int i = 0; i < kSources; ++i) {
    const int folder = i % kFolders;
    TWatchedSource s;
    // In mixed folders the format alternates by pass: i=80 gives X80, i=180 gives J180, both in
    // f80.
    s.Json = folder >= 80 ? (i / kFolders) % 2 == 1 : folder >= 40;
    s.Name = (s.Json ? "J" : "X") + std::to_string(i);
    const std::string dir = Root.File("f" + std::to_string(folder));
    std::filesystem::create_directories(dir);
    s.File = dir + "/" + s.Name + (s.Json ? ".json" : ".xml");
    sources.push_back(s);
  }
  return sources;
}

// Every source gets its own push: each waited for in turn, so a missing one is named.
void ExpectChangeForEach(Client& C, const std::vector<TWatchedSource>& Sources, const char* Why) {
  int missing = 0;
  for (const auto& s : Sources) {
    // The long wait applies only until the first miss; later ones get a second each, and the fifth
    // ends the loop, which bounds a broken run.
    if (C.WaitForChange(s.Name, "", std::chrono::seconds(missing == 0 ? 60 : 1))) continue;
    ADD_FAILURE() << Why << ": no change push for " << s.Name;
    if (++missing == 5) return;
  }
}

TEST(ManyWatchedSources, EverySourceLoadsServesAndFollowsItsFile) {
  TTempFolder root;
  const auto sources = MakeSources(root);
  for (int i = 0; i < kSources; ++i) WriteInPlace(sources[i].File, Content(sources[i], Value(0, i)));

  TServerProcess server;
  ASSERT_NE(server.Port(), 0);
  Client c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  for (const auto& s : sources) {
    const std::string factory = s.Json ? "JSON Quillan Source" : "XML Quillan Source";
    ASSERT_TRUE(c.AddSource(s.Name, factory, Cfg({{s.Json ? "filename" : "xmlfilename", s.File}}))) << s.Name;
  }
  ExpectChangeForEach(c, sources, "first load");
  for (int i = 0; i < kSources; ++i) EXPECT_EQ(c.GetText(sources[i].Name, R"(t="" c="" r="v")"), Value(0, i));

  // Half rewritten in place, half replaced by rename.
  c.ForgetChanges();
  for (int i = 0; i < kSources; ++i) {
    const std::string text = Content(sources[i], Value(1, i));
    // 100 is even, so i and its folder share parity: f80 is rewritten wholly in place, f81 wholly
    // by rename, each covering both formats.
    if (i % 2 == 0)
      WriteInPlace(sources[i].File, text);
    else
      WriteByRename(sources[i].File, text);
  }
  ExpectChangeForEach(c, sources, "rewrite");
  for (int i = 0; i < kSources; ++i) EXPECT_EQ(c.GetText(sources[i].Name, R"(t="" c="" r="v")"), Value(1, i));

  const std::string log = server.LogText();
  EXPECT_EQ(log.find("Unable to watch file"), std::string::npos) << log.substr(0, 4000);
  const int status = server.Stop();
  // WIFEXITED holds for a process that exited by itself, not one ended by a signal.
  EXPECT_TRUE(WIFEXITED(status)) << server.SanitizerReport();
}

}  // namespace
}  // namespace quillan::e2e
