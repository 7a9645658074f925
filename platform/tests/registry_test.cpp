/*
 * Tests a registry kept in text files, one per root key, with keys, typed values and names that
 * ignore case. A TRegistry opens a key, and its reads and writes then apply to that key; reads
 * that find nothing usable give the caller's default or no value. Since the data lives in files,
 * the tests also cover what goes beyond one object: values read back by another instance, threads
 * and processes writing at once, and files with damaged content. The fixture moves the files into
 * a fresh folder, so no real settings are touched.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillan::platform {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a fresh folder for each test.
class RegistryTest : public ::testing::Test {
 protected:
  // The hive file names follow XDG_CONFIG_HOME, so it must be set before a test makes its first
  // registry call.
  void SetUp() override {
    char tmpl[] = "/tmp/quillan-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(FDir);
  }
  // Reads the raw bytes, for checks that must bypass TRegistry. A missing file gives an empty
  // string.
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string FDir;
};

TEST_F(RegistryTest, HiveFilesLiveUnderXdgConfigHome) {
  EXPECT_EQ(TRegistry::HiveFileName(TRootKey::HKEY_CURRENT_USER), FDir + "/Kalvoro/registry/HKEY_CURRENT_USER.ini");
  EXPECT_EQ(TRegistry::HiveFileName(TRootKey::HKEY_LOCAL_MACHINE), FDir + "/Kalvoro/registry/HKEY_LOCAL_MACHINE.ini");
}

TEST_F(RegistryTest, LogLevelReadsAreOneCallWithDefaults) {
  // Nothing stored yet: every read gives its default and creates nothing.
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, "SOFTWARE\\Kalvoro\\voQuillanServer",
                                     "LogLevelInfoLevel", 6), 6);
  // A read must not leave a file behind, or merely asking for a setting would create the hive.
  EXPECT_FALSE(fs::exists(TRegistry::HiveFileName(TRootKey::HKEY_CURRENT_USER)));

  TRegistry reg;
  // The true asks for missing keys to be created. No root is named, so this goes to
  // HKEY_CURRENT_USER, where the static read below looks for it.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kalvoro\\voQuillanServer", true));
  ASSERT_TRUE(reg.WriteInteger("LogLevelInfoLevel", 3));
  ASSERT_TRUE(reg.WriteInteger("LogLevelComponents", -1));
  // Key and value names ignore case; the key keeps the spelling it was created with.
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, "software\\KALVORO\\voquillanserver",
                                     "loglevelinfolevel", 6), 3);
  TRegistry other;
  // The leading backslash starts at the root of the hive and the trailing one is ignored; neither
  // shows in CurrentPath.
  ASSERT_TRUE(other.OpenKeyReadOnly("\\software\\kalvoro\\VOQUILLANSERVER\\"));
  EXPECT_EQ(other.CurrentPath(), "SOFTWARE\\Kalvoro\\voQuillanServer");
  EXPECT_EQ(other.ReadInteger("LogLevelComponents", 0), -1);
  // The negative number keeps its sign when read at the wider size: -1, not 4294967295.
  EXPECT_EQ(other.ReadInt64("LogLevelComponents", 0), -1);
  // The other hive is separate.
  EXPECT_FALSE(TRegistry(TRootKey::HKEY_LOCAL_MACHINE).KeyExists("SOFTWARE\\Kalvoro"));
}

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheFile) {
  // Holds what a format of one value per line has to escape: a line break, a tab, quotes, a
  // backslash and a control character, besides two UTF-8 bytes and a space at the end that
  // trimming would lose.
  const std::string awkward = "line1\nline2\t\"quoted\" back\\slash \x01 caf\xC3\xA9 ";
  {
    // Lives in its own block so that it is gone before the values are read back by a second
    // object.
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kalvoro\\voSysLog", true));
    ASSERT_TRUE(reg.WriteString("host", "127.0.0.1"));
    ASSERT_TRUE(reg.WriteInteger("port", 514));
    ASSERT_TRUE(reg.WriteString("tcp", "True"));
    // The name itself contains an equals sign, brackets and quotes, which have a meaning in the
    // file, so names need escaping as much as values.
    ASSERT_TRUE(reg.WriteString("name = [odd] \"value\"", awkward));
    ASSERT_TRUE(reg.WriteInt64("big", INT64_MIN));
    ASSERT_TRUE(reg.WriteBinary("blob", {0x00, 0xFF, 0x10}));
    ASSERT_TRUE(reg.WriteDateTime("when", 45000.75));
    // Three bytes, too few for the double a date is stored as; ReadDateTime must give no value for
    // it.
    ASSERT_TRUE(reg.WriteBinary("short", {1, 2, 3}));
  }
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Kalvoro\\voSysLog"));
  EXPECT_EQ(reg.ReadString("host"), "127.0.0.1");
  EXPECT_EQ(reg.ReadString("port"), "514");  // text of any type
  EXPECT_EQ(reg.ReadInteger("port", 0), 514);
  EXPECT_TRUE(reg.ReadBool("tcp", false));
  EXPECT_EQ(reg.ReadString("NAME = [ODD] \"VALUE\""), awkward);
  EXPECT_EQ(reg.ReadInt64("big", 0), INT64_MIN);
  EXPECT_EQ(reg.ReadBinary("blob"), (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
  // Binary read as text comes out as two upper-case hex digits per byte, with no separators.
  EXPECT_EQ(reg.ReadString("blob"), "00FF10");
  // 45000.75 is exact in binary, so comparing without a tolerance is sound.
  EXPECT_EQ(reg.ReadDateTime("when"), 45000.75);
  EXPECT_FALSE(reg.ReadDateTime("short").has_value());  // not 8 bytes: skipped
  EXPECT_FALSE(reg.ReadDateTime("host").has_value());
  EXPECT_EQ(reg.GetDataType("big"), TRegDataType::rdInt64);
  EXPECT_EQ(reg.GetDataType("missing"), TRegDataType::rdUnknown);
  // The names come back in the order they were written, with their first spelling, although one
  // was read in capitals above.
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"host", "port", "tcp", "name = [odd] \"value\"", "big", "blob", "when", "short"}));
}

TEST_F(RegistryTest, BooleansAndIntegersReadAsCallersExpect) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
  // An integer is true unless it is 0, so "-7" is true; beyond integers only the words true and
  // false are understood, in any case.
  struct Case {
    const char* text;
    bool asBool;  // with default false; "default" marks an unreadable text
    bool unreadable;
  } cases[] = {{"0", false, false},   {"False", false, false}, {"FALSE", false, false}, {"1", true, false},
               {"-7", true, false},   {"true", true, false},   {"TrUe", true, false},   {"yes", false, true},
               {"", false, true},     {"1.5", false, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(reg.WriteString("v", c.text));
    EXPECT_EQ(reg.ReadBool("v", false), c.asBool) << c.text;
    // Reading again with the opposite default tells an unreadable text from one that means false:
    // only the unreadable one follows the default.
    if (c.unreadable) {
      EXPECT_TRUE(reg.ReadBool("v", true)) << c.text;
    }
  }
  ASSERT_TRUE(reg.WriteBool("b", true));
  // Booleans have no type of their own; they are stored as integers.
  EXPECT_EQ(reg.GetDataType("b"), TRegDataType::rdInteger);
  EXPECT_TRUE(reg.ReadBool("b"));
  EXPECT_FALSE(reg.ReadBool("missing"));
  EXPECT_TRUE(reg.ReadBool("missing", true));
  // Integers from text; text that is no integer gives the default.
  ASSERT_TRUE(reg.WriteString("n", "9875"));
  EXPECT_EQ(reg.ReadInteger("n", 1), 9875);
  // Digits followed by other text are not read in part: the result is the default 1, not 98.
  ASSERT_TRUE(reg.WriteString("n", "98x"));
  EXPECT_EQ(reg.ReadInteger("n", 1), 1);
  ASSERT_TRUE(reg.WriteString("n", "99999999999"));
  // 99999999999 is beyond the 32-bit maximum of 2147483647 and gives the default instead of a
  // truncated number.
  EXPECT_EQ(reg.ReadInteger("n", 1), 1);
  ASSERT_TRUE(reg.WriteBinary("n", {1, 2, 3, 4}));
  // Four bytes are the size of an integer, but binary data is still not taken for one.
  EXPECT_EQ(reg.ReadInteger("n", 1), 1);
}

TEST_F(RegistryTest, KeysAreListedCreatedAndDeletedWithTheirSubkeys) {
  TRegistry reg;
  // Creates each missing key on the way, so Software and Vorpane come into being here too.
  ASSERT_TRUE(reg.CreateKey("Software\\Vorpane\\WindowStates\\QuillServer"));
  ASSERT_TRUE(reg.CreateKey("Software\\Vorpane\\Other"));
  ASSERT_TRUE(reg.CreateKey("Software\\Kalvoro"));
  EXPECT_TRUE(reg.KeyExists("software\\vorpane"));  // parents exist
  EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
  // A failed open on a new object leaves it without a current key.
  EXPECT_FALSE(reg.HasCurrentKey());

  ASSERT_TRUE(reg.OpenKey("Software", false));
  // Lists only direct subkeys, in the order they were created and not sorted: WindowStates and
  // Other lie one level deeper.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Vorpane", "Kalvoro"}));
  // Relative paths go from the open key.
  ASSERT_TRUE(reg.OpenKey("Vorpane\\WindowStates\\QuillServer", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Vorpane\\WindowStates\\QuillServer");
  ASSERT_TRUE(reg.WriteInteger("Left", 10));

  // The leading backslash is needed because the open key is deep inside; without it the path would
  // be looked up below QuillServer.
  ASSERT_TRUE(reg.DeleteKey("\\SOFTWARE\\VORPANE"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Vorpane\\WindowStates\\QuillServer"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Kalvoro"));
  // The open key has gone: writes fail as they would in the registry.
  EXPECT_FALSE(reg.WriteInteger("Left", 11));
  // Deleting a key that no longer exists reports failure rather than passing as done.
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Vorpane"));

  ASSERT_TRUE(reg.OpenKey("\\Software\\Kalvoro", false));
  ASSERT_TRUE(reg.WriteString("a", "1"));
  EXPECT_TRUE(reg.DeleteValue("A"));
  EXPECT_FALSE(reg.DeleteValue("A"));
  EXPECT_FALSE(reg.ValueExists("a"));
  // Names that cannot be stored are refused.
  EXPECT_FALSE(reg.OpenKey("bad\nname", true));
  // A single name of 256 characters is refused, and so is the path 513 levels deep below, though
  // its names are one character each.
  EXPECT_FALSE(reg.OpenKey(std::string(256, 'k'), true));
  std::string deep;
  for (int i = 0; i < 513; ++i) deep += "k\\";
  EXPECT_FALSE(reg.OpenKey(deep, true));
}

TEST_F(RegistryTest, ConcurrentWritersFromThreadsAndProcessesLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kChildren = 2;
  constexpr int kWrites = 40;
  // Opens a new TRegistry for each write, so that the writers meet on the file and not on a shared
  // object. The value names differ by writer and number; a write that overwrote another's change
  // would show up as a missing name.
  auto writer = [](const std::string& who) {
    for (int i = 0; i < kWrites; ++i) {
      TRegistry reg;
      if (!reg.OpenKey("Software\\Race", true) || !reg.WriteInteger(who + "_" + std::to_string(i), i)) return false;
    }
    return true;
  };
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    // The children are forked before the threads start. A fork copies only the calling thread, so
    // a lock held by another one at that moment would stay locked in the child forever.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child here, without running the rest of the tests or the parent's exit
    // handlers; the exit code carries the writer's result.
    if (pid == 0) _exit(writer("p" + std::to_string(c)) ? 0 : 1);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  // Atomic, as the writer threads may add to it at the same time.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      if (!writer("t" + std::to_string(t))) ++failures;
    });
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failures, 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Race"));
  // (4 + 2) * 40 = 240 names, one for each write.
  EXPECT_EQ(reg.GetValueNames().size(), static_cast<size_t>((kThreads + kChildren) * kWrites));
  EXPECT_EQ(reg.ReadInteger("p1_39", -1), 39);
  EXPECT_EQ(reg.ReadInteger("t3_17", -1), 17);
  // No temporary files are left behind.
  for (const auto& e : fs::directory_iterator(TRegistry::RegistryFolder())) {
    const std::string name = e.path().filename();
    // The lock file is allowed to stay beside the hive; other names would be leftovers of a
    // rewrite.
    EXPECT_TRUE(name == "HKEY_CURRENT_USER.ini" || name == "HKEY_CURRENT_USER.ini.lock") << name;
  }
}

TEST_F(RegistryTest, DamagedFileIsReadSafelyAndItsUnreadableLinesKept) {
  const std::string file = TRegistry::HiveFileName(TRootKey::HKEY_CURRENT_USER);
  fs::create_directories(fs::path(file).parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    // Good and damaged lines in turn: 0000002A is 42, while "text" lacks its closing quote, "num"
    // has two digits instead of eight, and "bin" has an odd number of them. The second
    // [Software\Good] continues the first one.
    out << "; comment\r\n"
           "[Software\\Good]\r\n"
           "\"ok\"=dword:0000002A\n"
           "\"text\"=sz:\"unterminated\n"
           "\"num\"=dword:12\n"
           "garbage without equals\n"
           "\"bin\"=hex:ABC\n"
           "[broken section\n"
           "\"lost\"=dword:00000001\n"
           "[Software\\\x01Ctl]\n"
           "[Software\\Good]\n"
           "\"later\"=sz:\"merged\"\n"
           "\"ok\"=qword:";
    // The length is given because the bytes include a NUL, which would end a C string. The file
    // thus stops in a damaged repeat of "ok", without a line end.
    out.write("\0\xFF", 2);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Good"));
  // The damaged repeat at the end of the file does not displace the good value read before it.
  EXPECT_EQ(reg.ReadInteger("ok", 0), 42);
  EXPECT_EQ(reg.ReadString("later"), "merged");
  EXPECT_EQ(reg.ReadString("text", "def"), "def");
  EXPECT_EQ(reg.ReadInteger("num", 7), 7);
  EXPECT_FALSE(reg.ReadBinary("bin").has_value());
  // "lost" is absent: after a section header that cannot be read, values are not credited to the
  // section before it.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ok", "later"}));

  // The first rewrite keeps the unreadable lines aside, then the file is clean.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Good", true));
  ASSERT_TRUE(reg.WriteString("new", "v"));
  const std::string bad = ReadFile(file + ".bad");
  EXPECT_NE(bad.find("garbage without equals"), std::string::npos);
  // This line is well formed by itself but has no readable section, so it is set aside with the
  // others instead of being dropped.
  EXPECT_NE(bad.find("\"lost\"=dword:00000001"), std::string::npos);
  EXPECT_EQ(ReadFile(file).find("garbage"), std::string::npos);
  // The rewrite carries over the values that could be read, not only the new one.
  EXPECT_EQ(reg.ReadInteger("ok", 0), 42);

  // A file that is not text at all reads as empty and never crashes.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string noise;
    // 7919 is odd, so each run of 256 steps produces every byte value once, NUL and line breaks
    // included. The noise is the same on each run, which makes a failure repeatable.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) & 0xFF);
    out << noise;
  }
  EXPECT_FALSE(TRegistry().KeyExists("Software\\Good"));
  // The value 42 read earlier is not remembered: the replaced file counts, and it gives the
  // default.
  EXPECT_EQ(TRegistry::ReadIntegerAt(TRootKey::HKEY_CURRENT_USER, "Software\\Good", "ok", 5), 5);
}

}  // namespace
}  // namespace quillan::platform
