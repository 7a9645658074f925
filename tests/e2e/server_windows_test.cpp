// The real server with a display (a private Xvfb): it shows its main window, log window and
// browse dialog, which draw themselves into PNG files under the build tree
// (server-screenshots/); a client's delete goes through the main window; the stop request
// ends it in order. Without a display no window code runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/version_info.h"
#include "tests/e2e/data_folder.h"
#include "tests/e2e/quillan_server_harness.h"
#include "tests/e2e/virtual_display.h"

namespace quillan::e2e {
namespace {

// "name width height" lines of the server's screenshots.txt.
std::map<std::string, std::pair<int, int>> ReadList(const std::string& Path) {
  std::map<std::string, std::pair<int, int>> list;
  std::istringstream in(ReadWholeFile(Path));
  std::string name;
  int width = 0, height = 0;
  while (in >> name >> width >> height) list[name] = {width, height};
  return list;
}

bool WaitForFile(const std::string& Path, TServerProcess& Server, int TimeoutMs) {
  for (int waited = 0; waited <= TimeoutMs && Server.Alive(); waited += 10) {
    if (std::filesystem::exists(Path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Configuration() {
  return ConfigurationText("", TestQuillEntry("Scores", true, "<value t=\"\" c=\"x\" r=\"\" v=\"42\"/>",
                                              "Match scores") +
                                   TestQuillEntry("Spare", true, "<value t=\"\" c=\"y\" r=\"\" v=\"7\"/>"));
}

TEST(ServerWindows, ShowsItsWindowsUnderXvfbAndStopsByTheStopRequest) {
#if defined(__SANITIZE_THREAD__)
  // The distribution's toolkit is not built for the thread sanitizer: its own threads (the
  // D-Bus connection, the painter's pool) race in the sanitizer's eyes. The window thread's
  // driving by a foreign loop is checked under it by the platform tests.
  GTEST_SKIP() << "the toolkit's own threads cannot be checked by the thread sanitizer";
#endif
  TVirtualDisplay x;
  if (x.Display().empty()) GTEST_SKIP() << "Xvfb could not start here, so there is no display to show windows on";

  const std::filesystem::path shots = std::filesystem::path(QUILLAN_BIN_DIR).parent_path() / "server-screenshots";
  std::error_code ec;
  std::filesystem::remove_all(shots, ec);
  TDataFolder data;
  TDataFolder::Write(data.ConfigFile(), Configuration());
  TServerProcess::TOptions options = data.Options();
  options.Env.push_back({"DISPLAY", x.Display()});
  options.Env.push_back({"QUILLAN_SCREENSHOT_DIR", shots.string()});
  // No message bus: what the toolkit would look for there (a tray, accessibility) stays off.
  options.Env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.Root() + "/no-bus"});
  TServerProcess server(options);
  ASSERT_NE(server.Port(), 0) << server.LogText();
  ASSERT_TRUE(WaitForFile((shots / "screenshots.txt").string(), server, 20000)) << server.LogText();
  EXPECT_NE(server.LogText().find("Windows shown on display " + x.Display()), std::string::npos) << server.LogText();

  // Each picture: a PNG of the window's size, showing something (not one flat colour).
  const auto list = ReadList((shots / "screenshots.txt").string());
  for (const char* name : {"main-window.png", "log-window.png", "browse-dialog.png"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(list.count(name), 1u) << ReadWholeFile((shots / "screenshots.txt").string());
    const auto [width, height] = list.at(name);
    EXPECT_GE(width, 200);
    EXPECT_GE(height, 100);
    EXPECT_LE(width, 1280);
    EXPECT_LE(height, 800);
    const std::string path = (shots / name).string();
    EXPECT_EQ(ReadWholeFile(path).substr(0, 8), "\x89PNG\r\n\x1a\n");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path), "PNG"));
    EXPECT_EQ(image.width(), width);
    EXPECT_EQ(image.height(), height);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 16; y += 3)
      for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 16u) << "a blank picture";
  }

  // The caption (and the tray hint, the same text): the port, then "v" and the version text.
  const std::string caption = "\"Vorpane Quillan Server [port: " + std::to_string(server.Port()) + "] - v" +
                              foundation::GetVersionText("") + "\"";
  const std::string windows = WindowTree(x.Display());
  EXPECT_NE(windows.find(caption), std::string::npos) << caption << "\n" << windows;

  // The window thread, now driven by the toolkit's loop, serves the connections' requests.
  TProtocolClient client(server.Port());
  EXPECT_EQ(GetText(client, "Scores", "", "x", ""), "42");
  client.Send("<packet type=\"delete\" name=\"Spare\"/>");
  auto reply = client.Expect("delete");
  ASSERT_TRUE(reply) << client.LastText;
  EXPECT_TRUE(HasAttr(reply, "success")) << client.LastText;
  EXPECT_EQ(ReadWholeFile(data.ConfigFile()).find("name=\"Spare\""), std::string::npos);

  EXPECT_EQ(SendStopRequest(server.RuntimeDir()), 0);
  EXPECT_TRUE(client.ClosedByPeer());
  const int status = server.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
  const std::string log = server.LogText();
  EXPECT_NE(log.find("Quillan server stopped"), std::string::npos) << log;
  EXPECT_NE(ReadWholeFile(data.ConfigFile()).find("name=\"Scores\""), std::string::npos);
}

// Without a display that answers the server runs headless even when asked for screenshots:
// no window is made, so none is drawn, and it serves and stops the same. A display that is
// named but cannot be reached (a stale DISPLAY) must not bring the toolkit up at all.
TEST(ServerWindows, WithoutADisplayNoWindowCodeRuns) {
  struct Case {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Env;
    bool Reported;  // the unreachable display is named on stderr
  };
  const Case cases[] = {
      {"no display named", {}, false},
      {"X display that does not answer", {{"DISPLAY", ":59001"}}, true},
      {"Wayland display that does not answer", {{"WAYLAND_DISPLAY", "quillan-no-such-display"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDataFolder data;
    TDataFolder::Write(data.ConfigFile(), Configuration());
    const std::filesystem::path shots = std::filesystem::path(data.Root()) / "shots";
    TServerProcess::TOptions options = data.Options();
    options.Env.push_back({"QUILLAN_SCREENSHOT_DIR", shots.string()});
    for (const auto& e : c.Env) options.Env.push_back(e);
    TServerProcess server(options);
    ASSERT_NE(server.Port(), 0) << server.LogText();
    TProtocolClient client(server.Port());
    EXPECT_EQ(GetText(client, "Scores", "", "x", ""), "42");
    EXPECT_EQ(SendStopRequest(server.RuntimeDir()), 0);
    const int status = server.WaitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
    const std::string log = server.LogText();
    EXPECT_EQ(log.find("Windows shown"), std::string::npos) << log;
    EXPECT_EQ(log.find("qt."), std::string::npos) << log;  // the toolkit said nothing: it never started
    EXPECT_EQ(log.find("running without windows") != std::string::npos, c.Reported) << log;
    EXPECT_FALSE(std::filesystem::exists(shots));
    EXPECT_NE(log.find("Quillan server stopped"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace quillan::e2e
