#include "foundation/version_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "platform/version_info.h"

// This test program carries its own record, as the server and each plug-in do.
QUILLAN_DEFINE_VERSION_RECORD();

namespace quillan::foundation {
namespace {

namespace fs = std::filesystem;

class TempFile {
 public:
  explicit TempFile(const std::string& Content) {
    std::string pattern = (fs::temp_directory_path() / "quillan-version-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    // mkstemp also opens the file it creates; that descriptor is not needed, as the content goes
    // in through a separate stream.
    if (fd >= 0) close(fd);
    Path = pattern;
    std::ofstream(Path, std::ios::binary) << Content;
  }
  ~TempFile() { std::remove(Path.c_str()); }
  std::string Path;
};

// The marker is joined from two pieces so that neither literal holds it whole, as the last test
// searches this program's own file for a record.
std::string Record(const std::string& Fields) { return std::string("QuillanVersion") + "Record/" + Fields; }

TEST(VersionInfo, ReadsTheRecordOfAModuleFile) {
  const struct {
    std::string Content;
    bool Valid;
    int Major, Minor, Release, Build;
    bool Private;
    const char* Text;  // VersionToText with the record as its own module
  } cases[] = {
      {"\x7F" "ELF junk" + Record("2.5.0.112|0|Copyright (C) Kalvoro|Quillan") + std::string(1, '\0') + "tail",
       true, 2, 5, 0, 112, false, "2.5 build 112 beta"},
      {Record("2.5.1.112|8|C|P") + std::string(1, '\0'), true, 2, 5, 1, 112, true, "2.5 build 112"},
      // a marker followed by no record is skipped for the next one
      {Record("x.y") + std::string(1, '\0') + Record("3.0.2.7|0|C|P") + std::string(1, '\0'), true, 3, 0, 2, 7,
       false, "3.0 build 7"},
      {Record("1.2.3.70000|0|C|P") + std::string(1, '\0'), false, 0, 0, 0, 0, false, "0.0 build 0 beta"},
      {Record("1.2.3.4|0|C|P"), false, 0, 0, 0, 0, false, "0.0 build 0 beta"},  // unterminated
      {"no record here", false, 0, 0, 0, 0, false, "0.0 build 0 beta"},
  };
  for (const auto& c : cases) {
    TempFile file(c.Content);
    TVERSION_INFO info;
    // A stale value, which a failed read has to reset to 0.
    info.Major = 99;
    EXPECT_EQ(ReadVersionInfo(file.Path, info), c.Valid) << c.Content;
    EXPECT_EQ(info.IsValid, c.Valid);
    EXPECT_EQ(std::tie(info.Major, info.Minor, info.Release, info.Build),
              std::make_tuple(c.Major, c.Minor, c.Release, c.Build));
    EXPECT_EQ(info.PrivateBuild, c.Private);
    EXPECT_EQ(VersionToText(info, info), c.Text);
  }
}

TEST(VersionInfo, CopyrightProductAndShortVersion) {
  TempFile file(Record("2.5.0.112|0|Copyright (C) Kalvoro|Quillan") + std::string(1, '\0'));
  TVERSION_INFO info;
  ASSERT_TRUE(ReadVersionInfo(file.Path, info));
  EXPECT_EQ(info.Copyrights, "Copyright (C) Kalvoro");
  EXPECT_EQ(info.ProductName, "Quillan");
  EXPECT_EQ(info.VersionStr, "2.5");
}

TEST(VersionInfo, FindsARecordAcrossTheReadersChunks) {
  // The reader takes the file in 1 MiB pieces: put the record across the first boundary.
  std::string content(1048576 - 10, 'z');
  // The marker is 21 characters long, so 10 of them fall in the first piece and 11 in the second.
  content += Record("4.1.9.3|0|C|P") + std::string(1, '\0');
  TempFile file(content);
  TVERSION_INFO info;
  ASSERT_TRUE(ReadVersionInfo(file.Path, info));
  EXPECT_EQ(info.Build, 3);
}

TEST(VersionInfo, MissingFilesClearTheRecord) {
  TVERSION_INFO info;
  info.IsValid = true;
  info.Major = 5;
  EXPECT_FALSE(ReadVersionInfo("/nonexistent/quillan/file", info));
  EXPECT_FALSE(info.IsValid);
  EXPECT_EQ(info.Major, 0);
  // Given one argument, the suffix comes from this module's own version and not from the cleared
  // record.
  EXPECT_EQ(VersionToText(info), "0.0 build 0" + BetaSuffix());
}

TEST(VersionInfo, ThisModuleCarriesTheBuildsVersion) {
  const TVERSION_INFO& module = ModuleVersionInfo();
  ASSERT_TRUE(module.IsValid);
  EXPECT_EQ(module.Major, QUILLAN_VERSION_MAJOR);
  EXPECT_EQ(module.Minor, QUILLAN_VERSION_MINOR);
  EXPECT_EQ(module.Release, QUILLAN_VERSION_PATCH);
  EXPECT_EQ(module.Build, QUILLAN_VERSION_BUILD);
  EXPECT_EQ(module.ProductName, "Quillan");
  EXPECT_EQ(BetaSuffix(), QUILLAN_VERSION_PATCH == 0 ? " beta" : "");
  const std::string expected = "Quillan Server " + std::to_string(QUILLAN_VERSION_MAJOR) + "." +
                               std::to_string(QUILLAN_VERSION_MINOR) + " build " +
                               std::to_string(QUILLAN_VERSION_BUILD) + BetaSuffix();
  EXPECT_EQ(GetVersionText("Quillan Server "), expected);

  // The record is read from the library file itself.
  const std::string lib = platform::ModuleFileOfAddress(reinterpret_cast<const void*>(&ModuleVersionInfo));
  TVERSION_INFO fromFile;
  ASSERT_TRUE(ReadVersionInfo(lib, fromFile));
  EXPECT_EQ(fromFile.Build, module.Build);
  EXPECT_EQ(OSVersionInfo().Platform, "Linux");

  // The program and the library are separate files, each with a record, and both must give the
  // same short version.
  TVERSION_INFO program;
  ASSERT_TRUE(ReadVersionInfo(platform::ExecutablePath(), program));
  EXPECT_EQ(program.VersionStr, module.VersionStr);
}

}  // namespace
}  // namespace quillan::foundation
