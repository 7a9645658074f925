/*
 * Tests processor masks and the affinity calls built on them. The mask is checked first as a plain
 * set of numbers; the other tests ask the kernel, so they compare its answers with one another
 * rather than with fixed counts, which differ between machines and containers.
 */
#include "platform/processor_info.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace quillan::platform {
namespace {

TEST(ProcessorMask, HoldsProcessorsFarBeyond64) {
  TProcessorMask mask;
  // 31/32 and 63/64 lie on either side of the edges of 32-bit and 64-bit words, where a wrong
  // shift or index would show.
  for (int p : {0, 31, 32, 63, 64, 100, 1023}) mask.Set(p);
  EXPECT_EQ(mask.Count(), 7);
  EXPECT_EQ(mask.HighestPlusOne(), 1024);
  EXPECT_TRUE(mask.Test(100));
  EXPECT_FALSE(mask.Test(99));
  EXPECT_FALSE(mask.Test(-1));
  mask.Clear(1023);
  // With 1023 gone the highest is 100, so the result falls from 1024 to 101 and does not stay at
  // the old size.
  EXPECT_EQ(mask.HighestPlusOne(), 101);
  EXPECT_EQ(mask.Processors(), (std::vector<int>{0, 31, 32, 63, 64, 100}));

  // FirstN(64) covers 0 to 63, so 64 and 100 drop out of the intersection.
  const TProcessorMask both = mask & TProcessorMask::FirstN(64);
  EXPECT_EQ(both.Processors(), (std::vector<int>{0, 31, 32, 63}));
  EXPECT_EQ(TProcessorMask::FromBits(0xF), TProcessorMask::FirstN(4));
  EXPECT_TRUE((TProcessorMask::FromBits(1) & TProcessorMask::FromBits(2)).Empty());
  EXPECT_EQ(TProcessorMask(), TProcessorMask::FromBits(0));
}

TEST(ProcessorInfo, AffinityMatchesTheKernelsCount) {
  TProcessorMask mask;
  ASSERT_TRUE(ProcessAffinity(mask));
  // Sized by the configured processors, as a plain cpu_set_t ends at 1024 and the call fails when
  // the set is too small for the kernel.
  cpu_set_t* set = CPU_ALLOC(ConfiguredProcessorCount());
  const std::size_t size = CPU_ALLOC_SIZE(ConfiguredProcessorCount());
  ASSERT_EQ(sched_getaffinity(0, size, set), 0);
  EXPECT_EQ(mask.Count(), CPU_COUNT_S(size, set));
  CPU_FREE(set);
  EXPECT_GE(OnlineProcessorCount(), 1);
  EXPECT_GE(ConfiguredProcessorCount(), OnlineProcessorCount());
}

TEST(ProcessorInfo, ThreadAffinityRoundTripsAndIgnoresMissingProcessors) {
  TProcessorMask allowed;
  ASSERT_TRUE(ProcessAffinity(allowed));
  // Taken from the allowed set because processor 0 may be closed to this process.
  const int first = allowed.Processors().front();
  TProcessorMask wanted;
  wanted.Set(first);
  wanted.Set(5000);  // no such processor: the kernel keeps the ones that exist
  ASSERT_TRUE(SetThreadAffinity(pthread_self(), wanted));
  TProcessorMask now;
  ASSERT_TRUE(GetThreadAffinity(pthread_self(), now));
  EXPECT_EQ(now.Processors(), std::vector<int>{first});
  // An empty mask would leave the thread nowhere to run, so it is refused.
  EXPECT_FALSE(SetThreadAffinity(pthread_self(), TProcessorMask()));
  // Gives the thread its processors back for the tests that follow.
  EXPECT_TRUE(SetThreadAffinity(pthread_self(), allowed));
}

TEST(ProcessorInfo, PhysicalCoresNeverExceedProcessors) {
  TProcessorMask allowed;
  ASSERT_TRUE(ProcessAffinity(allowed));
  const int cores = PhysicalCoreCount(allowed);
  EXPECT_GE(cores, 0);  // 0: topology unreadable (some containers)
  // Processors that share a core count once, so there can be fewer cores than processors but not
  // more.
  EXPECT_LE(cores, allowed.Count());
  EXPECT_EQ(PhysicalCoreCount(TProcessorMask()), 0);
}

}  // namespace
}  // namespace quillan::platform
