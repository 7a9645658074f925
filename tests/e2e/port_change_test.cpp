// Changing the port (Preferences) restarts the protocol server on the window thread, and the
// orderly stop closes it there too, while connection threads wait for the window thread in
// "add" and "delete". The server's core as the program runs it (its window thread, the real
// plug-ins, loopback connections), so that the window thread's own work can be timed against
// the connections': nothing may wait for good.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_thread.h"
#include "server/core/preferences.h"
#include "server/core/server_app.h"
#include "server/core/server_log.h"
#include "tests/e2e/quillan_server_harness.h"

namespace quillan::e2e {
namespace {

using namespace std::chrono_literals;

// The server's log lines, as they come from any thread.
class TLogLines {
 public:
  void Add(std::string_view Line) {
    std::lock_guard lock(FLock);
    FLines.emplace_back(Line);
    FChanged.notify_all();
  }
  bool WaitFor(std::string_view Text, std::chrono::milliseconds Timeout = 20s) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, Timeout, [&] {
      for (const std::string& line : FLines)
        if (line.find(Text) != std::string::npos) return true;
      return false;
    });
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FLines;
};

// A wait on the window thread that never ends leaves nothing to unwind: the run ends here.
template <class T>
T WithinOrEnd(std::future<T>& Result, const char* What) {
  if (Result.wait_for(60s) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not end within 60 s: the window thread and the connections wait for each other\n",
                 What);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return Result.get();
}

class PortChange : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-port-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    FFolder = made;
    setenv("XDG_DATA_HOME", (FFolder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FFolder + "/config").c_str(), 1);
    std::filesystem::create_directories(FFolder + "/app");
    server::SetServerLogSink([this](std::string_view Line, bool) { Log.Add(Line); });
    Prefs = std::make_unique<server::TQuillanServerPreferences>();
    // The window thread runs on a thread of its own; the app lives on it, as in the program.
    FWindowThread = std::thread([this] { Window.Run(); });
    ASSERT_TRUE(Window.Send([this] {
      App = std::make_unique<server::TQuillanServerApp>(Window, *Prefs, FFolder + "/app/");
      server::TServerOptions options;
      options.Port = 0;
      options.PluginFolder = std::string(QUILLAN_BIN_DIR) + "/quillans";
      App->Start(options);
    }));
    ASSERT_NE(App->Port(), 0);
  }
  void TearDown() override {
    Window.Quit();
    if (FWindowThread.joinable()) FWindowThread.join();
    if (App) App->Shutdown();
    App.reset();
    server::SetServerLogSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }

  // From the window thread: sends an "add" of a source that loads for a while and a
  // "delete", and returns once both connections have handed their work to the window
  // thread (they log just before), which is busy running this.
  void AddAndDeleteWaitingForTheWindowThread(TProtocolClient& Adder, TProtocolClient& Deleter) {
    Adder.Send("<packet type=\"add\" name=\"Fresh\" factory=\"TestQuill\" cfg=\"" +
               Base64(TestQuillConfig({{"t", "c", "r", "fresh"}}, "<loaddelay>300</loaddelay>")) + "\"/>");
    Deleter.Send(R"(<packet type="delete" name="Doomed"/>)");
    EXPECT_TRUE(Log.WaitFor("Add source request received for: Fresh"));
    EXPECT_TRUE(Log.WaitFor("Quillan deleted: Doomed"));
    // The notification follows the log line at once.
    std::this_thread::sleep_for(50ms);
  }

  TLogLines Log;
  platform::TWindowThread Window;
  std::unique_ptr<server::TQuillanServerPreferences> Prefs;
  std::unique_ptr<server::TQuillanServerApp> App;

 private:
  std::string FFolder;
  std::thread FWindowThread;
};

TEST_F(PortChange, AnAddAndADeleteInFlightWhileThePortChangesEndAndTheNewPortAnswers) {
  const std::uint16_t oldPort = App->Port();
  TProtocolClient admin(oldPort), adder(oldPort), deleter(oldPort);
  Packet added = AddTestSource(admin, "Doomed", TestQuillConfig({{"t", "c", "r", "doomed"}}));
  ASSERT_TRUE(added && HasAttr(added, "success")) << admin.LastText;

  // The preferences dialog's OK, on the window thread, while the add and the delete wait for it.
  std::promise<bool> restarted;
  ASSERT_TRUE(Window.Post([&] {
    AddAndDeleteWaitingForTheWindowThread(adder, deleter);
    Prefs->PortNum = 0;  // any free port: another than the one in use
    restarted.set_value(App->RestartListening());
  }));
  std::future<bool> result = restarted.get_future();
  EXPECT_TRUE(WithinOrEnd(result, "The port change"));

  const std::uint16_t newPort = App->Port();
  ASSERT_NE(newPort, 0);
  EXPECT_NE(newPort, oldPort);
  EXPECT_TRUE(Log.WaitFor("Server started listening on port: " + std::to_string(newPort)));
  // The old port is closed, and so are its connections.
  EXPECT_TRUE(PortRefused(oldPort));
  EXPECT_TRUE(admin.ClosedByPeer(5000));
  EXPECT_TRUE(adder.ClosedByPeer(5000));
  EXPECT_TRUE(deleter.ClosedByPeer(5000));

  // The new port answers, and the add and the delete were carried out.
  TProtocolClient client(newPort);
  EXPECT_EQ(ListedSources(client), std::vector<std::string>{"Fresh"});
  EXPECT_EQ(GetText(client, "Fresh", "t", "c", "r"), "fresh");
  EXPECT_EQ(GetText(client, "Doomed", "t", "c", "r", 300), "<none>");

  // The window thread goes on as before: a second change, with nothing in flight.
  std::promise<bool> again;
  ASSERT_TRUE(Window.Post([&] { again.set_value(App->RestartListening()); }));
  std::future<bool> againResult = again.get_future();
  EXPECT_TRUE(WithinOrEnd(againResult, "The second port change"));
  TProtocolClient later(App->Port());
  EXPECT_EQ(GetText(later, "Fresh", "t", "c", "r"), "fresh");
}

// The orderly stop on the window thread before its loop ended (the app going while the window
// thread still runs) closes connections that wait for it in the same way.
TEST_F(PortChange, AStopOnTheWindowThreadWithAnAddAndADeleteInFlightEnds) {
  TProtocolClient admin(App->Port()), adder(App->Port()), deleter(App->Port());
  Packet added = AddTestSource(admin, "Doomed", TestQuillConfig({{"t", "c", "r", "doomed"}}));
  ASSERT_TRUE(added && HasAttr(added, "success")) << admin.LastText;
  const std::uint16_t port = App->Port();

  std::promise<void> stopped;
  ASSERT_TRUE(Window.Post([&] {
    AddAndDeleteWaitingForTheWindowThread(adder, deleter);
    App->Shutdown();
    stopped.set_value();
  }));
  std::future<void> result = stopped.get_future();
  WithinOrEnd(result, "The stop");
  EXPECT_EQ(App->Port(), 0);
  EXPECT_TRUE(PortRefused(port));
  EXPECT_TRUE(adder.ClosedByPeer(5000));
  EXPECT_TRUE(deleter.ClosedByPeer(5000));
  EXPECT_TRUE(Log.WaitFor("renamed to Fresh"));
}

}  // namespace
}  // namespace quillan::e2e
