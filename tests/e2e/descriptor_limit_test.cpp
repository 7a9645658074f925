// The server under a small limit on open descriptors, as a login shell may start it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::e2e {
namespace {

using plugins::testing::Cfg;
using plugins::testing::WriteInPlace;
using Clock = std::chrono::steady_clock;

// The descriptors process Pid holds.
int DescriptorsOf(pid_t Pid) {
  int count = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(Pid) + "/fd").c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// "soft hard" of the open-files line of /proc/Pid/limits.
std::string OpenFilesLimitsOf(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(14));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

int MillisecondsLeft(Clock::time_point Deadline) {
  return static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count()));
}

// Started with soft limit 128 under hard limit 320, the server raises the soft one, serves
// as many clients as the limit allows less the reserve, each for one descriptor, and closes
// the rest at once with a line naming the cause; its file source still reads the file, and
// a rewrite reaches every client served.
TEST(DescriptorLimit, ServerServesWhatItsLimitAllowsAndItsSourceKeepsReading) {
  constexpr int kClients = 400;
  TServerProcess::TOptions options;
  options.OpenFilesSoft = 128;
  options.OpenFilesHard = 320;
  TServerProcess server(options);
  ASSERT_NE(server.Port(), 0) << server.LogText();
  EXPECT_TRUE(server.WaitForLog("Open descriptors: limit raised from 128 to 320 (the hard limit); 40 of them kept for sources and files"))
      << server.LogText();
  EXPECT_EQ(OpenFilesLimitsOf(server.Pid()), "320 320");

  const std::string file = server.Folder() + "/live.xml";
  WriteInPlace(file, "<v>1</v>");
  plugins::testing::TProtocolClient admin(server.Port());
  ASSERT_TRUE(admin.AddSource("Live", "XML Quillan Source", Cfg({{"xmlfilename", file}})));
  for (int i = 0; i < 500 && admin.GetText("Live", R"(t="" c="" r="")") != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(admin.GetText("Live", R"(t="" c="" r="")"), "1");
  const int before = DescriptorsOf(server.Pid());

  std::vector<std::unique_ptr<TProtocolClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    auto c = std::make_unique<TProtocolClient>();
    ASSERT_TRUE(c->Connect(server.Port())) << i;
    c->Send(R"(<packet type="manager"/>)");
    clients.push_back(std::move(c));
  }
  // Each client is either served or closed; none is left waiting.
  std::vector<TProtocolClient*> served;
  int refused = 0, waiting = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  for (auto& c : clients) {
    if (c->Expect("quills", MillisecondsLeft(deadline)))
      served.push_back(c.get());
    else if (c->ClosedByPeer(10))
      ++refused;
    else
      ++waiting;
  }
  EXPECT_EQ(waiting, 0);
  EXPECT_GE(served.size(), 200u);
  EXPECT_GE(refused, 1);
  EXPECT_TRUE(server.WaitForLog("Connection from 127.0.0.1 refused: the descriptors left are kept for sources and files (limit 320, 40 kept)"));
  EXPECT_NEAR(DescriptorsOf(server.Pid()) - before, static_cast<int>(served.size()), 3);

  WriteInPlace(file, "<v>2</v>");
  int pushed = 0;
  for (TProtocolClient* c : served) {
    for (Packet p; (p = c->Receive(MillisecondsLeft(deadline)));) {
      if (Attr(p, "type") == "c" && Attr(p, "n") == "Live") {
        ++pushed;
        break;
      }
    }
  }
  EXPECT_EQ(pushed, static_cast<int>(served.size()));
  EXPECT_EQ(admin.GetText("Live", R"(t="" c="" r="")"), "2");
  EXPECT_EQ(server.LogText().find("Error opening XML file"), std::string::npos);
  EXPECT_EQ(server.SanitizerReport(), "");
}

}  // namespace
}  // namespace quillan::e2e
