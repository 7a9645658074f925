// The GSIS source end to end: the real server program loading the real GSISQuill.qpl, a
// source added over the protocol, documents dropped into its queue folder by an
// independent writer; values, browse and change pushes through the protocol; the cache
// read back by the server restarted on the same data folder, and removed when the source is
// deleted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "contract/tests/logged_in_session.h"
#include "plugins/GSISQuill/gsis_source.h"
#include "plugins/GSISQuill/tests/gsis_test_support.h"

namespace quillan::plugins::gsis {
namespace {

namespace fs = std::filesystem;
using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;

struct TSession : contract::testing::TLoggedInSession {
  explicit TSession(const std::string& DataHome) : TLoggedInSession(Options(DataHome)) {}
  static TServerProcess::TOptions Options(const std::string& DataHome) {
    TServerProcess::TOptions o;
    o.Env = {{"XDG_DATA_HOME", DataHome}};
    return o;
  }
};

struct TDataHome {
  std::string Path;
  TDataHome() {
    char name[] = "/tmp/quillan-gsis-e2e-XXXXXX";
    Path = ::mkdtemp(name);
  }
  ~TDataHome() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};

const std::string kUid = "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";
const std::string kTeam = "t=\"\" c=\"teams\\team&lt;2&gt;\" r=\"name\"";

std::string Settings() {
  return Cfg({{"path", ".\\Private$\\Live Stats"}, {"label", "GameStats"}, {"wrap", "0"}, {"cacheresults", "1"},
              {"cacheuid", kUid}});
}

TEST(GSISEndToEnd, DocumentsFromTheQueueCacheAcrossARestartAndDelete) {
  TDataHome home;
  const std::string queue = home.Path + "/Kalvoro/MessageQueues/private/live stats";
  std::string cacheFolder;
  {
    TSession s(home.Path);
    ASSERT_TRUE(s.Client) << "server did not start";
    TProtocolClient& c = *s.Client;
    ASSERT_TRUE(c.AddSource("Stats", kGSISName, Settings()));
    c.ForgetChanges();
    ASSERT_TRUE(testing::DropMessage(queue, "gamestats",
                                     "<game><teams><team name=\"Home\"/><team name=\"Away\">12</team></teams></game>"));
    ASSERT_TRUE(c.WaitForChange("Stats", ""));
    EXPECT_EQ(c.GetText("Stats", kTeam), "Away");
    EXPECT_EQ(c.GetText("Stats", "t=\"\" c=\"teams\\team&lt;2&gt;\" r=\"\""), "12");
    ASSERT_TRUE(c.Send("<packet type=\"browse\" quill=\"Stats\" table=\"\"/>"));
    auto browse = c.WaitForType("browse");
    ASSERT_TRUE(browse);
    const auto* data = browse->Root()->ByName("data");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->ByName("game"), nullptr);
    ASSERT_TRUE(s.Server.WaitForLog("Data cached to disk: "));
  }
  for (const auto& e : fs::recursive_directory_iterator(home.Path))
    if (e.path().filename() == kUid) cacheFolder = e.path().string();
  ASSERT_FALSE(cacheFolder.empty());
  EXPECT_TRUE(fs::is_regular_file(cacheFolder + "/GameStats"));
  {
    TSession s(home.Path);
    ASSERT_TRUE(s.Client) << "server did not start";
    TProtocolClient& c = *s.Client;
    // The server kept the source in its data folder; its cache answers before any message.
    EXPECT_EQ(c.GetText("Stats", kTeam), "Away");
    ASSERT_TRUE(c.Send("<packet type=\"delete\" name=\"Stats\" id=\"9\"/>"));
    auto reply = c.WaitForType("delete");
    ASSERT_TRUE(reply && reply->Root()->AttribExists("success"));
  }
  EXPECT_FALSE(fs::exists(cacheFolder));
}

}  // namespace
}  // namespace quillan::plugins::gsis
