/*
 * Runs the built program as a child process and judges it from outside: by exit code, by output,
 * by the settings left in the registry and by the archives in the log folder. CliTest::Run builds
 * the shell command and gathers the result; Stored and Archives then read what the child left
 * behind. Python peers on loopback take the place of the proxy, or of a port that refuses the
 * connection. Within a test, later runs start from the settings earlier ones stored.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "logcollector/cli/log_collector_cli.h"
#include "logcollector/engine/tests/peers.h"

namespace quillan::logcollector::cli {
namespace {

using namespace quillan::logcollector::testing;

struct TRun {
  int Code = -1;
  std::string Output;
};

// Inside single quotes the shell takes everything but the quote itself literally, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& Arg) {
  std::string q = "'";
  for (char c : Arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Every test names a time server on loopback in the registry before the program starts.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { Folders.Preset({{"ntp", "127.0.0.1"}}); }

  TRun Run(const std::vector<std::string>& Args) const {
    std::string command = std::string(QUILLAN_BIN_DIR) + "/voLogCollectorCLI";
    for (const std::string& a : Args) command += " " + ShellQuoted(a);
    TRun run;
    // Errors go into the same pipe, so a check for empty output covers them as well.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return run;
    char buffer[4096];
    // Reads to the end before pclose; closing the pipe early could cut the child off in the middle
    // of its output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) run.Output.append(buffer, n);
    const int status = ::pclose(p);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // "<no key>" keeps a missing key apart from an empty value, so expecting "" also requires that
  // the key exists.
  std::string Stored(const char* Name) const {
    platform::TRegistry reg;
    return reg.OpenKeyReadOnly("Software\\Kalvoro\\voLogTool\\info") ? reg.ReadString(Name) : "<no key>";
  }
  // The newline ties the match to the end of an output line; its beginning is not checked.
  static bool Has(const TRun& R, const std::string& Line) { return R.Output.find(Line + "\n") != std::string::npos; }
  // Directory order is unspecified, so the tests take element 0 only after checking that there is
  // just one archive.
  std::vector<std::string> Archives() const {
    std::vector<std::string> zips;
    for (const auto& f : fs::directory_iterator(Folders.LogFolder()))
      if (f.path().extension() == ".zip") zips.push_back(f.path());
    return zips;
  }

  TCollectorFolders Folders;
};

TEST_F(CliTest, SwitchFormsSetTheSiteInformation) {
  const struct {
    std::vector<std::string> Args;
    const char* Station;
    const char* Desc;
  } cases[] = {
      {{"/station:WXYZ"}, "WXYZ", ""},
      {{"/station", "WXYZ"}, "WXYZ", ""},
      {{"-STATION", "WXYZ"}, "WXYZ", ""},
      {{"/stationWXYZ", "/desc=Gateway"}, "WXYZ", "=Gateway"},
      {{"/station", "/desc", "X"}, "", "X"},
      {{"/station", "first", "/station", "second"}, "first", ""},
      {{"/station", "A", "/fullinfo", "B;Channel 1/2;C"}, "B", "Channel 1/2"},
  };
  for (const auto& c : cases) {
    // No case expects "old", so a switch that had no effect shows up. The description is reset
    // because an earlier case may have stored one.
    Folders.Preset({{"station", "old"}, {"desc", ""}});
    std::vector<std::string> args = c.Args;
    // Being a switch itself, it is not taken as the value of a switch before it.
    args.push_back("/info_only");
    const TRun r = Run(args);
    EXPECT_EQ(r.Code, 0) << r.Output;
    EXPECT_TRUE(Has(r, std::string("Station Name: \"") + c.Station + "\"")) << ::testing::PrintToString(c.Args) << r.Output;
    EXPECT_TRUE(Has(r, std::string("Machine Description: \"") + c.Desc + "\"")) << r.Output;
    EXPECT_EQ(Stored("station"), c.Station);
  }
}

TEST_F(CliTest, InfoOnlyShowsAndStores) {
  const TRun r = Run({"/info_only", "/station", "NEW", "/contact", "Ann", "/email", "a@example.test", "/phone", "5",
                      "/useproxy", "proxy1"});
  EXPECT_EQ(r.Code, 0);
  // The block must be the end of the output: its position equals the output's length less its own.
  // What comes before it is left open.
  EXPECT_EQ(r.Output.find("Station Name: \"NEW\"\nMachine Description: \"\"\nContact Person: \"Ann\"\n"
                          "Contact Email: \"a@example.test\"\nContact Phone Number: \"5\"\n"
                          "FTP Proxy: \"proxy1:21\"\nNTP Host: \"127.0.0.1\"\n"),
            r.Output.size() - std::string("Station Name: \"NEW\"\nMachine Description: \"\"\nContact Person: \"Ann\"\n"
                                          "Contact Email: \"a@example.test\"\nContact Phone Number: \"5\"\n"
                                          "FTP Proxy: \"proxy1:21\"\nNTP Host: \"127.0.0.1\"\n").size())
      << r.Output;
  EXPECT_EQ(Stored("station"), "NEW");
  EXPECT_EQ(Stored("proxyhost"), "proxy1");
  EXPECT_EQ(Stored("proxyport"), "21");
  EXPECT_EQ(Stored("useproxy"), "1");

  // A lone /useproxy turns the proxy off; host:port keeps the port.
  EXPECT_TRUE(Has(Run({"/info_only", "/useproxy"}), "FTP Proxy: <none>"));
  EXPECT_TRUE(Has(Run({"/info_only", "/useproxy", "127.0.0.1:2121"}), "FTP Proxy: \"127.0.0.1:2121\""));
  EXPECT_EQ(Stored("proxyport"), "2121");
}

TEST_F(CliTest, BadProxyPortAndMissingInformationEndWith16AndStoreNothing) {
  // /info_only needs neither station nor description, so the 16 can come only from the port.
  TRun r = Run({"/info_only", "/station", "S", "/useproxy", "proxy1:x"});
  EXPECT_EQ(r.Code, 16);
  EXPECT_TRUE(Has(r, "invalid parameter for proxy port [/useproxy <host[:port]>]: proxy1:x")) << r.Output;
  // The station was already in the engine when the port was refused; it is not stored because the
  // run ended early.
  EXPECT_EQ(Stored("station"), "");

  r = Run({"/station", "S"});
  EXPECT_EQ(r.Code, 16);
  EXPECT_NE(r.Output.find("\nThis tool require both Station Name and Machine Description for log collection.\n"
                          "Machine Description: \"\"\nStation Name: \"S\"\n\n"
                          "Please use the [/station <station name>] [/desc <machine description>] parameters\n"),
            std::string::npos)
      << r.Output;
  EXPECT_EQ(Stored("station"), "");

  r = Run({"/quiet", "/station", "S"});
  EXPECT_EQ(r.Code, 16);
  EXPECT_EQ(r.Output, "");
}

TEST_F(CliTest, HelpWritesTheUsageAndTouchesNothing) {
  // Two forms at once: either first character, and another letter case.
  for (const char* help : {"/?", "-HELP"}) {
    const TRun r = Run({help, "/station", "S"});
    EXPECT_EQ(r.Code, 0);
    // Covers main's name handling too: it must cut the executable's path down to this name.
    EXPECT_EQ(r.Output, GetUsageText("voLogCollectorCLI"));
  }
  EXPECT_EQ(Stored("station"), "");
  const std::string usage = GetUsageText("voLogCollectorCLI");
  EXPECT_EQ(usage.rfind("\r\nVorpane command line log collector tool.\r\n", 0), 0u);
  EXPECT_NE(usage.find("\r\nvoLogCollectorCLI [/help] [/quiet] [/collect_only] [/info_only]\r\n"), std::string::npos);
  EXPECT_NE(usage.find("(i.e. Gateway, \"Channel 1/2\", etc.)\r\n"), std::string::npos);
  EXPECT_NE(usage.find("\r\n                   \"station;desc;contact;email;phone;time;comments\"\r\n"),
            std::string::npos);
  EXPECT_EQ(usage.substr(usage.size() - 2), "\r\n");
}

TEST_F(CliTest, CollectOnlyWritesTheArchiveAndNeverConnects) {
  TPeer peer({kPython, PeerScript("ftp_peer.py"), Folders.Root + "/ftp", Folders.Root + "/record.jsonl",
              "customerlogs@ftp.kalvoro.com", ""});
  ASSERT_GT(peer.Port(), 0);
  // Eight parts for seven fields: the comments keep the last ";" and become "G;H". The proxy is a
  // running peer, so a missing connection is the program's choice and not a failure to connect.
  const TRun r = Run({"/collect_only", "/fullinfo", "A;B;C;D;E;F;G;H", "/useproxy",
                      "127.0.0.1:" + std::to_string(peer.Port())});
  EXPECT_EQ(r.Code, 0) << r.Output;
  EXPECT_TRUE(Has(r, "Collecting Logs:"));
  EXPECT_TRUE(Has(r, "Finished collecting logs!"));
  EXPECT_EQ(r.Output.find("Uploading Logs:"), std::string::npos);
  ASSERT_EQ(Archives().size(), 1u);
  const TArchiveContents a = ReadArchive(Archives()[0]);
  const std::string info = a.Data.at("Info.txt");
  for (const char* line : {"Machine Description: B\r\n", "Station: A\r\n", "Contact: C\r\n", "Email: D\r\n",
                           "Phone: E\r\n", "Comments: G;H\r\n", "Time of Issue: F\r\n"})
    EXPECT_NE(info.find(line), std::string::npos) << line << info;
  // The upload test finds the login in this file; its absence here stands for no connection.
  EXPECT_FALSE(fs::exists(Folders.Root + "/record.jsonl"));
  EXPECT_EQ(Stored("station"), "A");
}

TEST_F(CliTest, UploadThroughTheProxyAndARefusedLogin) {
  TPeer peer({kPython, PeerScript("ftp_peer.py"), Folders.Root + "/ftp", Folders.Root + "/record.jsonl",
              "customerlogs@ftp.kalvoro.com", ""});
  ASSERT_GT(peer.Port(), 0);
  const std::string proxy = "127.0.0.1:" + std::to_string(peer.Port());

  // The stored password is empty, as the peer wants.
  TRun r = Run({"/station", "WXYZ", "/desc", "Gateway", "/useproxy", proxy});
  EXPECT_EQ(r.Code, 0) << r.Output;
  EXPECT_TRUE(Has(r, "Uploading Logs:"));
  EXPECT_TRUE(Has(r, "Connected to Kalvoro FTP."));
  EXPECT_TRUE(Has(r, std::string("Please contact Kalvoro Technical Support at ") + kSupportEmail));
  EXPECT_TRUE(Has(r, "  to notify them that logs have been uploaded."));
  ASSERT_EQ(Archives().size(), 1u);
  const std::string name = fs::path(Archives()[0]).filename();
  // The upload must keep the archive's name and match it byte for byte.
  EXPECT_EQ(ReadFile(Folders.Root + "/ftp/Customer Logs/Sites/voLog/" + name), ReadFile(Archives()[0]));
  EXPECT_NE(ReadFile(Folders.Root + "/record.jsonl").find("\"user\": \"customerlogs@ftp.kalvoro.com\""),
            std::string::npos);

  // A refused login fails the run for the calling script and stores nothing.
  platform::TRegistry reg;
  reg.OpenKey("Software\\Kalvoro\\voLogTool\\info", true);
  // Replaces the empty password the peer wants, so the next login is refused.
  reg.WriteString("ftppassword", "00112233445566778899AABBCCDDEEFF");
  // A new station name, so that the last check can tell whether this run stored it.
  r = Run({"/station", "KXYZ", "/desc", "Gateway", "/useproxy", proxy});
  EXPECT_EQ(r.Code, 17) << r.Output;
  EXPECT_TRUE(Has(r, "FTP Login Error: Authentication failed.")) << r.Output;
  EXPECT_TRUE(Has(r, std::string("Failed uploading logs.  You may email them to ") + kSupportEmail + " instead."));
  EXPECT_EQ(Stored("station"), "WXYZ");
}

TEST_F(CliTest, UnreachableServerEndsWith17AndAnArchiveErrorWith1) {
  TPeer closed({kPython, PeerScript("sntp_peer.py"), "silence", "0"});  // a UDP port: TCP there is refused
  TRun r = Run({"/station", "S", "/desc", "D", "/useproxy", "127.0.0.1:" + std::to_string(closed.Port())});
  EXPECT_EQ(r.Code, 17) << r.Output;
  EXPECT_NE(r.Output.find("Failed uploading logs."), std::string::npos);

  // The log folder is a file: the archive cannot be written.
  fs::remove_all(Folders.LogFolder());
  // The name without its last character, the folder's closing slash, now belongs to a file.
  WriteFile(Folders.LogFolder().substr(0, Folders.LogFolder().size() - 1), "in the way");
  r = Run({"/quiet", "/collect_only", "/station", "S2", "/desc", "D"});
  EXPECT_EQ(r.Code, 1);
  // Position 0 shows that /quiet held back the log lines, while the exception's text still came
  // out under its bare class name.
  EXPECT_EQ(r.Output.rfind("ELogCollectorError: ", 0), 0u) << r.Output;
  EXPECT_EQ(Stored("station"), "") << "neither run stores anything";
}

}  // namespace
}  // namespace quillan::logcollector::cli
