/*
 * Runs the log against a clock the tests set and levels kept in the registry, and compares the
 * files it leaves. Log queues an entry with the time of the call, and a file is read after
 * WaitUntilWritten or after the log object is destroyed, since the entry may not be in it before.
 * The filter comes from the registry key when a log is made, so a test writes that key before Make
 * or calls ReinitLogLevel afterwards. Later tests cover rate limits, object blocks, rotation, a
 * full queue and the process-wide helpers, which share one log.
 */
#include "server/core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "log_test_env.h"
#include "platform/registry.h"
#include "server/core/log_helpers.h"

using namespace quillan::server;
using quillan::platform::TRegistry;
using quillan::platform::TRootKey;

namespace {

const std::string kBase = "voQuillanServer";
const std::string kVersion = "v1.0 build 7";

// Creates the key if needed and stores the limits a log with this base name reads. ASSERT_TRUE
// returns from the function it stands in, so this one must be void, and a failure does not stop
// the calling test.
void SetLevelKey(const std::string& Base, int Level, int Components) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kalvoro\\" + Base, true));
  reg.WriteInteger("LogLevelInfoLevel", Level);
  reg.WriteInteger("LogLevelComponents", Components);
}

}  // namespace

class LogFileTest : public TLogTestEnv {
 protected:
  // Waits for the start, because tests move the clock right after this call while the expected
  // headers carry the time before it.
  std::unique_ptr<TkzLogFile> Make(TLogRotation Rotation = lrDaily, int64_t MaxFiles = 31, int64_t MaxSize = 0,
                                   const std::string& Base = kBase) {
    auto log = std::make_unique<TkzLogFile>(LogFolder(), Base, kVersion, Rotation, MaxFiles, MaxSize, "LogFile",
                                            FClock);
    log->WaitForStart();
    return log;
  }
  std::string DayFile(const std::string& Date, const std::string& Base = kBase) const {
    return LogFolder() + Base + "-" + Date + ".log";
  }

  // Stands still until a test sets it, so stamps are exact. The logs are locals of the test bodies
  // and are gone before this member.
  TFakeLogClock FClock{At(2026, 12, 16, 7, 20, 0, 0)};
};

TEST_F(LogFileTest, WritesHeaderAndExactLinesForEveryLevel) {
  // Level 7 lets Debug through; the default of 6 would drop the eighth line.
  SetLevelKey(kBase, 7, 0);
  auto log = Make();
  FClock.Set(At(2026, 12, 16, 7, 20, 1, 123));
  for (int level = ilEmergency; level <= ilDebug; ++level)
    log->Log("Server: hello", false, static_cast<TInfoLevel>(level), 1);
  FClock.Set(At(2026, 12, 16, 9, 5, 7, 4));
  log->Log("Zürich \xE2\x82\xAC", true, ilInfo, 1);
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  const std::string expected =
      "*** voQuillanServer v1.0 build 7 started @ 16-12-26 07:20:00\r\n"
      "16-12-26 07:20:01.123: [ Emergency ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Alert     ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Critical  ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Error     ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Warning   ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Notice    ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Info      ] Server: hello\r\n"
      "16-12-26 07:20:01.123: [ Debug     ] Server: hello\r\n"
      "16-12-26 09:05:07.004: [ Info      ] Zürich \xE2\x82\xAC\r\n";
  EXPECT_EQ(ReadFile(DayFile("16-12-2026")), expected);
}

TEST_F(LogFileTest, NewDayStartsNewFileWithHeaderOfProcessStart) {
  auto log = Make();
  // The entry's own time picks the file: one millisecond before midnight and midnight itself fall
  // into different days. Both headers carry the process start.
  FClock.Set(At(2026, 12, 16, 23, 59, 59, 999));
  log->Log("last of the day", false, ilInfo, 1);
  FClock.Set(At(2026, 12, 17, 0, 0, 0, 0));
  log->Log("first of the next", false, ilInfo, 1);
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  const std::string header = "*** voQuillanServer v1.0 build 7 started @ 16-12-26 07:20:00\r\n";
  EXPECT_EQ(ReadFile(DayFile("16-12-2026")), header + "16-12-26 23:59:59.999: [ Info      ] last of the day\r\n");
  EXPECT_EQ(ReadFile(DayFile("17-12-2026")), header + "17-12-26 00:00:00.000: [ Info      ] first of the next\r\n");
}

TEST_F(LogFileTest, RestartOnTheSameDayAppendsWithoutHeader) {
  // The temporary log is destroyed at the end of the statement, which writes its entry out before
  // the second log opens the file.
  Make()->Log("before", true, ilInfo, 1);
  FClock.Set(At(2026, 12, 16, 8, 0, 0, 0));
  Make()->Log("after", true, ilInfo, 1);
  EXPECT_EQ(ReadFile(DayFile("16-12-2026")),
            "*** voQuillanServer v1.0 build 7 started @ 16-12-26 07:20:00\r\n"
            "16-12-26 07:20:00.000: [ Info      ] before\r\n"
            "16-12-26 08:00:00.000: [ Info      ] after\r\n");
}

TEST_F(LogFileTest, KeepsTheNewestFilesByCreationTime) {
  std::filesystem::create_directories(LogFolder());
  // Names sort the other way round from their age; modification times agree with the
  // creation order for file systems that keep no creation time.
  std::vector<std::string> created = {"OLD.LOG"};
  for (int i = 31; i >= 0; --i) created.push_back("z" + std::to_string(100 + i) + ".log");
  for (size_t i = 0; i < created.size(); ++i) {
    // The unnamed stream closes here; closing it after utimensat would set the modification time
    // anew.
    std::ofstream(LogFolder() + created[i]) << "x";
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + static_cast<time_t>(i), 0}};
    utimensat(AT_FDCWD, (LogFolder() + created[i]).c_str(), times, 0);
    usleep(1000);
  }
  std::ofstream(LogFolder() + "notes.txt") << "kept";
  ASSERT_EQ(created.size(), 33u);

  Make()->Log("new day", true, ilInfo, 1);

  // 33 old logs and the new one make 34. With 31 kept, the three oldest go: OLD.LOG, z131.log and
  // z130.log. The upper-case extension counts as a log, while notes.txt neither counts nor goes.
  std::set<std::string> expected(created.begin() + 3, created.end());
  expected.insert(kBase + "-16-12-2026.log");
  expected.insert("notes.txt");
  EXPECT_EQ(FilesIn(LogFolder()), expected);
}

TEST_F(LogFileTest, LevelAndComponentFilter) {
  // An entry is written when its level number is at most the limit or its components share a bit
  // with the mask. With mask 2, components 5 (101 binary) share none and Debug is dropped; with
  // limit 3 and mask 4, Info passes through 6 & 4. A limit of 9, above the last level, lets Debug
  // through.
  struct Case {
    int Level;
    int Components;
    TInfoLevel EntryLevel;
    uint32_t EntryComponents;
    bool Written;
  } cases[] = {
      {6, 0, ilInfo, 1, true},    {6, 0, ilDebug, 1, false},  {6, 0, ilNotice, 0, true},
      {6, 2, ilDebug, 2, true},   {6, 2, ilDebug, 5, false},  {3, 0, ilWarning, 1, false},
      {3, 0, ilError, 0, true},   {3, 4, ilInfo, 6, true},    {9, 0, ilDebug, 0, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    const std::string base = "filter" + std::to_string(row++);
    SetLevelKey(base, c.Level, c.Components);
    {
      auto log = Make(lrDaily, 31, 0, base);
      log->Log("entry", true, c.EntryLevel, c.EntryComponents);
      // Passes every limit in the table, so a missing entry is the filter's doing and not a file
      // that was not written.
      log->Log("marker", true, ilEmergency, 0);
    }
    const std::string text = ReadFile(DayFile("16-12-2026", base));
    EXPECT_EQ(text.find("entry") != std::string::npos, c.Written) << base;
    EXPECT_NE(text.find("marker"), std::string::npos) << base;
  }
}

TEST_F(LogFileTest, LevelKeyDefaultsAndChanges) {
  auto log = Make();
  const std::string key = "SOFTWARE\\Kalvoro\\" + kBase;
  EXPECT_EQ(log->GetLogLevelRegPath(), key);
  // A log that finds no values stores the defaults; the fallback of -1 would show a missing one.
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, key, "LogLevelInfoLevel", -1), 6);
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, key, "LogLevelComponents", -1), 0);

  // 12 is beyond the last level and comes back as ilDebug. The result is checked after
  // WaitUntilWritten, not straight after ReinitLogLevel.
  SetLevelKey(kBase, 12, 3);
  log->ReinitLogLevel();
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  EXPECT_EQ(log->InfoLevel(), ilDebug);
  EXPECT_EQ(log->Components(), 3u);

  log->SetInfoLevel(ilError);
  log->SetComponents(8);
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, key, "LogLevelInfoLevel", -1), 3);
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, key, "LogLevelComponents", -1), 8);
  EXPECT_EQ(log->InfoLevel(), ilError);

  // Without the values in the key, setting changes nothing.
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(key, false));
  reg.DeleteValue("LogLevelInfoLevel");
  log->SetInfoLevel(ilDebug);
  EXPECT_EQ(log->InfoLevel(), ilError);
  EXPECT_FALSE(reg.ValueExists("LogLevelInfoLevel"));
}

TEST_F(LogFileTest, RateLimitHoldsAcrossRestart) {
  const TLogFrequency fiveSeconds{0, 0, 0, 0, 0, 0, 5, 0};
  const int64_t t0 = At(2026, 12, 16, 10, 0, 0, 0);
  {
    auto log = Make();
    FClock.Set(t0);
    log->Log("limited 1", true, ilInfo, 1, "Feed", &fiveSeconds);
    // 2 s after the first entry is too early for Feed, while Other has its own count. At 6 s Feed
    // passes: the refused entry did not restart the interval.
    FClock.Set(t0 + 2000);
    log->Log("limited 2", true, ilInfo, 1, "Feed", &fiveSeconds);
    log->Log("other id", true, ilInfo, 1, "Other", &fiveSeconds);
    FClock.Set(t0 + 6000);
    log->Log("limited 3", true, ilInfo, 1, "Feed", &fiveSeconds);
  }
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kalvoro\\" + kBase + "\\Log Times", false));
  const auto stored = reg.ReadDateTime("Feed");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(LocalDateTimeToUnixMs(*stored), t0 + 6000);
  {
    auto log = Make();
    // A new log, but the time from the registry still counts: 9 s is 3 s after the last entry and
    // is refused, 11.001 s is 5.001 s after it and passes.
    FClock.Set(t0 + 9000);
    log->Log("limited 4", true, ilInfo, 1, "Feed", &fiveSeconds);
    FClock.Set(t0 + 11001);
    log->Log("limited 5", true, ilInfo, 1, "Feed", &fiveSeconds);
  }
  const std::string text = ReadFile(DayFile("16-12-2026"));
  for (const char* line : {"limited 1", "other id", "limited 3", "limited 5"}) EXPECT_NE(text.find(line), std::string::npos) << line;
  for (const char* line : {"limited 2", "limited 4"}) EXPECT_EQ(text.find(line), std::string::npos) << line;
}

TEST_F(LogFileTest, MonthlyFrequencyCountsCalendarMonths) {
  const TLogFrequency oneMonth{0, 1, 0, 0, 0, 0, 0, 0};
  auto log = Make();
  FClock.Set(At(2026, 2, 28, 9));
  log->Log("february", true, ilInfo, 1, "M", &oneMonth);
  // One month before 31 March is 28 February (the shorter month's last day), included.
  FClock.Set(At(2026, 3, 31, 9));
  log->Log("march 31", true, ilInfo, 1, "M", &oneMonth);
  // One millisecond later, a month back falls just after the February entry, so this one passes.
  FClock.Set(At(2026, 3, 31, 9, 0, 0, 1));
  log->Log("march 31 later", true, ilInfo, 1, "M", &oneMonth);
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  EXPECT_NE(ReadFile(DayFile("28-02-2026")).find("february"), std::string::npos);
  const std::string march = ReadFile(DayFile("31-03-2026"));
  EXPECT_EQ(march.find("march 31\r\n"), std::string::npos);
  EXPECT_NE(march.find("march 31 later"), std::string::npos);
}

TEST_F(LogFileTest, ObjectBlocksFollowTheirLine) {
  auto log = Make();
  std::istringstream encoded("abc");
  // true writes the stream as base64, abc becoming YWJj; false further down writes the bytes as
  // they are.
  log->Log("base64", encoded, true, ilInfo, 1);
  EXPECT_EQ(encoded.tellg(), 0);  // the caller's stream keeps its position
  std::istringstream raw(std::string("skip\x00\x01z", 7));
  // The block starts at the read position, so "skip" is left out and the zero byte is kept.
  raw.seekg(4);
  log->Log("raw", raw, false, ilInfo, 1);
  // Each line ends with a line break and the block adds its own, which leaves an empty line before
  // the end mark.
  log->Log("lines", std::vector<std::string>{"first", "zweite \xC3\xBC"}, ilInfo, 1);
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  const std::string text = ReadFile(DayFile("16-12-2026"));
  const std::string stamp = "16-12-26 07:20:00.000: [ Info      ] ";
  EXPECT_NE(text.find(stamp + "base64\r\n[OBJECT START]\r\nYWJj\r\n[OBJECT END]\r\n" + stamp + "raw\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(stamp + "raw\r\n[OBJECT START]\r\n" + std::string("\x00\x01z", 3) + "\r\n[OBJECT END]\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(stamp + "lines\r\n[OBJECT START]\r\nfirst\r\nzweite \xC3\xBC\r\n\r\n[OBJECT END]\r\n"),
            std::string::npos);
}

TEST_F(LogFileTest, SizeRotationNumbersFilesAndContinuesAfterRestart) {
  const std::string line(80, 'x');
  {
    auto log = Make(lrSize, 0, 1000);
    // An entry takes 37 bytes of stamp and level, 80 of text and 2 of line end, 119 together.
    // After the 62-byte header the eighth brings the first file to 62 + 8 * 119 = 1014 bytes, and
    // the next one goes to a new file.
    for (int i = 0; i < 30; ++i) log->Log(line, false, ilInfo, 1);
  }
  const std::string base = LogFolder() + kBase;
  int64_t size = 0;
  ASSERT_TRUE(std::filesystem::exists(base + ".log"));
  size = static_cast<int64_t>(std::filesystem::file_size(base + ".log"));
  EXPECT_GT(size, 1000);
  EXPECT_LE(size, 1000 + 120);
  EXPECT_TRUE(std::filesystem::exists(base + "_1.log"));
  EXPECT_TRUE(std::filesystem::exists(base + "_2.log"));
  // Finds the first unused number; the restarted log must begin that file, even with room left in
  // the last one.
  int next = 1;
  while (std::filesystem::exists(base + "_" + std::to_string(next) + ".log")) ++next;
  Make(lrSize, 0, 1000)->Log("after restart", true, ilInfo, 1);
  const std::string text = ReadFile(base + "_" + std::to_string(next) + ".log");
  EXPECT_EQ(text.rfind("*** voQuillanServer", 0), 0u);
  EXPECT_NE(text.find("after restart"), std::string::npos);
}

TEST_F(LogFileTest, FileNamesPerRotation) {
  struct Case {
    TLogRotation Rotation;
    int64_t When;
    std::string Name;
  } cases[] = {
      {lrNone, At(2026, 12, 16), "none.log"},
      {lrDaily, At(2026, 1, 5), "daily-05-01-2026.log"},
      {lrMonthly, At(2026, 3, 1), "monthly-2026-03.log"},
      {lrWeekly, At(2026, 3, 2), "weekly-10-2026.log"},
      // The year is the calendar year, also when the ISO week belongs to the previous one.
      {lrWeekly, At(2027, 1, 1), "weekly-53-2027.log"},
  };
  for (const Case& c : cases) {
    const std::string base = c.Name.substr(0, c.Name.find_first_of("-."));
    FClock.Set(c.When);
    Make(c.Rotation, 31, 0, base)->Log("x", true, ilInfo, 1);
    EXPECT_TRUE(std::filesystem::exists(LogFolder() + c.Name)) << c.Name;
  }
}

TEST_F(LogFileTest, UnwritableFolderLosesEntriesThenRecovers) {
  std::filesystem::create_directories(FRoot + "/data");
  // A plain file of this name keeps the log folder from being created.
  const std::string blocker = FRoot + "/data/Kalvoro";
  std::ofstream(blocker) << "a file where the folder belongs";
  auto log = Make();
  log->Log("lost", true, ilInfo, 1);
  // Waiting succeeds although the entry is lost: it has been dealt with, not kept for a later try.
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  std::filesystem::remove(blocker);
  log->Log("kept", true, ilInfo, 1);
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  const std::string text = ReadFile(DayFile("16-12-2026"));
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(LogFileTest, FullQueueDropsAndSaysSo) {
  auto log = Make();
  // The limits are entries and bytes. 10000 bytes cannot fit into 4096 even when the queue is
  // empty, so the drop does not depend on timing.
  log->SetQueueLimits(1000, 4096);
  std::istringstream big(std::string(10000, 'b'));
  log->Log("too big", big, false, ilInfo, 1);
  log->Log("after", true, ilInfo, 1);
  ASSERT_TRUE(log->WaitUntilWritten(5000));
  EXPECT_EQ(log->DroppedCount(), 1u);
  const std::string text = ReadFile(DayFile("16-12-2026"));
  EXPECT_EQ(text.find("too big"), std::string::npos);
  // The notice stands where the lost line would have been, ahead of the next entry.
  const size_t notice = text.find("[ Warning   ] *** 1 log line dropped: the log queue was full\r\n");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_LT(notice, text.find("after"));
}

TEST_F(LogFileTest, FloodFromManyThreadsKeepsEachThreadsOrderAndAccountsForEveryLine) {
  auto log = Make();
  log->SetQueueLimits(64, 1 << 20);
  constexpr int kThreads = 6, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log->Log("t" + std::to_string(t) + " n" + std::to_string(i), false, ilInfo, 1);
    });
  for (auto& thread : threads) thread.join();
  log->Log("end", true, ilInfo, 1);
  ASSERT_TRUE(log->WaitUntilWritten(10000));
  std::istringstream text(ReadFile(DayFile("16-12-2026")));
  std::vector<int> last(kThreads, -1);
  size_t written = 0, reported = 0;
  for (std::string line; std::getline(text, line);) {
    int t = 0, n = 0;
    unsigned long dropped = 0;
    if (std::sscanf(line.c_str(), "16-12-26 07:20:00.000: [ Info      ] t%d n%d", &t, &n) == 2) {
      // Gaps from dropped lines are allowed; going back within one thread is not.
      EXPECT_GT(n, last[t]);
      last[t] = n;
      ++written;
    } else if (std::sscanf(line.c_str(), "16-12-26 07:20:00.000: [ Warning   ] *** %lu log line", &dropped) == 1) {
      reported += dropped;
    } else if (line.find("] end\r") != std::string::npos) {
      ++written;  // may itself have met a full queue
    }
  }
  EXPECT_EQ(reported, log->DroppedCount());
  // 6 * 2000 lines and "end" make 12001, each either in the file or in a notice.
  EXPECT_EQ(written + reported, size_t(kThreads * kLines + 1));
}

TEST_F(LogFileTest, ProcessWideHelpers) {
  LogMsg("before open");
  EXPECT_FALSE(LogFileOpen());
  const std::string folder = LogFolder();
  ASSERT_TRUE(OpenLogFile(folder, kBase, kVersion, lrDaily, 31, 0, false, FClock));
  // A second open is refused and leaves the first log in place, without creating its folder.
  EXPECT_FALSE(OpenLogFile(FRoot + "/elsewhere/", "other", kVersion, lrDaily, 31, 0, false, FClock));
  LogMsg("one");
  LogMsgNoFlush("two");
  LogMsg("debug dropped", ilDebug);
  LogLines("three", {"a", "b"});
  std::istringstream bytes("xyz");
  LogStream("four", bytes, true);
  ASSERT_TRUE(WaitForLogWritten(5000));
  CloseLogFile();
  LogMsg("after close");
  EXPECT_FALSE(std::filesystem::exists(FRoot + "/elsewhere"));
  const std::string stamp = "16-12-26 07:20:00.000: [ Info      ] ";
  EXPECT_EQ(ReadFile(DayFile("16-12-2026")),
            "*** voQuillanServer v1.0 build 7 started @ 16-12-26 07:20:00\r\n" + stamp + "one\r\n" + stamp +
                "two\r\n" + stamp + "three\r\n[OBJECT START]\r\na\r\nb\r\n\r\n[OBJECT END]\r\n" + stamp +
                "four\r\n[OBJECT START]\r\neHl6\r\n[OBJECT END]\r\n");
}
