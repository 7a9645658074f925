/*
 * Runs whole uploads: the engine collects an archive, sends it to an FTP server in a child
 * process, and the test compares log lines, callbacks, the server's event record and the stored
 * file. Each test first sets Options, mostly through StartPeer, then builds the engine from them,
 * collects, and uploads. A refused login makes UpLoadFile return false, while a failed connection
 * or certificate makes it throw; in both cases ZipName keeps the archive for another try.
 */
#include <gtest/gtest.h>

#include "logcollector/engine/collect_log.h"
#include "logcollector/engine/tests/peers.h"

namespace quillan::logcollector {
namespace {

using namespace testing;

constexpr const char* kPassword = "pa55 w0rd";

// An archive collected from an empty system, ready to upload to the peer.
class UploadTest : public ::testing::Test {
 protected:
  // Folders is built with the fixture, so the XDG variables already point into the private folder
  // when these values are written. Station and description become part of the archive's name and
  // put blanks into it.
  void SetUp() override {
    Folders.Preset({{"ntp", "127.0.0.1"}, {"station", "WXYZ"}, {"desc", "Gateway"}});
    Options.NTPPort = 9;
    Options.FTPHost = "127.0.0.1";
  }
  // Call it before Engine(), because it fills in Options.FTPPort. The port stays 0 when the child
  // gave none, which is why the tests assert on it before going on.
  std::unique_ptr<TPeer> StartPeer(const std::string& User, bool Tls) {
    std::vector<std::string> args = {kPython, PeerScript("ftp_peer.py"), Folders.Root + "/ftp",
                                     Folders.Root + "/record.jsonl", User, kPassword};
    if (Tls) {
      // The peer is given the scratch folder for TLS; the encrypted test takes its ca.pem from
      // there.
      args.push_back("--tls");
      args.push_back(Folders.Root + "/scratch");
    }
    fs::create_directories(Folders.Root + "/ftp");
    auto peer = std::make_unique<TPeer>(args);
    Options.FTPPort = peer->Port();
    return peer;
  }
  // The callbacks write into the fixture. The engine is a local of the test body and so is gone
  // before the lists it fills.
  std::unique_ptr<TCollectLog> Engine() {
    auto engine = std::make_unique<TCollectLog>([this](const std::string& m) { Lines.push_back(m); },
                                                [this](int p) { Progress.push_back(p); }, Options);
    engine->OnFTPLoginFail = [this](int Code) { LoginFailures.push_back(Code); };
    engine->StoreSettingsOnDestroy = false;
    return engine;
  }
  std::string Record() const { return ReadFile(Folders.Root + "/record.jsonl"); }
  // A missing file reads as empty text, so a non-empty result also shows that the file arrived.
  std::string Stored(const std::string& Name) const {
    return ReadFile(Folders.Root + "/ftp/Customer Logs/Sites/voLog/" + Name);
  }
  // Compares whole lines, not parts of them.
  bool Logged(const std::string& Line) const { return std::find(Lines.begin(), Lines.end(), Line) != Lines.end(); }
  std::string AllLines() const {
    std::string all;
    for (const std::string& l : Lines) all += l + "\n";
    return all;
  }

  TCollectorFolders Folders;
  TCollectLogOptions Options;
  std::vector<std::string> Lines;
  std::vector<int> Progress;
  std::vector<int> LoginFailures;
};

TEST_F(UploadTest, PlainSessionWhenTheServerOffersNoTLS) {
  auto peer = StartPeer("customerlogs", false);
  ASSERT_GT(peer->Port(), 0);
  auto engine = Engine();
  // Without an archive the upload returns false and does not throw.
  EXPECT_FALSE(engine->UpLoadFile());  // nothing collected yet
  engine->SetFTPPassword(kPassword);
  ASSERT_TRUE(engine->CollectLogs());
  // Kept here because a successful upload empties ZipName.
  const std::string zip = engine->ZipName();
  const std::string name = fs::path(zip).filename();
  EXPECT_NE(name.find(' '), std::string::npos);
  // Collecting reports through the same callback, and only the upload's values are to be checked
  // below.
  Progress.clear();

  ASSERT_TRUE(engine->UpLoadFile()) << AllLines();
  EXPECT_EQ(engine->ZipName(), "");
  EXPECT_TRUE(fs::exists(zip)) << "the archive stays in the log folder";
  EXPECT_EQ(Stored(name), ReadFile(zip));
  EXPECT_TRUE(Logged("Connected to Kalvoro FTP."));
  EXPECT_TRUE(Logged("Logged in."));
  EXPECT_TRUE(Logged("Transfer complete."));
  EXPECT_EQ(AllLines().find(kPassword), std::string::npos);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.front(), 0);
  // Progress counts bytes, from 0 up to the archive's size. The main form sets its bar's maximum
  // to match.
  EXPECT_EQ(Progress.back(), static_cast<int>(fs::file_size(zip)));
  EXPECT_NE(Record().find("\"event\": \"stored\", \"user\": \"customerlogs\", \"tls\": false"), std::string::npos)
      << Record();
  EXPECT_LT(LoginFailures.size(), 1u);
}

TEST_F(UploadTest, EncryptedSessionWhenTheServerOffersTLS) {
  auto peer = StartPeer("customerlogs", true);
  ASSERT_GT(peer->Port(), 0);
  // Must be set before Engine() is called, as the options are handed over when the engine is
  // built.
  Options.CAFile = Folders.Root + "/scratch/ca.pem";
  auto engine = Engine();
  engine->SetFTPPassword(kPassword);
  ASSERT_TRUE(engine->CollectLogs());
  const std::string name = fs::path(engine->ZipName()).filename();
  ASSERT_TRUE(engine->UpLoadFile()) << AllLines();
  EXPECT_FALSE(Stored(name).empty());
  EXPECT_TRUE(Logged("Secured the connection with TLS."));
  EXPECT_NE(Record().find("\"event\": \"login\", \"user\": \"customerlogs\", \"tls\": true"), std::string::npos)
      << Record();
  EXPECT_NE(Record().find("\"tls\": true, \"prot\": true"), std::string::npos) << Record();
}

// A certificate that does not verify ends the upload; the password is not sent in the clear.
TEST_F(UploadTest, UnverifiedCertificateFailsTheUpload) {
  auto peer = StartPeer("customerlogs", true);
  ASSERT_GT(peer->Port(), 0);
  Options.CAFile = QUILLAN_SOURCE_DIR "/logcollector/engine/tests/fixtures/unrelated_ca.pem";
  auto engine = Engine();
  engine->SetFTPPassword(kPassword);
  ASSERT_TRUE(engine->CollectLogs());
  // Unlike a refused login, this is an exception and not a false result.
  EXPECT_THROW(engine->UpLoadFile(), ELogCollectorError);
  EXPECT_NE(engine->ZipName(), "");
  // The search text has no closing quote, so it matches every event whose name begins with
  // "login".
  EXPECT_EQ(Record().find("\"event\": \"login"), std::string::npos) << Record();
}

TEST_F(UploadTest, RefusedLoginIsReportedAndKeepsTheArchive) {
  auto peer = StartPeer("customerlogs", false);
  ASSERT_GT(peer->Port(), 0);
  auto engine = Engine();
  engine->SetFTPPassword("wrong");
  ASSERT_TRUE(engine->CollectLogs());
  const std::string zip = engine->ZipName();
  EXPECT_FALSE(engine->UpLoadFile());
  // One refused upload gives exactly one call, with the server's reply code.
  EXPECT_EQ(LoginFailures, std::vector<int>{530});
  EXPECT_EQ(engine->ZipName(), zip);
  EXPECT_TRUE(Logged("FTP Login Error: Authentication failed.")) << AllLines();
  // Another try with the right password succeeds.
  engine->SetFTPPassword(kPassword);
  EXPECT_TRUE(engine->UpLoadFile()) << AllLines();
}

TEST_F(UploadTest, ProxyLogsInAsUserAtSite) {
  // The peer knows only the joined name, so the login works only if the engine adds the FTP host
  // to the user.
  auto peer = StartPeer("customerlogs@ftp.example.test", false);
  ASSERT_GT(peer->Port(), 0);
  Options.FTPHost = "ftp.example.test";  // only named in the login: the session goes to the proxy
  // Set after StartPeer, which had put the peer's port here. A session that went past the proxy
  // would not reach the peer.
  Options.FTPPort = 1;
  auto engine = Engine();
  engine->SetFTPPassword(kPassword);
  engine->Proxy = true;
  engine->ProxyHost = "127.0.0.1";
  engine->ProxyPort = peer->Port();
  ASSERT_TRUE(engine->CollectLogs());
  ASSERT_TRUE(engine->UpLoadFile()) << AllLines();
  EXPECT_NE(Record().find("\"user\": \"customerlogs@ftp.example.test\""), std::string::npos) << Record();
}

TEST_F(UploadTest, UnreachableServerIsAnError) {
  TPeer closed({kPython, PeerScript("sntp_peer.py"), "silence", "0"});  // a UDP port: TCP there is refused
  Options.FTPPort = closed.Port();
  auto engine = Engine();
  ASSERT_TRUE(engine->CollectLogs());
  // The session fails before any login, so no password is needed and OnFTPLoginFail is not called.
  EXPECT_THROW(engine->UpLoadFile(), ELogCollectorError);
  EXPECT_NE(engine->ZipName(), "");
  EXPECT_TRUE(LoginFailures.empty());
}

}  // namespace
}  // namespace quillan::logcollector
