/*
 * Holds sets of processor numbers as vectors of 64-bit words and uses them to read and set
 * affinity, to count physical cores and, on x86, to answer CPUID questions. Affinity reads go
 * through ReadGrowing, which retries with larger kernel sets and converts the one that fits into a
 * TProcessorMask; SetThreadAffinity converts the other way. The last word of a mask is never zero,
 * and both equality and HighestPlusOne depend on that.
 */
#include "platform/processor_info.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QUILLAN_HAS_CPUID 1
#endif

namespace quillan::platform {

// Zero bits must give no word at all, because a stored zero word would make this mask differ from
// an empty one.
TProcessorMask TProcessorMask::FromBits(std::uint64_t Bits) {
  TProcessorMask mask;
  if (Bits) mask.FWords.push_back(Bits);
  return mask;
}

// A Count of zero or less gives an empty mask.
TProcessorMask TProcessorMask::FirstN(int Count) {
  TProcessorMask mask;
  for (int i = 0; i < Count; ++i) mask.Set(i);
  return mask;
}

// Processor 130 lands in word 2, bit 2. The vector grows only as far as the word that receives the
// bit, so the last word stays non-zero.
void TProcessorMask::Set(int Processor) {
  if (Processor < 0) return;
  const std::size_t word = static_cast<std::size_t>(Processor) / 64;
  if (FWords.size() <= word) FWords.resize(word + 1, 0);
  // The one is 64 bits wide because the shift can reach 63, too far for an int.
  FWords[word] |= std::uint64_t{1} << (Processor % 64);
}

void TProcessorMask::Clear(int Processor) {
  if (Processor < 0) return;
  const std::size_t word = static_cast<std::size_t>(Processor) / 64;
  if (word >= FWords.size()) return;
  FWords[word] &= ~(std::uint64_t{1} << (Processor % 64));
  // Clearing the highest processor can leave zero words at the end, which have to go.
  Trim();
}

bool TProcessorMask::Test(int Processor) const {
  if (Processor < 0) return false;
  const std::size_t word = static_cast<std::size_t>(Processor) / 64;
  return word < FWords.size() && (FWords[word] >> (Processor % 64)) & 1;
}

int TProcessorMask::Count() const {
  int count = 0;
  for (std::uint64_t w : FWords) count += std::popcount(w);
  return count;
}

int TProcessorMask::HighestPlusOne() const {
  if (FWords.empty()) return 0;
  // With the words {0, 5} this gives 64 + (64 - 61) = 67, as the highest processor is 66. A
  // trailing zero word would make the result too high.
  return static_cast<int>((FWords.size() - 1) * 64 + (64 - std::countl_zero(FWords.back())));
}

std::vector<int> TProcessorMask::Processors() const {
  std::vector<int> result;
  for (int i = 0, n = HighestPlusOne(); i < n; ++i)
    if (Test(i)) result.push_back(i);
  return result;
}

TProcessorMask TProcessorMask::operator&(const TProcessorMask& Other) const {
  TProcessorMask result;
  // Words past the shorter mask would be zero in the result, so they are not computed.
  result.FWords.resize(std::min(FWords.size(), Other.FWords.size()));
  for (std::size_t i = 0; i < result.FWords.size(); ++i) result.FWords[i] = FWords[i] & Other.FWords[i];
  result.Trim();
  return result;
}

bool TProcessorMask::operator==(const TProcessorMask& Other) const { return FWords == Other.FWords; }

// Restores the rule that the last word is non-zero; needed after each operation that can clear
// bits.
void TProcessorMask::Trim() {
  while (!FWords.empty() && FWords.back() == 0) FWords.pop_back();
}

int ConfiguredProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_CONF);
  return n > 0 ? static_cast<int>(n) : 1;
}

int OnlineProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// A dynamically sized cpu_set_t: the kernel refuses a set smaller than its own
// processor limit with EINVAL, so the read grows the set until it fits.
class TCpuSet {
 public:
  explicit TCpuSet(int Processors) : FProcessors(Processors) {
    // CPU_ALLOC can fail, so users test Get() for null before they touch the set.
    FSet = CPU_ALLOC(Processors);
    FSize = CPU_ALLOC_SIZE(Processors);
    if (FSet) CPU_ZERO_S(FSize, FSet);
  }
  ~TCpuSet() {
    if (FSet) CPU_FREE(FSet);
  }
  TCpuSet(const TCpuSet&) = delete;
  TCpuSet& operator=(const TCpuSet&) = delete;

  cpu_set_t* Get() const { return FSet; }
  std::size_t Size() const { return FSize; }
  int Processors() const { return FProcessors; }

  TProcessorMask ToMask() const {
    TProcessorMask mask;
    // CPU_ALLOC_SIZE rounds up to whole words, so the kernel may fill bits beyond FProcessors; the
    // scan covers the full size in bytes.
    const int bits = static_cast<int>(FSize * 8);
    for (int i = 0; i < bits; ++i)
      if (CPU_ISSET_S(i, FSize, FSet)) mask.Set(i);
    return mask;
  }

 private:
  int FProcessors;
  cpu_set_t* FSet = nullptr;
  std::size_t FSize = 0;
};

// The reader returns 0 or an error number. Only EINVAL leads to a retry with twice the size, for
// example 96, 192, 384, up to 1048576. Mask is left alone unless a read succeeds.
template <typename Reader>
bool ReadGrowing(Reader read, TProcessorMask& Mask) {
  for (int processors = std::max(ConfiguredProcessorCount(), 64); processors <= (1 << 20); processors *= 2) {
    TCpuSet set(processors);
    if (!set.Get()) return false;
    const int rc = read(set);
    if (rc == 0) {
      Mask = set.ToMask();
      return true;
    }
    if (rc != EINVAL) return false;
  }
  return false;
}

}  // namespace

bool ProcessAffinity(TProcessorMask& Mask) {
  // sched_getaffinity reports failure through errno, while the pthread call below returns the
  // error number itself; ReadGrowing expects the second form.
  return ReadGrowing([](TCpuSet& set) { return sched_getaffinity(0, set.Size(), set.Get()) == 0 ? 0 : errno; },
                     Mask);
}

bool GetThreadAffinity(pthread_t Thread, TProcessorMask& Mask) {
  return ReadGrowing([Thread](TCpuSet& set) { return pthread_getaffinity_np(Thread, set.Size(), set.Get()); },
                     Mask);
}

bool SetThreadAffinity(pthread_t Thread, const TProcessorMask& Mask) {
  if (Mask.Empty()) return false;
  // The set must reach the highest processor in Mask, or CPU_SET_S would ignore that number.
  TCpuSet set(std::max(Mask.HighestPlusOne(), ConfiguredProcessorCount()));
  if (!set.Get()) return false;
  for (int p : Mask.Processors()) CPU_SET_S(p, set.Size(), set.Get());
  return pthread_setaffinity_np(Thread, set.Size(), set.Get()) == 0;
}

namespace {

bool ReadTopologyValue(int Processor, const char* Name, long& Value) {
  std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(Processor) + "/topology/" + Name);
  return static_cast<bool>(in >> Value);
}

}  // namespace

int PhysicalCoreCount(const TProcessorMask& Mask) {
  // Core ids can repeat in different packages, so a core is identified by the pair. Four
  // processors with the pairs (0,0), (0,0), (0,1), (0,1) count as 2 cores. One unreadable value
  // makes the whole answer 0, not a partial count.
  std::set<std::pair<long, long>> cores;
  for (int p : Mask.Processors()) {
    long package = 0, core = 0;
    if (!ReadTopologyValue(p, "physical_package_id", package) || !ReadTopologyValue(p, "core_id", core)) return 0;
    cores.emplace(package, core);
  }
  return static_cast<int>(cores.size());
}

#ifdef QUILLAN_HAS_CPUID
namespace {
struct TCpuidRegs {
  unsigned a = 0, b = 0, c = 0, d = 0;
};
TCpuidRegs Cpuid(unsigned Leaf) {
  TCpuidRegs r;
  // Subleaf 0 is given explicitly because leaf 4 selects its data by subleaf.
  __cpuid_count(Leaf, 0, r.a, r.b, r.c, r.d);
  return r;
}
}  // namespace

bool HasCPUID() { return __get_cpuid_max(0, nullptr) != 0; }
std::uint32_t GetMaxCPUIDLevel() { return Cpuid(0).a; }
bool IsIntelHyperThreading() {
  const TCpuidRegs r = Cpuid(0);
  char vendor[13];
  // The vendor text is spread over ebx, edx and ecx in that order, not in register order.
  std::memcpy(vendor, &r.b, 4);
  std::memcpy(vendor + 4, &r.d, 4);
  std::memcpy(vendor + 8, &r.c, 4);
  vendor[12] = 0;
  return std::strcmp(vendor, "GenuineIntel") == 0 && ((Cpuid(1).d >> 28) & 1);
}
std::uint32_t GetLogicalPerPackage() { return (Cpuid(1).b >> 16) & 0xFF; }
// Bits 26 to 31 of eax in leaf 4 hold the count less one, so a field of 7 means 8. Leaf 4 is asked
// for only when the maximum level reaches it.
std::uint32_t GetCoresPerPackage() { return GetMaxCPUIDLevel() < 4 ? 1 : ((Cpuid(4).a >> 26) & 0x3F) + 1; }
std::uint32_t GetInitialAPICID() { return (Cpuid(1).b >> 24) & 0xFF; }
#else
bool HasCPUID() { return false; }
std::uint32_t GetMaxCPUIDLevel() { return 0; }
bool IsIntelHyperThreading() { return false; }
std::uint32_t GetLogicalPerPackage() { return 0; }
std::uint32_t GetCoresPerPackage() { return 0; }
std::uint32_t GetInitialAPICID() { return 0; }
#endif

}  // namespace quillan::platform
