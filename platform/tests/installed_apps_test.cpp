/*
 * Checks how installed programs are found from manifest files: the parsing of one manifest's text,
 * the list of folders derived from the XDG variables, and the reading of the manifests in those
 * folders. The fixture points both variables into a fresh temporary folder, so the tests see only
 * the manifests they write themselves.
 */
#include "platform/installed_apps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillan::platform {
namespace {

namespace fs = std::filesystem;

TEST(AppManifestTest, KeysValuesCommentsAndSections) {
  // Mixes a byte order mark, both kinds of line ending and a last line without one, none of which
  // may end up in a key or value.
  const TInstalledApp app = ParseAppManifest(
      "\xEF\xBB\xBF# written by the installer\r\n"
      "[Application]\r\n"
      "DisplayName = Vorpane Quillan Server \r\n"
      "displayversion=1.0 build 7\r\n"
      "; a remark\n"
      "no equals sign\n"
      "=nameless\n"
      "AppPath=/opt/kalvoro/a=b\n"
      "DISPLAYNAME=Second name is ignored\n"
      "Publisher=");
  EXPECT_EQ(app.Value("DisplayName"), "Vorpane Quillan Server");
  EXPECT_EQ(app.Value("DisplayVersion"), "1.0 build 7");
  // Only the first equals sign divides key from value, so a path may contain more of them.
  EXPECT_EQ(app.Value("AppPath"), "/opt/kalvoro/a=b");
  // A key with nothing after its equals sign is present and empty, unlike a missing key, which
  // gives nullopt.
  EXPECT_EQ(app.Value("Publisher"), "");
  EXPECT_EQ(app.Value("Missing"), std::nullopt);
  // DisplayName, displayversion, AppPath and Publisher; the repeated key, the nameless line and
  // the line without an equals sign add nothing.
  EXPECT_EQ(app.Values.size(), 4u);
}

class InstalledAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillan-installed-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
    // The relative entry in the middle is to be dropped, and the slash after sys2 must not be
    // doubled in the folder's name.
    setenv("XDG_CONFIG_DIRS", (FDir + "/sys1:relative/dir:" + FDir + "/sys2/").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FDir + "/home").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(FDir);
  }
  // Folder is relative to the temporary folder. Missing directories are made first, since an
  // ofstream does not create them.
  void Write(const std::string& Folder, const std::string& Name, const std::string& Text) {
    fs::create_directories(FDir + "/" + Folder + "/Kalvoro/installed");
    std::ofstream(FDir + "/" + Folder + "/Kalvoro/installed/" + Name, std::ios::binary) << Text;
  }
  std::string FDir;
};

TEST_F(InstalledAppsTest, FoldersInOrderManifestsByName) {
  EXPECT_EQ(InstalledAppsFolders(),
            (std::vector<std::string>{FDir + "/sys1/Kalvoro/installed", FDir + "/sys2/Kalvoro/installed",
                                      FDir + "/home/Kalvoro/installed"}));
  Write("home", "b.ini", "DisplayName=B");
  Write("home", "a.ini", "DisplayName=A");
  Write("home", "notes.txt", "DisplayName=not a manifest");
  Write("sys2", "z.ini", "DisplayName=Z");
  // The first line takes 16 bytes, so this file is 16 bytes over the size limit and is left out.
  Write("sys2", "big.ini", "DisplayName=Big\n" + std::string(kMaxManifestSize, '#'));
  // A directory with a manifest's extension must be passed over.
  fs::create_directories(FDir + "/home/Kalvoro/installed/dir.ini");
  const auto apps = ReadInstalledApps();
  // Folder order comes before name order: Z from sys2 precedes A and B from home, though its name
  // sorts last.
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].Value("DisplayName"), "Z");
  EXPECT_EQ(apps[0].ManifestFile, FDir + "/sys2/Kalvoro/installed/z.ini");
  EXPECT_EQ(apps[1].Value("DisplayName"), "A");
  EXPECT_EQ(apps[2].Value("DisplayName"), "B");
}

TEST_F(InstalledAppsTest, DefaultsWithoutTheVariables) {
  unsetenv("XDG_CONFIG_DIRS");
  unsetenv("XDG_CONFIG_HOME");
  // Without HOME there is no personal folder to expect, and the last check is left out.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const auto folders = InstalledAppsFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), "/etc/xdg/Kalvoro/installed");
  if (!home.empty()) {
    EXPECT_EQ(folders.back(), home + "/.config/Kalvoro/installed");
  }
}

}  // namespace
}  // namespace quillan::platform
