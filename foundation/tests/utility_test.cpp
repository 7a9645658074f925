/*
 * Checks helpers for module names, files, memory blocks and processor counts against the real
 * process, file system and scheduler. File tests work in a temporary folder of their own, removed
 * when the test ends. The module tests depend on where the build puts things: this program must be
 * named foundation_utility_test and lie in tests/, and the shared library in lib/.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/cpu_info.h"
#include "foundation/file_tools.h"
#include "foundation/memory_tools.h"
#include "foundation/module_info.h"

namespace quillan::foundation {
namespace {

namespace fs = std::filesystem;

// A folder that lives as long as the object. mkdtemp replaces the X's inside the string itself,
// which is why it gets the writable buffer of pattern.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillan-util-XXXXXX").string();
    Path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    // With an error code remove_all does not throw for a failed removal; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  std::string File(const std::string& Name, std::size_t Size) const {
    const std::string path = Path + "/" + Name;
    // The unnamed stream is closed at the end of this statement, so the whole size is in the file
    // before the path is used.
    std::ofstream(path, std::ios::binary) << std::string(Size, 'x');
    return path;
  }
  std::string Path;
};

TEST(ModuleInfo, NamesTheModuleThatHoldsTheCaller) {
  EXPECT_EQ(GetThisModuleName(), "foundation_utility_test");
  EXPECT_EQ(GetModuleName(nullptr), "foundation_utility_test");
  EXPECT_EQ(GetThisModuleFolderName(), "tests/");
  const std::string path = GetThisModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.back(), '/');

  // RTLD_NOLOAD yields a handle only when the library is already loaded, but still takes a
  // reference, which dlclose gives back.
  void* handle = dlopen("libquillan-foundation.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetModuleName(handle), "libquillan-foundation.so");
  EXPECT_EQ(GetModuleFolderName(handle), "lib/");
  dlclose(handle);
}

TEST(ModuleInfo, CommonAppDataFolderEndsInTheProductFolders) {
  setenv("XDG_DATA_HOME", "/tmp/quillan-xdg", 1);
  EXPECT_EQ(GetCommonAppDataFolder(), "/tmp/quillan-xdg/Kalvoro/Vorpane/");
  EXPECT_FALSE(GetComputerDNSName().empty());
}

TEST(FileTools, OpeningReportsTheFileItCouldNotRead) {
  TempFolder temp;
  std::unique_ptr<std::fstream> stream;
  std::string error;
  const std::string missing = temp.Path + "/missing.txt";
  EXPECT_FALSE(OpenFileStreamEx(missing, std::ios::in, stream, error));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(error, "Error reading the file. FileName: " + missing);
  EXPECT_FALSE(OpenFileStream(missing, std::ios::in, stream));

  const std::string present = temp.File("present.txt", 3);
  EXPECT_TRUE(OpenFileStreamEx(present, std::ios::in, stream, error));
  ASSERT_NE(stream, nullptr);
  std::string content;
  *stream >> content;
  EXPECT_EQ(content, "xxx");
  // The string still held the earlier failure's message, so a success has to clear it.
  EXPECT_EQ(error, "");
}

TEST(FileTools, SizesByNameAndPattern) {
  TempFolder temp;
  temp.File("a.log", 1234);
  std::int64_t size = -1;
  EXPECT_TRUE(GetFileSizeByName(temp.Path + "/a.log", size));
  EXPECT_EQ(size, 1234);
  size = -1;
  EXPECT_TRUE(GetFileSizeByName(temp.Path + "/*.log", size));
  EXPECT_EQ(size, 1234);
  EXPECT_FALSE(GetFileSizeByName(temp.Path + "/*.none", size));
  EXPECT_FALSE(GetFileSizeByName(temp.Path + "/none", size));
}

TEST(FileTools, FileTimesAreCalendarTimesWithMilliseconds) {
  // Milliseconds are cut, not rounded: 999999999 ns gives 999 and leaves the second at 20. The
  // last case is the leap day of a century year.
  const struct {
    timespec Time;
    TFileDateTime Expected;
  } cases[] = {{{0, 123456789}, {1970, 1, 1, 0, 0, 0, 123}},
               {{1700000000, 999999999}, {2023, 11, 14, 22, 13, 20, 999}},
               {{951782400, 0}, {2000, 2, 29, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    const TFileDateTime t = FileTimeToDateTime(c.Time);
    EXPECT_EQ(std::tie(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond),
              std::tie(c.Expected.Year, c.Expected.Month, c.Expected.Day, c.Expected.Hour, c.Expected.Minute,
                       c.Expected.Second, c.Expected.Millisecond))
        << c.Time.tv_sec;
  }
}

TEST(MemoryTools, ComparesBlocksAndGuids) {
  const unsigned char zero[16] = {};
  unsigned char one[16] = {};
  // Only the last of the 16 bytes is set, so a check that stops early would take this for a null
  // GUID.
  one[15] = 1;
  EXPECT_TRUE(IsNullGUID(zero));
  EXPECT_FALSE(IsNullGUID(one));
  EXPECT_FALSE(IsNullGUID(nullptr));

  const char a[] = "abcdefghij", b[] = "abcdefghiX";
  EXPECT_TRUE(SameMemory(a, b, 9, 9));   // the first 9 bytes agree
  EXPECT_FALSE(SameMemory(a, b, 10, 10));  // the odd tail byte differs
  EXPECT_FALSE(SameMemory(a, a, 4, 5));
  EXPECT_TRUE(SameMemory(nullptr, nullptr, 0, 0));
  EXPECT_GT(GetLargestFreeBlock(), 0u);
}

TEST(CpuInfo, CountsFollowTheAffinity) {
  // Room for 4096 processors, since the kernel refuses a mask smaller than its own and the fixed
  // cpu_set_t ends at 1024.
  cpu_set_t* set = CPU_ALLOC(4096);
  const std::size_t size = CPU_ALLOC_SIZE(4096);
  ASSERT_EQ(sched_getaffinity(0, size, set), 0);
  const int allowed = CPU_COUNT_S(size, set);
  CPU_FREE(set);
  EXPECT_EQ(GetProcessorCount(), allowed);
  EXPECT_EQ(ProcessorCount(), allowed);
  EXPECT_GE(CoreCount(), 1);
  EXPECT_LE(CoreCount(), allowed);
}

}  // namespace
}  // namespace quillan::foundation
