// The source: framing through the kit framer, the transports with real loopback peers,
// the table store and its change report, the reset timer, the recorder, the settings and
// the setup dialog's locking.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>

#include "plugins/DeviceKit/tests/source_fixture.h"
#include "plugins/NHLHitsQuill/tests/nhl_test_support.h"

namespace quillan::plugins::nhl {
namespace {

namespace fs = std::filesystem;
using device::testing::ConnectTcp;
using device::testing::FreePort;
using device::testing::SendUdp;
using testing::Goal;
using testing::Player;
using testing::Wire;

// Binary mode keeps the "\r\n" line ends as they were written; a file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every goal scorer's name in GoalData, in order.
std::string Scorers(testing::TNHLFixture& f) {
  // Collects the GoalNumber cells, each in brackets, so goals 1 and 2 give "[1][2]". The brackets
  // keep "1" from being found inside "11".
  std::string names;
  for (int i = 1; i <= 8; ++i) {
    bool found = false;
    const std::string v = f.Get("GoalData", "Home\\Goal<" + std::to_string(i) + ">\\GoalNumber", "", &found);
    // The list ends at the first index with no cell, or at a number already collected, so an index
    // past the last goal that repeats an earlier one adds nothing. The loop looks at 8 goals at
    // most.
    if (!found || (i > 1 && names.find("[" + v + "]") != std::string::npos)) break;
    names += "[" + v + "]";
  }
  return names;
}

TEST(NHLSource, FramingAsTheKitFramerCutsIt) {
  const std::string g1 = Goal("1", "H"), g2 = Goal("2", "H");
  // The padding lengthens the last, empty field and adds no "|", so the record still has its 19
  // fields and parses as goal 3 at exactly the longest length allowed. One more byte makes it
  // overflow.
  const std::string big = Goal("3", "H") + std::string(kMaxMessage - Goal("3", "H").size(), 'x');
  ASSERT_EQ(big.size(), kMaxMessage);
  struct TCase {
    const char* Name;
    std::vector<std::string> Chunks;
    std::string Scorers;
    std::size_t Overflows;
  } cases[] = {
      {"stx etx", {Wire(g1)}, "[1]", 0},
      {"empty frame", {"\x02\x03"}, "", 0},
      {"before the first stx", {g1 + "\x03"}, "[1]", 0},
      {"stx drops what came before", {"junk\x02" + g1 + "\x03"}, "[1]", 0},
      {"4095 bytes", {Wire(big)}, "[3]", 0},
      {"4096 bytes then resync", {Wire(big + "y") + Wire(g2)}, "[2]", 1},
      // The bytes after the overflow up to the next STX are no message.
      {"overflow then fragment", {"\x02" + big + "y" + g2 + "\x03" + Wire(g1)}, "[1]", 1},
      {"zeros at chunk end", {Wire(g1) + std::string(3, '\0')}, "[1]", 0},
      {"zeros inside", {"\x02" + g1.substr(0, 4) + std::string(1, '\0') + g1.substr(4) + "\x03"}, "[1]", 0},
      {"split across reads", {"\x02" + g1.substr(0, 3), g1.substr(3, 5), g1.substr(8) + "\x03\x02", g2 + "\x03"}, "[1][2]", 0},
  };
  // Each case gets a fixture of its own, so neither stored goals nor a half-read message carry
  // over to the next.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    testing::TNHLFixture f;
    f.Load();
    // One chunk stands for one read of a transport. In the split case the first chunk ends after
    // "5|1" and the third ends with the STX of the second goal, so the framer must keep its state
    // between calls.
    for (const auto& c : k.Chunks) f.Feed(c);
    EXPECT_EQ(Scorers(f), k.Scorers);
    EXPECT_EQ(f.Lines("Byte limit exceeded"), k.Overflows);
    // Empty frames, dropped bytes and overflows must not reach the parser: none of them may be
    // logged as an invalid message.
    EXPECT_EQ(f.Lines("Invalid Message"), 0u);
  }
}

TEST(NHLSource, InvalidMessagesAreLoggedEscaped) {
  testing::TNHLFixture f;
  f.Load();
  // Control bytes go to the log as \x and two upper-case hex digits, so the byte 1b reads \x1B. A
  // text without "|" gives the invalid line, while the type 12 below gives two lines: its data as
  // information, then the invalid line with the other flag.
  f.Feed(Wire("no bar\x01\x1b"));
  f.Feed(Wire("12|x\x07"));
  EXPECT_TRUE(f.Wrapper.HasLog("Invalid Message: no bar\\x01\\x1B", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Unknown Message Data: 12|x\\x07", false));
  EXPECT_TRUE(f.Wrapper.HasLog("Invalid Message: 12|x\\x07", true));
}

TEST(NHLSource, TwoTcpClientsAreFramedApartAndUdpDatagramsArrive) {
  testing::TNHLFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  f.Load({{"mode", "1"}, {"tcpport", std::to_string(port)}});
  ASSERT_TRUE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "TCP Port " + std::to_string(port));
  const int a = ConnectTcp(port), b = ConnectTcp(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const std::string ga = Wire(Goal("1", "H")), gb = Wire(Goal("2", "H"));
  // Interleaved halves: each connection keeps its own partial message.
  ASSERT_GT(::send(a, ga.data(), 6, MSG_NOSIGNAL), 0);
  ASSERT_GT(::send(b, gb.data(), 7, MSG_NOSIGNAL), 0);
  // Gives the source time to read both halves before the rest is sent; otherwise a half and its
  // rest could arrive in one read and the test would show nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(::send(a, ga.data() + 6, ga.size() - 6, MSG_NOSIGNAL), 0);
  ASSERT_GT(::send(b, gb.data() + 7, gb.size() - 7, MSG_NOSIGNAL), 0);
  // Records arrive on their own time, so the cells are polled for up to 2 s. Drain lets the
  // messages already posted to the window thread run before the next look.
  for (int i = 0; i < 200 && Scorers(f) != "[1][2]"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.Window.Drain();
  }
  EXPECT_EQ(Scorers(f), "[1][2]");
  EXPECT_TRUE(f.Wrapper.WaitForLog("TCP Client Connected."));
  ::close(a);
  ::close(b);

  const std::uint16_t udp = FreePort(SOCK_DGRAM);
  // Loading again on the same source swaps the transport but keeps the tables, which is why the
  // goals of the TCP clients are still expected in front of goal 3.
  f.Load({{"mode", "2"}, {"tcpport", std::to_string(udp)}});
  EXPECT_TRUE(f.Wrapper.HasLog("UDP client listening...", false));
  EXPECT_EQ(f.Source->GetConfigDescription(), "UDP Port " + std::to_string(udp));
  SendUdp(udp, Wire(Goal("3", "H")) + std::string(4, '\0'));
  for (int i = 0; i < 200 && Scorers(f) != "[1][2][3]"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.Window.Drain();
  }
  EXPECT_EQ(Scorers(f), "[1][2][3]");
}

// Ports another socket holds (TCP and UDP) and a serial port that is not there: not
// connected, said as information with the reason.
TEST(NHLSource, APortAlreadyTakenIsNotConnected) {
  // Holds the port for the whole test, so the source's own attempt to open it has to fail.
  device::testing::TTakenPort taken(SOCK_STREAM, true);
  testing::TNHLFixture f;
  f.Load({{"mode", "1"}, {"tcpport", std::to_string(taken.Number)}});
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to port " + std::to_string(taken.Number));
  // Exactly one line: a failed open is reported once. The text ends at the colon because the
  // reason after it is not part of this check.
  EXPECT_EQ(device::testing::CountLines(f.Wrapper, "Cannot open TCP port " + std::to_string(taken.Number) + ": ", false),
            1u);
  // Data while disconnected is dropped.
  f.Feed(Wire(Goal("1", "H")));
  // No table at all, rather than an empty one: the record was not even parsed into the store.
  EXPECT_EQ(f.Source->TableCount(), 0u);
  device::testing::TTakenPort udp(SOCK_DGRAM);
  f.Load({{"mode", "2"}, {"tcpport", std::to_string(udp.Number)}});
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to port " + std::to_string(udp.Number));
  const std::string why = "cannot bind UDP port " + std::to_string(udp.Number) + ": Address already in use";
  // The reason names the port again, so the full line holds the number twice, once from the source
  // and once from the failed bind.
  EXPECT_TRUE(f.Wrapper.HasLog("Cannot open UDP port " + std::to_string(udp.Number) + ": " + why, false));
  f.Load({{"mode", "0"}, {"port", "250"}});
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");
  EXPECT_TRUE(f.Wrapper.HasLog("Serial RS232  - Not Connected.", false));
  // The same text under the other flag must be absent, so the line was logged as information and
  // not as an error.
  EXPECT_FALSE(f.Wrapper.HasLog("Serial RS232  - Not Connected.", true));
}

TEST(NHLSource, SettingsRoundTripAndMissingKeys) {
  testing::TNHLFixture f;
  // The mode is given here because a missing one means TCP, as the second load shows.
  f.Load({{"mode", "0"}, {"port", "250"}});  // nothing but serial settings present
  TNHLHITSConfig c = f.Source->Settings();
  EXPECT_EQ(c.Mode, sgmSerial);
  EXPECT_EQ(c.Serial.Port, 250);
  EXPECT_EQ(c.NetPort, 7795);
  EXPECT_EQ(c.Serial.FlowControl, 0);
  EXPECT_EQ(c.Serial.BaudRate, 7);
  EXPECT_EQ(c.HoursToReset, 4);
  EXPECT_EQ(c.DataFolder, "C:\\NHLHits\\");
  // The setting keeps its Windows form while the folder in use is mapped below the data root:
  // "C:\NHLHits\" becomes DataRoot + "NHLHits/".
  EXPECT_EQ(f.Source->DataFolder(), f.DataRoot + "NHLHits/");
  const std::string port = std::to_string(FreePort(SOCK_STREAM));
  plugins::testing::TSettingsSpec spec;
  // Keys left out fall back to their defaults and not to the values loaded before: the port goes
  // from 250 to 1 and the mode from 0 to 1.
  spec.Elements = {{"tcpport", port}};  // mode missing (1), port missing (1)
  plugins::testing::LoadSettings(*f.Source, spec);
  c = f.Source->Settings();
  EXPECT_EQ(c.Mode, sgmTCP);
  EXPECT_EQ(c.Serial.Port, 1);
  const std::string text = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  // The whole text is compared, so the names and the order of the elements are fixed, and the data
  // folder is saved as stored, not as resolved.
  EXPECT_EQ(text, "<data><port>1</port><mode>1</mode><baudrate>7</baudrate><databits>3</databits><parity>0</parity>"
                  "<stopbits>0</stopbits><flowctrl>0</flowctrl><tcpport>" + port + "</tcpport><datafolder>C:\\NHLHits\\"
                  "</datafolder><recordgame>0</recordgame><hourstoreset>4</hourstoreset></data>");
}

// A drive letter is dropped, backslashes become slashes, a relative path goes below the root and
// an absolute one stays. The result ends in a slash. A path with ".." gives an empty string, which
// callers have to take as a refusal.
TEST(NHLSource, DataFolderRule) {
  const std::string root = "/srv/data/";
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\NHLHits\\", "/srv/data/NHLHits/"}, {"d:/Games/NHL", "/srv/data/Games/NHL/"},
      {"Hits", "/srv/data/Hits/"},              {"/var/hits", "/var/hits/"},
      {"C:\\..\\etc", ""},                      {"a/../../b", ""},
  };
  for (const auto& [stored, folder] : cases) EXPECT_EQ(ResolveDataFolder(stored, root), folder) << stored;
}

TEST(NHLSource, ThreeGoalsWithinTheDelayStoreOnceAndReportOnce) {
  testing::TNHLFixture f;
  f.Load();
  f.Feed(Wire(Goal("1", "H")) + Wire(Goal("2", "H")) + Wire(Goal("3", "H")));
  const std::string file = f.Source->DataFolder() + "GoalData.xml";
  // The save thread waits 750 ms on the fake clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Real time has passed but the fake clock has not moved, so the save thread must still be in its
  // pause.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
  f.PassSaveDelay();
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  f.PassSaveDelay();  // the folded signals' run has nothing to report
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  EXPECT_EQ(f.Wrapper.Changes().at(0), "");
  // The last goal is in the file, so the single store came after all three records and not after
  // the first.
  EXPECT_NE(ReadFile(file).find("<GoalNumber>3</GoalNumber>"), std::string::npos);
}

// The save thread in its pause is woken and stopped before anything of the source goes: no
// file is written afterwards and nothing freed is touched (ASan checks).
TEST(NHLSource, DestructionStopsTheSaveThreadInItsPause) {
  testing::TNHLFixture f;
  f.Load();
  f.Feed(Wire(Goal("1", "H")));
  const std::string file = f.Source->DataFolder() + "GoalData.xml";
  const auto reads = f.Clock.Reads();
  // The save thread reads the clock over and over while it pauses, so three more reads show that
  // it is waiting. Without this the source could be destroyed before the pause began, and the case
  // would go untested.
  for (int i = 0; i < 1000 && f.Clock.Reads() < reads + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  f.Source = contract::TInterfacePtr<TNHLHITSSource>();  // the clock never reaches the pause's end
  // Now the pause would be over: a thread that had outlived the source would write the file here.
  f.Clock.Advance(kSaveDelayMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
  // The fixture's destructor calls UnlinkWrapper on Source, so it needs a live source again.
  f.Source = contract::TInterfacePtr<TNHLHITSSource>(new TNHLHITSSource(f.Clock, &f.Window.Thread, f.DataRoot));
}

TEST(NHLSource, RestartServesTheStoredDocumentsUntilARecordRebuildsThem) {
  testing::TNHLFixture first;
  first.Load();
  // One record for each of two tables, so that the second run can rebuild one and leave the other
  // as stored.
  first.Feed(Wire(Player("17", "H", "1", "2")) + Wire(Goal("1", "H", "Old")));
  first.PassSaveDelay();
  ASSERT_TRUE(first.Wrapper.WaitForChanges(1));
  const std::string folder = first.Source->DataFolder();

  testing::TNHLFixture second;
  second.DataRoot = first.DataRoot;
  // The fixture has already made a source on its own empty folder. It is replaced by one on the
  // first fixture's data root, which needs its own Init with the wrapper before settings are
  // loaded.
  second.Source = contract::TInterfacePtr<TNHLHITSSource>(new TNHLHITSSource(second.Clock, &second.Window.Thread, first.DataRoot));
  second.Source->Init(&second.Wrapper);
  second.Load();
  EXPECT_EQ(second.Get("GoalData", "Home\\Goal\\GoalLastName"), "Old");
  EXPECT_EQ(second.Get("PlayersData", "Current\\Home\\Player\\Goals"), "2");
  // A record of an away player rebuilds PlayersData from what this run has received, so the stored
  // home player disappears. GoalData got no record and still serves the stored goal.
  second.Feed(Wire(Player("9", "A", "1")));
  EXPECT_EQ(second.Get("PlayersData", "Current\\Home\\Player\\Goals"), "<none>");
  EXPECT_EQ(second.Get("PlayersData", "Current\\Away\\Player\\JerseyNumber"), "9");
  EXPECT_EQ(second.Get("GoalData", "Home\\Goal\\GoalLastName"), "Old");
}

TEST(NHLSource, SilenceBeyondHoursToResetPurgesOnce) {
  testing::TNHLFixture f;
  // 700 hours are 2,520,000,000 ms, above the signed 32-bit maximum of 2,147,483,647.
  f.Load({{"hourstoreset", "700"}});  // 700 h overflowed 32-bit ticks
  f.Feed(Wire(Goal("1", "H")));
  f.PassSaveDelay();
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  const std::string file = f.Source->DataFolder() + "GoalData.xml";
  ASSERT_TRUE(fs::exists(file));
  // The check runs on the window thread, where the records are handled too, and Send returns only
  // after it has run, so the results can be read at once.
  const auto tick = [&] { f.Window.Thread.Send([&] { f.Source->CheckReset(); }); };
  f.Clock.Advance(699LL * 3600000);
  tick();
  EXPECT_EQ(f.Source->TableCount(), 1u);
  // Brings the silence just past 700 hours. The second tick must do nothing, since the reset
  // starts a new period of silence.
  f.Clock.Advance(3600000LL + 1);
  tick();
  tick();
  EXPECT_EQ(f.Source->TableCount(), 0u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(f.Lines("No respones from NHLHits Server for 700 hour(s). Game Data has been reset, if any."), 1u);
  // Exactly 700 hours after the reset is not yet beyond the limit; the one millisecond added below
  // is.
  f.Clock.Advance(700LL * 3600000);
  tick();
  EXPECT_EQ(f.Lines("No respones from NHLHits Server"), 1u);
  f.Clock.Advance(1);
  tick();
  EXPECT_EQ(f.Lines("No respones from NHLHits Server"), 2u);
  // A value below 1 counts as one hour.
  f.Load({{"hourstoreset", "0"}});
  f.Clock.Advance(3600000LL + 1);
  tick();
  EXPECT_EQ(f.Lines("No respones from NHLHits Server for 0 hour(s)"), 1u);
}

TEST(NHLSource, RecorderWritesTheDaysFile) {
  testing::TNHLFixture f;
  f.Load({{"recordgame", "1"}});
  // The CR inside the frame must not show up twice: the recorded line ends in a single "\r\n". A
  // goal has 19 fields and so 18 bars, 2 before the "H" and the 16 that the pattern counts after
  // it.
  f.Feed(Wire(Goal("1", "H") + "\r"));
  const std::string file = f.Source->Recorder().FileName();
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.find("/NHLHits/Recordings/Recording_"), std::string::npos);
  const std::string text = ReadFile(file);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}> 5\|1\|H\|{16}\r\n)"))) << text;
}

TEST(NHLSource, RecordingPastMidnightStaysInItsDaysFile) {
  plugins::testing::TTempFolder folder;
  std::tm tm{};
  // The fields count years from 1900 and months from 0, so this is 5 October 2024, 23:59:59 local
  // time. With tm_isdst at -1, mktime works out daylight saving itself.
  tm.tm_year = 124, tm.tm_mon = 9, tm.tm_mday = 5, tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 59, tm.tm_isdst = -1;
  auto now = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(250);
  // The clock is captured by reference, so adding to now below moves the recorder's time.
  TRecordGame recorder([&] { return now; });
  recorder.GameFolder = folder.File("game") + "/";
  recorder.SaveGameOnFile = true;
  std::string error;
  ASSERT_TRUE(recorder.Init(error)) << error;
  std::vector<std::string> shown;
  recorder.OnRecordGameMsg = [&](const std::string& Line) { shown.push_back(Line); };
  recorder.RecordGameMsg("6|1");
  now += std::chrono::seconds(1);
  recorder.RecordGameMsg("6|2");
  // Init on a recorder that is still open keeps the file of the 5th although it is now the 6th,
  // and adds the "initiated" line. The expected text has no such line for the first Init, which
  // began a new file.
  ASSERT_TRUE(recorder.Init(error));
  EXPECT_EQ(recorder.FileName(), folder.File("game") + "/Recordings/Recording_20241005.txt");
  EXPECT_EQ(ReadFile(recorder.FileName()),
            "2024-10-05 23:59:59:250> 6|1\r\n2024-10-06 00:00:00:250> 6|2\r\n"
            "Game recording initiated at 2024-10-06 00:00:00:250\r\n");
  // The two messages only; the "initiated" line is not passed to the callback.
  EXPECT_EQ(shown.size(), 2u);
  // Closing is what frees the recorder from its file: the next Init picks the name by the current
  // date.
  recorder.DeInit();
  ASSERT_TRUE(recorder.Init(error));
  EXPECT_EQ(recorder.FileName(), folder.File("game") + "/Recordings/Recording_20241006.txt");
}

// The dialog runs without the lock: requests are answered while it is open; Reset then
// Cancel purges nothing, Reset then OK purges.
TEST(NHLSource, ConfigureRunsTheDialogWithoutTheLock) {
  testing::TNHLFixture f;
  f.Load();
  f.Feed(Wire(Goal("1", "H", "Kept")));
  std::atomic<bool> answered{false};
  bool ok = true;
  // The runner takes the dialog's place. It asks for a cell from another thread and waits for the
  // answer, so a Configure that held the lock here would never return. Through ok the same runner
  // serves as Cancel first and as OK afterwards.
  f.Source->SetDialogRunner([&](TNHLHITSConfig& Config, bool& Reset) {
    std::thread request([&] { answered = f.Get("GoalData", "Home\\Goal\\GoalLastName") == "Kept"; });
    request.join();
    Reset = true;
    Config.HoursToReset = 9;
    return ok;
  });
  ok = false;
  bool result = true;
  f.Window.Thread.Send([&] { result = f.Source->Configure(); });
  EXPECT_FALSE(result);
  EXPECT_TRUE(answered);
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal\\GoalLastName"), "Kept");
  EXPECT_EQ(f.Source->Settings().HoursToReset, 4);
  EXPECT_TRUE(f.Source->Connected());  // reopened with the old settings
  ok = true;
  f.Window.Thread.Send([&] { result = f.Source->Configure(); });
  EXPECT_TRUE(result);
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal\\GoalLastName"), "<none>");
  EXPECT_EQ(f.Source->Settings().HoursToReset, 9);
  EXPECT_EQ(f.Lines("Game Data Reset."), 1u);
}

// A fake window that counts what reaches it.
struct TCountingWindow final : INHLRuntimeWindow {
  // The counters are static because the source makes and owns the window, so the test has no
  // object to ask. They are atomic because the window thread changes them while the test thread
  // reads.
  static inline std::atomic<int> Lines{0};
  static inline std::atomic<int> Alive{0};
  const TOnIceData* Ice = nullptr;
  TCountingWindow() { ++Alive; }
  ~TCountingWindow() override { --Alive; }
  void Bind(const TOnIceData* IceData, const TTeamData*) override { Ice = IceData; }
  void LogMessage(const std::string&) override {
    ++Lines;
    // Bind has to come before the first line, or a real window would have no containers to show.
    EXPECT_NE(Ice, nullptr);
  }
  void ResetMainForm() override {}
  void Show() override {}
};

// The window shows what the recorder records: nothing while recording is off.
TEST(NHLSource, TheRuntimeWindowFollowsARecordedGameOnly) {
  TCountingWindow::Lines = 0;
  testing::TNHLFixture f;
  f.Load();
  // The maker is set before ShowRuntime, which needs it to create the window.
  f.Source->SetRuntimeWindowMaker([] { return std::make_unique<TCountingWindow>(); });
  f.Window.Thread.Send([&] { f.Source->ShowRuntime(); });
  f.Feed(Wire(Goal("1", "H")));
  EXPECT_EQ(Scorers(f), "[1]");
  EXPECT_EQ(TCountingWindow::Lines, 0);
  f.Load({{"recordgame", "1"}});
  f.Feed(Wire(Goal("2", "H")));
  // Only the goal sent after recording was switched on is counted; the window opened earlier did
  // not have to be shown again.
  EXPECT_EQ(TCountingWindow::Lines, 1);
}

TEST(NHLSource, DestroyingTheBoundSourceUnbindsTheWindow) {
  TCountingWindow::Lines = 0;
  testing::TNHLFixture a;
  a.Load({{"recordgame", "1"}});
  a.Source->SetRuntimeWindowMaker([] { return std::make_unique<TCountingWindow>(); });
  {
    testing::TNHLFixture b;  // its own window thread: the slot is the library's
    b.Load();
    b.Source->SetRuntimeWindowMaker([] { return std::make_unique<TCountingWindow>(); });
    // Every ShowRuntime in this test, b's included, is sent to a's thread, so the window is
    // handled on one thread only.
    a.Window.Thread.Send([&] { a.Source->ShowRuntime(); });
    a.Feed(Wire(Goal("1", "H")));
    EXPECT_EQ(TCountingWindow::Lines, 1);
    // ShowRuntime of b binds the window to b: a's recorder stops calling it.
    a.Window.Thread.Send([&] { b.Source->ShowRuntime(); });
    a.Feed(Wire(Goal("2", "H")));
    EXPECT_EQ(TCountingWindow::Lines, 1);
    a.Window.Thread.Send([&] { a.Source->ShowRuntime(); });
  }
  // b went: the window was freed and a's recorder unbound; recording goes on (ASan checks).
  EXPECT_EQ(TCountingWindow::Alive, 0);
  // Recording without a window must still work: the line count stays at 1 while goal 3 reaches the
  // table.
  a.Feed(Wire(Goal("3", "H")));
  EXPECT_EQ(TCountingWindow::Lines, 1);
  EXPECT_EQ(Scorers(a), "[1][2][3]");
}

}  // namespace
}  // namespace quillan::plugins::nhl
