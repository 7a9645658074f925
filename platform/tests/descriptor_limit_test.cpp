/*
 * Checks how the process's limit of open descriptors is raised, how much of it is held in reserve,
 * and the log text that reports both. Two tests first lower the soft limit to 256 through a
 * TDescriptorLimitLowered, whose destructor puts back the limit found before, so the process-wide
 * setting does not carry over into later tests. The reserve sizes are checked as plain arithmetic,
 * with no limit touched.
 */
#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "platform/tests/descriptor_test_support.h"

namespace quillan::platform {
namespace {

using testing::TDescriptorLimitLowered;

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardOneAndLogged) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // With a hard limit of 256 or less, the lowered soft limit would have no room above it to be
  // raised into.
  if (limit.rlim_max <= 256 || limit.rlim_max == RLIM_INFINITY) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  const std::string hard = std::to_string(limit.rlim_max);
  const std::string kept = std::to_string(DescriptorReserve(limit.rlim_max));
  TDescriptorLimitLowered lowered(256);
  ASSERT_TRUE(lowered.Ok());

  const TDescriptorLimit raised = RaiseDescriptorLimit();
  EXPECT_EQ(raised.Before, 256u);
  EXPECT_EQ(raised.Soft, limit.rlim_max);
  EXPECT_EQ(raised.Hard, limit.rlim_max);
  EXPECT_EQ(raised.Error, 0);
  EXPECT_EQ(DescriptorLimit(), limit.rlim_max);
  EXPECT_EQ(raised.Text(), "Open descriptors: limit raised from 256 to " + hard + " (the hard limit); " + kept +
                               " of them kept for sources and files");

  // The soft limit now equals the hard one, so Before is already the hard value and the text drops
  // "raised from".
  const TDescriptorLimit again = RaiseDescriptorLimit();
  EXPECT_EQ(again.Before, limit.rlim_max);
  EXPECT_EQ(again.Text(), "Open descriptors: limit " + hard + " (the hard limit); " + kept + " of them kept for sources and files");

  // Filled in by hand to get the failure text without a failing call. The reserve follows Soft,
  // the limit still in force: 1024 / 8 = 128, not 4096 / 8 = 512.
  TDescriptorLimit failed;
  failed.Soft = 1024;
  failed.Hard = 4096;
  failed.Error = EPERM;
  EXPECT_EQ(failed.Text(),
            "Open descriptors: limit 1024; raising it to 4096 failed (Operation not permitted); 128 of them kept for sources and files");
}

TEST(DescriptorLimit, ReserveIsAnEighthWithinBounds) {
  // 256 / 8 = 32 lies within the bounds; 64 / 8 = 8 is lifted to 16, and 20000 / 8 = 2500 is cut
  // to 1024. A limit of 20 gives 10, half of it, as 16 would take most of so small a limit.
  const struct {
    std::uint64_t Limit, Reserve;
  } cases[] = {{20, 10}, {64, 16}, {256, 32}, {1024, 128}, {8192, 1024}, {20000, 1024}, {1048576, 1024}};
  for (const auto& c : cases) EXPECT_EQ(DescriptorReserve(c.Limit), c.Reserve) << c.Limit;
}

TEST(DescriptorLimit, ReserveIsTheTopOfTheLimitInForce) {
  TDescriptorLimitLowered lowered(256);
  ASSERT_TRUE(lowered.Ok());
  // The reserve of 256 is 32, so it starts at 256 - 32 = 224. A failed open's -1 is not in it.
  EXPECT_FALSE(InDescriptorReserve(0));
  EXPECT_FALSE(InDescriptorReserve(223));
  EXPECT_TRUE(InDescriptorReserve(224));
  EXPECT_TRUE(InDescriptorReserve(255));
  EXPECT_FALSE(InDescriptorReserve(-1));
}

}  // namespace
}  // namespace quillan::platform
