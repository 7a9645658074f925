#include "platform/version.h"

#include <gtest/gtest.h>

#include "platform/version_info.h"

namespace quillan::platform {

TEST(ProgramVersion, ComesFromTheBuild) {
  const TVersionNumbers v = ProgramVersion();
  const std::string text = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release);
  EXPECT_EQ(text, QUILLAN_VERSION_TEXT);
  EXPECT_EQ(v.Build, 0);
}

}  // namespace quillan::platform
