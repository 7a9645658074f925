/*
 * Runs TCollectLog end to end against a prepared folder tree and registry and checks the archive,
 * the log lines, the progress values and the stored settings. Presets and Options have to be in
 * place before the engine is built, because construction already loads the settings, lists the
 * applications and tries the time server. The engine's callbacks append to Lines and Progress,
 * which the checks read afterwards. Clock and time zone are fixed, so archive names can be spelled
 * out exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "foundation/aes_text.h"
#include "logcollector/engine/collect_log.h"
#include "logcollector/engine/file_names.h"
#include "logcollector/engine/tests/peers.h"

namespace quillan::logcollector {
namespace {

using namespace testing;

// Tue Oct 08 2024 14:05:09 in the test's time zone (UTC).
TSystemTime FixedTime() {
  std::tm t = TuesdayOct08();
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

class CollectLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected names and texts contain 14:05:09 as local time and would shift with the
    // machine's zone. tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    // A loopback port nobody answers on: the time check fails at once.
    Folders.Preset({{"ntp", "127.0.0.1"}});
    Options.NTPPort = 9;
    Options.Clock = [] { return FixedTime(); };
  }
  // The callbacks hold a pointer to the fixture, so the engine must not outlive it; the tests keep
  // it in a local variable.
  std::unique_ptr<TCollectLog> Engine() {
    auto engine = std::make_unique<TCollectLog>([this](const std::string& m) { Lines.push_back(m); },
                                                [this](int p) { Progress.push_back(p); }, Options);
    return engine;
  }
  bool Logged(const std::string& Line) const { return std::find(Lines.begin(), Lines.end(), Line) != Lines.end(); }

  TCollectorFolders Folders;
  TCollectLogOptions Options;
  std::vector<std::string> Lines;
  std::vector<int> Progress;
};

// Three manifests are installed but only one application counts: nopath.ini lacks AppPath and
// other.ini has the publisher in lower case. The common folder is listed after it, which makes
// two.
TEST_F(CollectLogsTest, ApplicationsFromManifestsAndTheirFilesInTheArchive) {
  const std::string app = Folders.Root + "/opt/kalvoro/gateway";
  Folders.Install("gateway.ini",
                  "DisplayName=Vorpane Gateway\nDisplayVersion=2.1\nPublisher=Kalvoro Inc.\nAppPath=" + app + "\n");
  Folders.Install("nopath.ini", "DisplayName=No Path\nPublisher=Kalvoro\n");
  Folders.Install("other.ini", "DisplayName=Other\nPublisher=kalvoro (lower case)\nAppPath=/tmp\n");
  // Every mask, in every case, and what is left out.
  const std::vector<std::string> packed = {"Setup.LOG", "a.log", "b.arlog", "c.XML", "d.dat", "e.kbd", "f.ini",
                                           "g.cfg", "h.dly", "i.pbms", "j.pbm", "k.idx", "l.dmp", "sub/deep/m.Log"};
  for (const std::string& name : packed) WriteFile(app + "/" + name, "content of " + name);
  // Near misses: unins000.dat is left out although .dat files are packed, and n.log.1 shows that
  // the extension has to end the name.
  for (const char* name : {"unins000.dat", "readme.txt", "sub/n.log.1"}) WriteFile(app + "/" + std::string(name), "x");
  WriteFile(Folders.DataFolder() + "voQuillanServer/logs/voQuillanServer-08-10-2024.log", "server log");

  auto engine = Engine();
  ASSERT_EQ(engine->Apps().Count(), 2);
  EXPECT_EQ(engine->Apps().GetItem(0).FName, "Vorpane Gateway");
  EXPECT_EQ(engine->Apps().GetItem(0).FVersion, "2.1");
  EXPECT_EQ(engine->Apps().GetItem(0).FFolder, app);
  EXPECT_EQ(engine->Apps().GetItem(1).FName, "Common Vorpane Folder");
  EXPECT_EQ(engine->Apps().GetItem(1).FFolder, Folders.DataFolder());
  EXPECT_EQ(engine->LogFolder(), Folders.LogFolder());
  EXPECT_TRUE(fs::is_directory(Folders.LogFolder()));
  EXPECT_TRUE(Logged("Failed connecting to NTP Server."));

  engine->Station = "WXYZ";
  // The slash cannot stand in a file name: it becomes a blank in the zip's name below but stays as
  // typed in Info.txt.
  engine->Desc = "Channel 1/2";
  engine->Contact = "Ann";
  engine->Email = "ann@example.test";
  engine->Phone = "555";
  engine->IssueTime = "noon";
  engine->Comments = "it froze";
  ASSERT_TRUE(engine->CollectLogs());
  const std::string zip = Folders.LogFolder() + "WXYZ Channel 1 2 Tue Oct 08 24 14_05_09.zip";
  EXPECT_EQ(engine->ZipName(), zip);
  EXPECT_EQ(engine->ZipfileSize(), static_cast<std::int64_t>(fs::file_size(zip)));
  EXPECT_TRUE(Logged("Saving archive in " + zip));
  EXPECT_EQ(Lines[Lines.size() - 2], "");
  EXPECT_EQ(Lines.back(), "Finished collecting logs!");

  const TArchiveContents a = ReadArchive(zip);
  ASSERT_TRUE(a.Opened);
  EXPECT_EQ(a.Comment, "Vorpane logs");
  ASSERT_FALSE(a.Names.empty());
  EXPECT_EQ(a.Names[0], "Info.txt");
  EXPECT_EQ(a.Data.at("Info.txt"),
            "Vorpane log collected at: 2024/10/08 14:05:09\r\nHostName: " + engine->HostName() +
                "\r\nIP: " + engine->IP() +
                "\r\nMachine Description: Channel 1/2\r\nStation: WXYZ\r\nContact: Ann\r\n"
                "Email: ann@example.test\r\nPhone: 555\r\nComments: it froze\r\nTime of Issue: noon\r\n\r\n");
  const std::string appEntry = ZipEntryName(app);
  EXPECT_EQ(a.Data.at(appEntry + "/Info.txt"), "Application: Vorpane Gateway\r\nVersion: 2.1\r\n");
  const std::string commonEntry = ZipEntryName(Folders.DataFolder());
  // The common folder has no version; its line is still written, with nothing after the blank.
  EXPECT_EQ(a.Data.at(commonEntry + "/Info.txt"), "Application: Common Vorpane Folder\r\nVersion: \r\n");
  for (const std::string& name : packed) {
    ASSERT_EQ(a.Data.count(appEntry + "/" + name), 1u) << name;
    EXPECT_EQ(a.Data.at(appEntry + "/" + name), "content of " + name);
  }
  EXPECT_EQ(a.Data.at(commonEntry + "/voQuillanServer/logs/voQuillanServer-08-10-2024.log"), "server log");
  EXPECT_EQ(a.Data.count(appEntry + "/unins000.dat"), 0u);
  EXPECT_EQ(a.Data.count(appEntry + "/readme.txt"), 0u);
  EXPECT_EQ(a.Data.count(appEntry + "/sub/n.log.1"), 0u);
  // Three Info.txt entries (archive, application, common folder), 14 packed files and the server
  // log make 18, so an unexpected entry would show.
  EXPECT_EQ(a.Names.size(), 3 + packed.size() + 1);
  for (const auto& [name, deflated] : a.Deflated) EXPECT_TRUE(deflated) << name;
  EXPECT_TRUE(Logged("Adding " + app + "/Setup.LOG to archive."));

  // Progress: 14 files of the first application, then the common folder's one, then done.
  std::vector<int> expected;
  // Integer division: file 1 gives 30 / 14 = 2, file 7 gives 15 and file 14 gives 30. The common
  // folder's single file then adds its whole share of 30 at once, reaching 60.
  for (int k = 1; k <= 14; ++k) expected.push_back(k * 30 / 14);
  expected.push_back(30 + 30);
  expected.push_back(-1);
  EXPECT_EQ(Progress, expected);
}

TEST_F(CollectLogsTest, RequirementBlanksAndOnlyTheCommonFolder) {
  auto engine = Engine();
  ASSERT_EQ(engine->Apps().Count(), 1);
  // Station and description are both needed. A refused collection leaves no trace: no name, size
  // -1 and an empty log folder.
  EXPECT_FALSE(engine->MeetCollectLogsReq());
  EXPECT_FALSE(engine->CollectLogs());
  engine->Station = "WXYZ";
  EXPECT_FALSE(engine->CollectLogs());
  EXPECT_EQ(engine->ZipName(), "");
  EXPECT_EQ(engine->ZipfileSize(), -1);
  EXPECT_TRUE(fs::is_empty(Folders.LogFolder()));

  // Blanks pass: the name is the date and time alone.
  engine->Station = "  ";
  engine->Desc = " ";
  ASSERT_TRUE(engine->CollectLogs());
  EXPECT_EQ(engine->ZipName(), Folders.LogFolder() + "Tue Oct 08 24 14_05_09.zip");
  const TArchiveContents a = ReadArchive(engine->ZipName());
  EXPECT_EQ(a.Names, (std::vector<std::string>{"Info.txt", ZipEntryName(Folders.DataFolder()) + "/Info.txt"}));
  // A second collection replaces the archive of the same name.
  ASSERT_TRUE(engine->CollectLogs());
  // The fixed clock gives both archives the same name, so this opens the one written over the
  // first.
  EXPECT_TRUE(ReadArchive(engine->ZipName()).Opened);
}

// Files that change while the archive is built: one keeps growing, one disappears after the
// folder was listed, one is larger than the memory for snapshots. Each fails or succeeds
// alone; the archive is whole.
TEST_F(CollectLogsTest, FilesChangingDuringTheCollection) {
  const std::string app = Folders.Root + "/app";
  Folders.Install("app.ini", "DisplayName=App\nPublisher=Kalvoro\nAppPath=" + app + "\n");
  WriteFile(app + "/a.log", "first");
  WriteFile(app + "/b.log", "vanishes");
  std::string big;
  // At least 300000 bytes, three times the snapshot memory set below, so c.log cannot be held in
  // memory. The numbered lines make a lost or repeated piece show up.
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + " of a long log\r\n";
  WriteFile(app + "/c.log", big);
  WriteFile(app + "/d.log", "");

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(app + "/growing.log", std::ios::binary | std::ios::app);
    // The bound ends the thread even if stop is never set: 200000 lines of at most 14 bytes stay
    // under 3 MB.
    for (int i = 0; !stop && i < 200000; ++i) {
      out << "entry " << i << "\r\n";
      out.flush();
      if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  // Collecting starts only once the growing file has content, since its entry is expected not to
  // be empty.
  while (!fs::exists(app + "/growing.log") || fs::file_size(app + "/growing.log") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Options.SnapshotMemory = 100000;
  // Built by hand instead of with Engine, because this message callback deletes b.log once a.log
  // is announced: by then the folder has been listed, but b.log has not been read.
  auto engine = std::make_unique<TCollectLog>(
      [&](const std::string& m) {
        Lines.push_back(m);
        if (m == "Adding " + app + "/a.log to archive.") fs::remove(app + "/b.log");
      },
      Options);
  engine->Station = "S";
  engine->Desc = "D";
  const bool collected = engine->CollectLogs();
  // Stopped and joined before the first ASSERT: a failing ASSERT leaves the test at once, and
  // destroying a thread that is still joinable ends the process.
  stop = true;
  writer.join();
  ASSERT_TRUE(collected);

  EXPECT_TRUE(Logged("Error adding " + app + "/b.log to archive: No such file or directory")) << ::testing::PrintToString(Lines);
  const TArchiveContents a = ReadArchive(engine->ZipName());
  ASSERT_TRUE(a.Opened);
  const std::string e = ZipEntryName(app) + "/";
  EXPECT_EQ(a.Data.at(e + "a.log"), "first");
  EXPECT_EQ(a.Data.count(e + "b.log"), 0u);
  EXPECT_EQ(a.Data.at(e + "c.log"), big);
  EXPECT_EQ(a.Data.at(e + "d.log"), "");
  const std::string grown = ReadFile(app + "/growing.log");
  const std::string packed = a.Data.at(e + "growing.log");
  EXPECT_FALSE(packed.empty());
  // The writer only appends, so the entry has to be a prefix of the finished file, however much
  // was added later.
  EXPECT_EQ(grown.compare(0, packed.size(), packed), 0) << "the entry is the file as it was when added";
  // The temporary copy of the large file is gone.
  for (const auto& f : fs::directory_iterator(Folders.LogFolder()))
    EXPECT_EQ(f.path().extension(), ".zip") << f.path();
}

TEST_F(CollectLogsTest, ArchiveThatCannotBeWrittenIsReportedAndForgotten) {
  // The engine comes first, since its construction creates the log folder that is then replaced.
  auto engine = Engine();
  engine->Station = "S";
  engine->Desc = "D";
  // The log folder is replaced by a file, so the archive cannot be created in it.
  fs::remove_all(Folders.LogFolder());
  // LogFolder ends in a slash; without that last character the path names the file that takes the
  // folder's place.
  WriteFile(Folders.LogFolder().substr(0, Folders.LogFolder().size() - 1), "in the way");
  EXPECT_THROW(engine->CollectLogs(), ELogCollectorError);
  EXPECT_EQ(engine->ZipName(), "");
  ASSERT_FALSE(Lines.empty());
  // rfind from position 0 tests for a prefix. The next check wants a reason after it without
  // fixing the wording.
  EXPECT_EQ(Lines.back().rfind("Error creating log archive:", 0), 0u) << Lines.back();
  EXPECT_GT(Lines.back().size(), std::string("Error creating log archive:").size());
}

TEST_F(CollectLogsTest, SettingsRoundTripThroughTheRegistry) {
  Options.PasswordKey = "another key text 19";
  // These add to the ntp value from SetUp, which is still expected below. The password is preset
  // encrypted under the same key the engine gets through Options.
  Folders.Preset({{"station", "KABC"}, {"desc", "Gateway"}, {"contact", "Bob"}, {"email", "b@example.test"},
                  {"phone", "123"}, {"proxyhost", "proxy1"}, {"proxyport", "2121"}, {"useproxy", "1"},
                  {"ftppassword", foundation::AESEncryptToHex("s3cret", "another key text 19", false, true)}});
  {
    auto engine = Engine();
    EXPECT_EQ(engine->Station, "KABC");
    EXPECT_EQ(engine->Desc, "Gateway");
    EXPECT_EQ(engine->Contact, "Bob");
    EXPECT_EQ(engine->Email, "b@example.test");
    EXPECT_EQ(engine->Phone, "123");
    EXPECT_TRUE(engine->Proxy);
    EXPECT_EQ(engine->ProxyHost, "proxy1");
    EXPECT_EQ(engine->ProxyPort, 2121);
    EXPECT_EQ(engine->NTPHost(), "127.0.0.1");
    EXPECT_EQ(engine->FTPPassword(), "s3cret");
    // These assignments reach the registry when the engine is destroyed at the end of the block,
    // so the stored values are read after it.
    engine->Station = "KXYZ";
    engine->Proxy = false;
    engine->ProxyPort = 21;
    engine->IssueTime = "not stored";
    engine->SetFTPPassword("new password");
  }
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Kalvoro\\voLogTool\\info"));
  EXPECT_EQ(reg.ReadString("station"), "KXYZ");
  EXPECT_FALSE(reg.ReadBool("useproxy", true));
  EXPECT_EQ(reg.ReadInteger("proxyport"), 21);
  EXPECT_EQ(reg.ReadString("ntp"), "127.0.0.1");
  EXPECT_EQ(reg.ReadString("ftppassword"), foundation::AESEncryptToHex("new password", Options.PasswordKey, false, true));
  // The 12 characters fit one 16-byte AES block, which is 32 hex digits.
  EXPECT_EQ(reg.ReadString("ftppassword").size(), 32u);
  for (const std::string& name : reg.GetValueNames()) EXPECT_NE(name, "time");

  // Without storing, nothing changes.
  {
    auto engine = Engine();
    EXPECT_EQ(engine->FTPPassword(), "new password");
    engine->Station = "dropped";
    // Turns off the write on destruction, so the changed Station has to be lost with the engine.
    engine->StoreSettingsOnDestroy = false;
  }
  EXPECT_EQ(reg.ReadString("station"), "KXYZ");
}

TEST_F(CollectLogsTest, DefaultSettingsOnFirstRun) {
  platform::TRegistry reg;
  reg.OpenKey("Software\\Kalvoro\\voLogTool\\info", true);
  // SetUp has stored a time server; removing it lets the default from Options apply, again a
  // loopback address so that the time check stays on this machine.
  reg.DeleteValue("ntp");
  Options.DefaultNTPHost = "127.0.0.1";
  auto engine = Engine();
  EXPECT_EQ(engine->Station, "");
  EXPECT_FALSE(engine->Proxy);
  EXPECT_EQ(engine->ProxyPort, 21);
  EXPECT_EQ(engine->NTPHost(), "127.0.0.1");
  EXPECT_EQ(engine->FTPPassword(), "");
}

}  // namespace
}  // namespace quillan::logcollector
