#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

// A set of processor numbers of any size: machines with more than 64 processors are
// common, so masks are never a fixed-width integer.
class QUILLAN_API TProcessorMask {
 public:
  TProcessorMask() = default;
  // The processors whose bits are set in Bits (processors 0 to 63).
  static TProcessorMask FromBits(std::uint64_t Bits);
  // Processors 0 to Count-1.
  static TProcessorMask FirstN(int Count);

  void Set(int Processor);
  void Clear(int Processor);
  bool Test(int Processor) const;
  int Count() const;          // number of processors in the set
  int HighestPlusOne() const; // one more than the highest processor in the set, 0 when empty
  bool Empty() const { return Count() == 0; }
  std::vector<int> Processors() const;

  TProcessorMask operator&(const TProcessorMask& Other) const;
  bool operator==(const TProcessorMask& Other) const;

 private:
  void Trim();
  std::vector<std::uint64_t> FWords;
};

// Processors the system has configured (online or not) and online now.
QUILLAN_API int ConfiguredProcessorCount();
QUILLAN_API int OnlineProcessorCount();

// The process's affinity (the calling thread's, which new threads inherit); False when
// it cannot be read. The set is sized for the kernel's processor count, however large.
QUILLAN_API bool ProcessAffinity(TProcessorMask& Mask);
QUILLAN_API bool GetThreadAffinity(pthread_t Thread, TProcessorMask& Mask);
QUILLAN_API bool SetThreadAffinity(pthread_t Thread, const TProcessorMask& Mask);

// Distinct physical cores (package and core id from the kernel's topology) among the
// processors of Mask; 0 when the topology cannot be read.
QUILLAN_API int PhysicalCoreCount(const TProcessorMask& Mask);

// Processor identification on x86; every query gives 0 / False elsewhere.
QUILLAN_API bool HasCPUID();
QUILLAN_API std::uint32_t GetMaxCPUIDLevel();
QUILLAN_API bool IsIntelHyperThreading();
QUILLAN_API std::uint32_t GetLogicalPerPackage();
QUILLAN_API std::uint32_t GetCoresPerPackage();
QUILLAN_API std::uint32_t GetInitialAPICID();

}  // namespace quillan::platform
