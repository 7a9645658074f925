// Start-up and shutdown of the real server program: the ways to stop it, the order of the
// stop with clients connected, a second instance, a failing plug-in, the monitor link.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/version_info.h"
#include "platform/stop_request.h"
#include "server/core/monitor_agent.h"
#include "server/core/tests/fake_monitor_service.h"
#include "tests/e2e/data_folder.h"
#include "tests/e2e/quillan_server_harness.h"
#include "tests/e2e/virtual_display.h"

namespace quillan::e2e {
namespace {

// The log files of a data folder (a day's file, or two around midnight).
std::string LogFileText(const TDataFolder& Data) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Data.Data() + "logs", ec))
    if (entry.path().extension() == ".log") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) text += ReadWholeFile(file);
  return text;
}

// The texts of the log's lines, in order, without their time stamps and levels.
std::vector<std::string> LogFileLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tag = line.find("] ");
    if (tag != std::string::npos) lines.push_back(line.substr(tag + 2));
  }
  return lines;
}

size_t IndexOf(const std::vector<std::string>& Lines, std::string_view Text, size_t From = 0) {
  for (size_t i = From; i < Lines.size(); ++i)
    if (Lines[i].find(Text) != std::string::npos) return i;
  return std::string::npos;
}

// The TestQuill lines "call ..." of the log file after From, as "Source: call".
std::vector<std::string> SourceCalls(const std::vector<std::string>& Lines, size_t From) {
  std::vector<std::string> calls;
  for (size_t i = From; i < Lines.size(); ++i) {
    const std::string& line = Lines[i];
    if (line.rfind("TestQuill (", 0) != 0) continue;
    const size_t close = line.find(") call ");
    if (close == std::string::npos) continue;
    calls.push_back(line.substr(11, close - 11) + ": " + line.substr(close + 7));
  }
  return calls;
}

enum class TStopBy { StopRequest, Terminate, Interrupt };

class ServerStop : public ::testing::TestWithParam<TStopBy> {};

// With clients connected (one logged in, one not): every connection is closed before the
// sources hear of the stop, which they do last first; the configuration is written once,
// after that; then the sources are shut down and freed; the exit code is 0.
TEST_P(ServerStop, ClosesConnectionsThenStopsSourcesThenWritesTheConfigurationOnce) {
  TDataFolder data;
  const std::string settings = "<logcalls>BeforeShutdown,SaveToXML</logcalls><value t=\"\" c=\"x\" r=\"\" v=\"1\"/>";
  TDataFolder::Write(data.ConfigFile(), ConfigurationText("", TestQuillEntry("First", true, settings) +
                                                                  TestQuillEntry("Second", true, settings)));
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  TProtocolClient manager(server.Port()), plain(server.Port());
  manager.Send(R"(<packet type="manager"/>)");
  ASSERT_TRUE(manager.Expect("quills")) << manager.LastText;
  EXPECT_EQ(GetText(plain, "Second", "", "x", ""), "1");
  ASSERT_TRUE(server.WaitForLog("Quillan client connected"));

  switch (GetParam()) {
    case TStopBy::StopRequest: {
      std::string output;
      EXPECT_EQ(SendStopRequest(server.RuntimeDir(), &output), 0) << output;
      EXPECT_NE(output.find("stop request sent to 1 running Quillan Server"), std::string::npos) << output;
      break;
    }
    case TStopBy::Terminate: kill(server.Pid(), SIGTERM); break;
    case TStopBy::Interrupt: kill(server.Pid(), SIGINT); break;
  }
  EXPECT_TRUE(manager.ClosedByPeer());
  EXPECT_TRUE(plain.ClosedByPeer());
  const int status = server.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");

  const std::string log = LogFileText(data);
  const std::vector<std::string> lines = LogFileLines(log);
  const size_t stopping = IndexOf(lines, "Quillan server stopping");
  ASSERT_NE(stopping, std::string::npos) << log;
  EXPECT_NE(IndexOf(lines, "Stop requested by"), std::string::npos);
  // Both connections end before the first source hears of the stop.
  const size_t firstCall = IndexOf(lines, ") call ", stopping);
  size_t disconnected = stopping;
  for (int i = 0; i < 2; ++i) {
    disconnected = IndexOf(lines, "Quillan client disconnected", disconnected + 1);
    ASSERT_NE(disconnected, std::string::npos) << log;
    EXPECT_LT(disconnected, firstCall) << log;
  }
  const std::vector<std::string> expected = {
      "Second: BeforeShutdown", "First: BeforeShutdown",  // the stop, last first
      "First: SaveToXML",       "Second: SaveToXML",      // the configuration, written once
      "Second: BeforeShutdown", "First: BeforeShutdown",  // the sources freed, last first
  };
  EXPECT_EQ(SourceCalls(lines, stopping), expected) << log;
  EXPECT_NE(IndexOf(lines, "Quillan server stopped", stopping), std::string::npos);

  const std::string written = ReadWholeFile(data.ConfigFile());
  EXPECT_NE(written.find("name=\"First\""), std::string::npos) << written;
  EXPECT_NE(written.find("name=\"Second\""), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(Stop, ServerStop,
                         ::testing::Values(TStopBy::StopRequest, TStopBy::Terminate, TStopBy::Interrupt),
                         [](const auto& Info) {
                           switch (Info.param) {
                             case TStopBy::StopRequest: return std::string("StopRequest");
                             case TStopBy::Terminate: return std::string("SIGTERM");
                             default: return std::string("SIGINT");
                           }
                         });

// The log file's own texts: the header names the program and its version as the version
// text ("v1.0 build 7", " beta" for a release 0), the start line carries the same, and the
// protocol server's lines read "Server: " before their text; the host's lines do not.
TEST(ServerLogFile, HeaderStartLineAndProtocolServerLines) {
  TDataFolder data;
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  {
    TProtocolClient client(server.Port());
    client.Send(R"(<packet type="add" name="Added" factory="TestQuill" cfg=""/>)");
    EXPECT_TRUE(client.Expect("add")) << client.LastText;
  }
  ASSERT_TRUE(server.WaitForLog("Quillan client disconnected"));
  EXPECT_EQ(server.Stop(), 0);

  const std::string version = "v" + foundation::GetVersionText("");
  const std::string log = LogFileText(data);
  EXPECT_EQ(log.rfind("*** voQuillanServer " + version + " started @ ", 0), 0u) << log;
  const std::vector<std::string> lines = LogFileLines(log);
  const std::string port = std::to_string(server.Port());
  for (const std::string& line : {"*** Started Vorpane Quillan Server " + version,
                                  "Server: Server started listening on port: " + port,
                                  std::string("Server: Quillan client connected: 127.0.0.1"),
                                  std::string("Server: Quillan client disconnected 127.0.0.1")})
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end()) << line << "\n" << log;
  const size_t renamed = IndexOf(lines, " renamed to Added");
  ASSERT_NE(renamed, std::string::npos) << log;
  EXPECT_NE(lines[renamed].rfind("Server: ", 0), 0u) << log;
}

// UTF-16 little-endian code units of Text, with or without the null terminator.
std::string Utf16(std::string_view Text, bool Terminated = true) {
  std::string bytes;
  for (char c : Text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  if (Terminated) bytes.append(2, '\0');
  return bytes;
}

// Only dwData 555 with exactly the text "-STOP" stops the server; anything else is ignored.
TEST(ServerStopRequest, OnlyTheExactRequestStopsTheServer) {
  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << server.LogText();
  const struct {
    const char* Why;
    std::uint64_t Data;
    std::string Bytes;
  } ignored[] = {
      {"another dwData", 554, Utf16("-STOP")},
      {"lower case", 555, Utf16("-stop")},
      {"a longer text", 555, Utf16("-STOPX")},
      {"no terminator", 555, Utf16("-STOP", false)},
      {"8-bit text", 555, std::string("-STOP", 6)},
      {"nothing", 555, ""},
  };
  for (const auto& k : ignored) {
    SCOPED_TRACE(k.Why);
    EXPECT_EQ(platform::SendCopyDataToProgram("voQuillanServer", k.Data, k.Bytes, server.RuntimeDir()), 1);
  }
  // The receiver takes them in order, at once; give it time to act on any of them wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TProtocolClient client(server.Port());
  client.Send(R"(<packet type="api"/>)");
  EXPECT_TRUE(client.Expect("quills")) << client.LastText;
  EXPECT_TRUE(server.Alive());
  EXPECT_EQ(server.LogFileText().find("Stop requested"), std::string::npos);

  // Bytes after the terminator are not looked at.
  EXPECT_EQ(platform::SendCopyDataToProgram("voQuillanServer", 555, Utf16("-STOP") + "trailing", server.RuntimeDir()),
            1);
  const int status = server.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // With nobody to take it, -STOP says so and fails.
  std::string output;
  EXPECT_EQ(SendStopRequest(server.RuntimeDir(), &output), 1);
  EXPECT_NE(output.find("no running Quillan Server"), std::string::npos) << output;
}

// A second instance, with no display to ask on, takes the safe answer: it says so, logs
// nothing to a log file and ends with 0; the first keeps serving.
TEST(ServerInstance, ASecondInstanceEndsAndTheFirstServesOn) {
  TServerProcess first;
  ASSERT_NE(first.Port(), 0) << first.LogText();
  TServerProcess::TOptions options;
  options.Env.push_back({"XDG_RUNTIME_DIR", first.RuntimeDir()});
  TServerProcess second(options);
  EXPECT_EQ(second.Port(), 0);
  const int status = second.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << second.LogText();
  EXPECT_NE(second.LogText().find("An instance of the Quillan Server is already running"), std::string::npos)
      << second.LogText();
  EXPECT_EQ(second.LogFileText(), "");

  TProtocolClient client(first.Port());
  client.Send(R"(<packet type="api"/>)");
  EXPECT_TRUE(client.Expect("quills")) << client.LastText;
  EXPECT_TRUE(first.Alive());

  // Once the first has ended, the next instance starts.
  EXPECT_EQ(first.Stop(), 0);
  TServerProcess third(options);
  EXPECT_NE(third.Port(), 0) << third.LogText();
  EXPECT_EQ(third.Stop(), 0);
}

// A plug-in that throws, in a request and while the server stops, is logged and answered
// with nothing; the server serves on, stops in order and writes its configuration.
TEST(ServerPluginFailure, AnExceptionInAPluginIsReportedAndTheServerGoesOn) {
  TDataFolder data;
  TDataFolder::Write(
      data.ConfigFile(),
      ConfigurationText("", TestQuillEntry("Boom", true,
                                           "<throw>GetDataFromXML,BeforeShutdown</throw>"
                                           "<value t=\"\" c=\"x\" r=\"\" v=\"1\"/>") +
                                TestQuillEntry("Calm", true, "<value t=\"\" c=\"x\" r=\"\" v=\"2\"/>")));
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  TProtocolClient client(server.Port());
  EXPECT_EQ(GetText(client, "Boom", "", "x", "", 1000), "<none>");
  EXPECT_TRUE(server.WaitForLog("*Exception in gettext for Quill: Boom"));
  EXPECT_EQ(GetText(client, "Calm", "", "x", ""), "2");
  EXPECT_EQ(GetText(client, "Calm", "#throw", "", "", 1000), "<none>");
  EXPECT_EQ(GetText(client, "Calm", "", "x", ""), "2");
  EXPECT_TRUE(server.Alive());

  const int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
  const std::string log = LogFileText(data);
  EXPECT_NE(log.find("*Exception in BeforeShutdown of Boom: TestQuill: BeforeShutdown failed"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Quillan server stopped"), std::string::npos);
  const std::string written = ReadWholeFile(data.ConfigFile());
  EXPECT_NE(written.find("name=\"Boom\""), std::string::npos) << written;
  EXPECT_NE(written.find("name=\"Calm\""), std::string::npos) << written;
}

// Started with MONITORPORT:<port>, the server logs in to the monitor service there and
// reports who it is, that it runs, and at the end that it terminates.
TEST(ServerMonitor, ReportsToTheMonitorServiceOnTheCommandLinePort) {
  TFakeMonitorService service(server::DefaultMonitorSharedText());
  service.SetServerInfo(
      "<packet type=\"serverinfo\"><version>3.1</version><protocolversion>1</protocolversion>"
      "<uid>e2e-uid</uid></packet>");
  TServerProcess::TOptions options;
  // The last argument wins; the letter case of the name does not matter.
  options.Args = {"MONITORPORT:1", "monitorport:" + std::to_string(service.Port())};
  TServerProcess server(options);
  ASSERT_NE(server.Port(), 0) << server.LogText();

  auto status = [](const std::vector<TFakePacket>& Packets, const std::string& Name, const std::string& Value) {
    return std::any_of(Packets.begin(), Packets.end(), [&](const TFakePacket& p) {
      return p.Type == "status" && std::find(p.Children.begin(), p.Children.end(), std::pair(Name, Value)) !=
                                       p.Children.end();
    });
  };
  EXPECT_TRUE(service.WaitFor([](const auto& Packets) {
    return std::any_of(Packets.begin(), Packets.end(), [](const TFakePacket& p) { return p.Type == "login"; });
  }));
  EXPECT_TRUE(server.WaitForLog("Connection with Monitor Service validated")) << server.LogText();
  EXPECT_TRUE(service.WaitFor([&](const auto& Packets) { return status(Packets, "voAppName", "Quillan Server"); }));
  EXPECT_TRUE(service.WaitFor([&](const auto& Packets) {
    return status(Packets, "voAppStatus", std::to_string(server::vasRunning));
  }));
  for (const TFakePacket& p : service.Packets()) {
    if (p.Type != "login") continue;
    EXPECT_EQ(p.SubType, TFakeMonitorService::Digest(server::DefaultMonitorSharedText() + "e2e-uid"));
    ASSERT_FALSE(p.Children.empty());
    EXPECT_EQ(p.Children[0], std::pair(std::string("appname"),
                                       "voQuillanServer(" + std::to_string(server.Pid()) + ")"));
  }

  const int exit = server.Stop();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit << "\n" << server.LogText();
  EXPECT_TRUE(status(service.Packets(), "voAppStatus", std::to_string(server::vasTerminating)));
}

}  // namespace
}  // namespace quillan::e2e

namespace quillan::e2e {
namespace {

// The configuration a first "make run" gets, over the sample document, answers the
// requests the README shows, byte for byte, to a client that has finished sending.
TEST(FirstRunSample, AnswersTheReadmeRequests) {
  TDataFolder data;
  std::string config = ReadWholeFile(std::string(QUILLAN_SOURCE_DIR) + "/server/sample/quillans.dat.in");
  const std::string placeholder = "@SAMPLE_XML@";
  ASSERT_NE(config.find(placeholder), std::string::npos);
  config.replace(config.find(placeholder), placeholder.size(),
                 XmlAttr(std::string(QUILLAN_SOURCE_DIR) + "/server/sample/sample.xml"));
  TDataFolder::Write(data.ConfigFile(), config);
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  ASSERT_TRUE(server.WaitForLog("Sample quill enabled")) << server.LogText();
  {
    // The source reads its file on a thread of its own: wait until it has.
    TProtocolClient reader(server.Port());
    bool read = false;
    for (int i = 0; i < 500 && !read; ++i) {
      read = GetText(reader, "Sample", "", "", "league") == "Sample League";
      if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(read) << server.LogText();
  }

  const struct {
    std::string Request, Reply;
  } cases[] = {
      {"00000046\r\n<packet type=\"gettext\" quill=\"Sample\" id=\"1\" t=\"\" c=\"home\" r=\"score\"/>",
       "00000026\r\n<packet type=\"data\" id=\"1\" data=\"21\"/>"},
      {TProtocolClient::Frame(R"(<packet type="gettext" quill="Sample" id="1" t="" c="away" r="team"/>)"),
       TProtocolClient::Frame(R"(<packet type="data" id="1" data="Bears"/>)")},
      {TProtocolClient::Frame(R"(<packet type="gettext" quill="Sample" id="1" t="" c="play" r=""/>)"),
       TProtocolClient::Frame(R"(<packet type="data" id="1" data="Lions touchdown"/>)")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Request);
    TProtocolClient client(server.Port());
    ASSERT_TRUE(client.SendRaw(k.Request));
    // The README's client finishes sending at once (nc -q1).
    ASSERT_EQ(shutdown(client.Handle(), SHUT_WR), 0);
    std::string text;
    ASSERT_TRUE(client.ReceiveText(text));
    EXPECT_EQ(TProtocolClient::Frame(text), k.Reply) << server.LogText();
  }
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace quillan::e2e

namespace quillan::e2e {
namespace {

// With a display the server shows its windows, and the toolkit's loop still carries out what
// connection threads hand to the window thread; the stop request ends it in order.
TEST(ServerWindows, WithADisplayAddsRunOnTheWindowThreadAndTheStopIsOrderly) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the toolkit is not built for the thread sanitizer, which then reports its inner workings";
#endif
  TVirtualDisplay display;
  if (display.Display().empty()) GTEST_SKIP() << "no virtual display";
  TDataFolder data;
  TServerProcess::TOptions options = data.Options();
  options.Env.push_back({"DISPLAY", display.Display()});
  options.Env.push_back({"QT_QPA_PLATFORM", "xcb"});
  // No message bus: what the toolkit would look for there (a tray, accessibility) stays off.
  options.Env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.Root() + "/no-bus"});
  TServerProcess server(options);
  ASSERT_NE(server.Port(), 0) << server.LogText();
  TProtocolClient client(server.Port());
  Packet added = AddTestSource(client, "Windowed", TestQuillConfig({{"", "x", "", "shown"}}));
  ASSERT_TRUE(added) << server.LogText();
  EXPECT_TRUE(HasAttr(added, "success")) << client.LastText;
  EXPECT_EQ(GetText(client, "Windowed", "", "x", ""), "shown");

  std::string output;
  EXPECT_EQ(SendStopRequest(server.RuntimeDir(), &output), 0) << output;
  const int status = server.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
  EXPECT_NE(ReadWholeFile(data.ConfigFile()).find("name=\"Windowed\""), std::string::npos);
  // The windows were there: the stop saved the main window's position.
  const std::string registry = ReadWholeFile(server.Folder() + "/config/Kalvoro/registry/HKEY_CURRENT_USER.ini");
  EXPECT_NE(registry.find("QuillServer"), std::string::npos) << registry;
}

}  // namespace
}  // namespace quillan::e2e
