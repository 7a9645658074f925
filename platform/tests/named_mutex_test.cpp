/*
 * Tests a mutex shared between processes by name and kept as a lock file in a folder. The name is
 * first turned into a single file name, and the file is then locked for as long as the object
 * lives; a second holder learns from LastError that the name is taken. The fixture gives the
 * locking tests a folder of their own, so they cannot collide with a running program.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillan::platform {
namespace {

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-mutex-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string FFolder;
};

TEST(NamedMutexName, MadeSafeAsOneFileName) {
  // Bytes outside the accepted set become underscores one by one, so "Ünï", five bytes in UTF-8,
  // gives "__n__". A dot is replaced only at the start, which rules out hidden files and "..", and
  // an empty name still yields a usable one.
  const struct {
    const char* Name;
    const char* Safe;
  } cases[] = {{"Global\\KWRSVR", "Global_KWRSVR"},
               {"../../etc/passwd", "_._.._etc_passwd"},
               {".hidden", "_hidden"},
               {"", "_"},
               {"a b/c:d", "a_b_c_d"},
               {"Ünï", "__n__"}};
  for (const auto& c : cases) EXPECT_EQ(SafeObjectName(c.Name), c.Safe) << c.Name;
  // The cut to 200 leaves room for the ".lock" suffix within the usual 255-byte limit of a file
  // name.
  EXPECT_EQ(SafeObjectName(std::string(300, 'x')).size(), 200u);
}

TEST(NamedMutexName, RuntimeFolderFollowsXdgRuntimeDir) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before the first setenv, which may invalidate the pointer getenv returned.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/", 1);
  // The root is the one folder whose trailing slash has to stay.
  EXPECT_EQ(RuntimeObjectFolder(), "/");
  ::setenv("XDG_RUNTIME_DIR", "/no/such/folder/here", 1);
  std::string temp = std::filesystem::temp_directory_path().string();
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  // A folder that does not exist is not created; the system's temporary folder takes its place,
  // without a trailing slash.
  EXPECT_EQ(RuntimeObjectFolder(), temp);
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(NamedMutexTest, SecondHolderSeesAlreadyExistsUntilTheFirstCloses) {
  // On the heap so that it can be closed in the middle of the test, while second is still alive.
  auto first = std::make_unique<TNamedMutex>("Global\\KWRSVR", FFolder);
  EXPECT_TRUE(first->Owned());
  EXPECT_EQ(first->FileName(), FFolder + "/Global_KWRSVR.lock");
  TNamedMutex second("Global\\KWRSVR", FFolder);
  EXPECT_FALSE(second.Owned());
  EXPECT_EQ(second.LastError(), kErrorAlreadyExists);
  EXPECT_TRUE(second.AlreadyExists());
  TNamedMutex other("Global\\OTHER", FFolder);
  EXPECT_TRUE(other.Owned());
  first.reset();
  // The name is free although second still exists: an object that failed to get the lock does not
  // block others.
  TNamedMutex third("Global\\KWRSVR", FFolder);
  EXPECT_TRUE(third.Owned());
}

// Another process holds the lock, as a running first instance does; it ends without
// unlocking, as a crashed instance would, and the name is free again.
TEST_F(NamedMutexTest, HeldByAnotherProcessAndFreedWhenItEnds) {
  const std::string file = FFolder + "/Global_KWRSVR.lock";
  // The child reports on ready whether it got the lock, then keeps it until the parent closes
  // release.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);
    // The child locks the file with plain flock instead of TNamedMutex, so the test also pins down
    // the kind of lock and the file name.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
    char c;
    // Blocks until the parent closes its write end, when read returns 0. The child closed its own
    // copy of that end first; otherwise the end of file would never come.
    n = ::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  // Waiting for this byte makes sure the lock is held before the parent tries for it.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  {
    TNamedMutex second("Global\\KWRSVR", FFolder);
    EXPECT_EQ(second.LastError(), kErrorAlreadyExists);
  }
  ::close(release[1]);
  ::close(release[0]);
  int status = 0;
  // The kernel drops the lock as the child exits, so the child must be gone before the next
  // attempt.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  TNamedMutex after("Global\\KWRSVR", FFolder);
  EXPECT_TRUE(after.Owned());
  for (int fd : {ready[0], ready[1]}) ::close(fd);
}

// A link planted under the lock file's name is never followed: it reads as a mutex we
// may not open, so the caller asks before starting beside it.
TEST_F(NamedMutexTest, PlantedLinkIsRefusedNotFollowed) {
  // The target does not exist, so an open that followed the link with O_CREAT would create it; the
  // last check would show that.
  const std::string target = FFolder + "/victim";
  std::filesystem::create_symlink(target, FFolder + "/Global_KWRSVR.lock");
  TNamedMutex mutex("Global\\KWRSVR", FFolder);
  EXPECT_FALSE(mutex.Owned());
  EXPECT_EQ(mutex.LastError(), kErrorAccessDenied);
  // True for a refused file as well as a held one: callers that ask only this question treat both
  // as taken.
  EXPECT_TRUE(mutex.AlreadyExists());
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace quillan::platform
