// The windowed server's port changed as an operator changes it, by keys on a private display:
// File, "&Preferences", a new port, OK, while an "add" of a source that loads slowly and a
// "delete" wait for the window thread. The port change and those requests must not wait for
// each other: the new port answers, the old one is closed, both requests are carried out, and
// the server still stops in order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/data_folder.h"
#include "tests/e2e/quillan_server_harness.h"
#include "tests/e2e/simulated_input.h"
#include "tests/e2e/virtual_display.h"

namespace quillan::e2e {
namespace {

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  do {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Whether the server's window thread (its main thread) is asleep in a call, such as a
// plug-in's slow load, rather than waiting for events or running the toolkit.
bool WindowThreadSleeps(pid_t Pid) {
  const std::string task = "/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/syscall";
  const std::string text = ReadWholeFile(task);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  const long call = std::strtol(text.c_str(), nullptr, 10);
  return call == SYS_clock_nanosleep || call == SYS_nanosleep;
}

// A loopback port nothing listens on right now.
std::uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  std::uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  close(s);
  return port;
}

std::string AddPacket(const std::string& Name, const std::string& Value, int LoadDelayMs) {
  return "<packet type=\"add\" name=\"" + Name + "\" factory=\"TestQuill\" cfg=\"" +
         Base64(TestQuillConfig({{"t", "c", "r", Value}},
                                "<loaddelay>" + std::to_string(LoadDelayMs) + "</loaddelay>")) +
         "\"/>";
}

std::string MainCaption(std::uint16_t Port) { return "^Vorpane Quillan Server \\[port: " + std::to_string(Port) + "\\]"; }

TEST(PreferencesPort, AnAddAndADeleteInFlightWhenOKIsPressedAreCarriedOutAndOnlyTheNewPortAnswers) {
#if defined(__SANITIZE_THREAD__)
  // The distribution's toolkit is not built for the thread sanitizer: what it hands between
  // threads (the log window's queued lines, its D-Bus thread) races in the sanitizer's eyes.
  // The port change under readers waiting for the window thread is checked under it with the
  // server's core in the test's own process.
  GTEST_SKIP() << "the toolkit's own threads cannot be checked by the thread sanitizer";
#endif
  TVirtualDisplay x;
  if (x.Display().empty()) GTEST_SKIP() << "Xvfb could not start here, so there is no display to show windows on";
  TSimulatedInput input(x.Display());
  if (!input.Available()) GTEST_SKIP() << "xdotool is missing (scripts/install-deps installs it)";

  TDataFolder data;
  TDataFolder::Write(data.ConfigFile(),
                     ConfigurationText("", TestQuillEntry("Doomed", true, R"(<value t="t" c="c" r="r" v="doomed"/>)")));
  TServerProcess::TOptions options = data.Options();
  options.Env.push_back({"DISPLAY", x.Display()});
  options.Env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.Root() + "/no-bus"});
  // The toolkit's plain loop (not GLib's) handles in each round the window system's events
  // after the descriptors that woke it: OK pressed while the window thread loads takes effect
  // before the requests queued meanwhile run, so they are in flight when the port changes.
  // GLib's loop may run them first.
  options.Env.push_back({"QT_NO_GLIB", "1"});
  TServerProcess server(options);
  const std::uint16_t oldPort = server.Port();
  ASSERT_NE(oldPort, 0) << server.LogText();
  ASSERT_TRUE(server.WaitForLog("Windows shown on display " + x.Display(), 20000)) << server.LogText();

  // File, "&Preferences", by the menu's keys once its pop-up is up.
  const std::string mainWindow = input.WaitForWindow(MainCaption(oldPort));
  ASSERT_FALSE(mainWindow.empty()) << "no main window for port " << oldPort;
  ASSERT_TRUE(input.Focus(mainWindow));
  const size_t shown = input.Windows("^voQuillanServer$", true).size();
  ASSERT_TRUE(input.Keys({"alt+f"}));
  ASSERT_TRUE(WaitUntil([&] { return input.Windows("^voQuillanServer$", true).size() > shown; }))
      << "the File menu did not open";
  ASSERT_TRUE(input.Keys({"p"}));
  const std::string dialog = input.WaitForWindow("^Vorpane Quillan Server - Preferences$");
  ASSERT_FALSE(dialog.empty()) << "the preferences dialog did not open";
  // The port is the field after the page's tab; all of its text is typed over.
  const std::uint16_t newPort = FreePort();
  ASSERT_NE(newPort, 0);
  ASSERT_TRUE(input.Focus(dialog));
  ASSERT_TRUE(input.Keys({"Tab", "ctrl+a"}));
  ASSERT_TRUE(input.Type(std::to_string(newPort)));

  // The window thread loads a source for a while, with the dialog open...
  TProtocolClient slow(oldPort), adder(oldPort), deleter(oldPort);
  ASSERT_TRUE(slow.Send(AddPacket("Slow", "slow", 3000)));
  ASSERT_TRUE(WaitUntil([&] { return WindowThreadSleeps(server.Pid()); }))
      << "the window thread never started the slow load\n" << server.LogText();
  // ...meanwhile an add of a source that loads slowly too and a delete queue for it, and OK is
  // pressed.
  ASSERT_TRUE(adder.Send(AddPacket("Fresh", "fresh", 500)));
  ASSERT_TRUE(server.WaitForLog("Add source request received for: Fresh")) << server.LogText();
  ASSERT_TRUE(deleter.Send(R"(<packet type="delete" name="Doomed"/>)"));
  ASSERT_TRUE(server.WaitForLog("Quillan deleted: Doomed")) << server.LogText();
  ASSERT_TRUE(input.Keys({"Return"}));
  ASSERT_EQ(server.LogText().find("renamed to Slow"), std::string::npos)
      << "the slow load ended before OK was pressed: the requests may have been carried out before the port "
         "changed\n"
      << server.LogText();

  // The caption names the new port once the protocol server listens there; bounded, as the
  // window thread may never come back.
  ASSERT_FALSE(input.WaitForWindow(MainCaption(newPort), 30000).empty())
      << "the port change did not end: the window thread and the requests in flight wait for each other\n"
      << server.LogText();
  ASSERT_TRUE(server.WaitForLog("Server started listening on port: " + std::to_string(newPort))) << server.LogText();
  const std::string log = server.LogText();
  const size_t closing = log.find("Shutting down socket server.");
  const size_t added = log.find("TestQuill source added with name Fresh");
  const size_t listening = log.find("Server started listening on port: " + std::to_string(newPort));
  // The add was carried out while the old port closed, and before the new one opened.
  EXPECT_LT(closing, added) << log;
  EXPECT_LT(added, listening) << log;

  // Only the new port answers; the old one's connections were closed.
  EXPECT_TRUE(PortRefused(oldPort));
  EXPECT_TRUE(slow.ClosedByPeer(5000));
  EXPECT_TRUE(adder.ClosedByPeer(5000));
  EXPECT_TRUE(deleter.ClosedByPeer(5000));
  TProtocolClient client(newPort);
  std::vector<std::string> names = ListedSources(client);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Fresh", "Slow"}));
  EXPECT_EQ(GetText(client, "Fresh", "t", "c", "r"), "fresh");
  EXPECT_EQ(GetText(client, "Doomed", "t", "c", "r", 300), "<none>");

  // The orderly stop ends it, and the file keeps the new port and the sources as they are.
  EXPECT_EQ(SendStopRequest(server.RuntimeDir()), 0);
  EXPECT_TRUE(client.ClosedByPeer());
  const int status = server.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
  EXPECT_NE(server.LogText().find("Quillan server stopped"), std::string::npos) << server.LogText();
  const std::string file = ReadWholeFile(data.ConfigFile());
  EXPECT_NE(file.find("<portnum>" + std::to_string(newPort) + "</portnum>"), std::string::npos) << file;
  EXPECT_NE(file.find("name=\"Fresh\""), std::string::npos) << file;
  EXPECT_EQ(file.find("name=\"Doomed\""), std::string::npos) << file;
}

}  // namespace
}  // namespace quillan::e2e
