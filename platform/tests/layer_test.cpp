// The ground floor stands on nothing of the project: every header a platform source
// includes by a project path is platform's own, so what needs foundation lives above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace quillan::platform {
namespace {

TEST(PlatformLayer, IncludesNothingOfTheProjectAboveIt) {
  const std::filesystem::path root = std::filesystem::path(QUILLAN_SOURCE_DIR) / "platform";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string header = match[1].str();
      EXPECT_EQ(header.rfind("platform/", 0), 0u) << entry.path().string() << ":" << number << " includes " << header;
    }
  }
  EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace quillan::platform
