#include "foundation/cpu_info.h"

#include "platform/processor_info.h"

namespace quillan::foundation {

int GetProcessorCount() {
  platform::TProcessorMask mask;
  if (platform::ProcessAffinity(mask) && !mask.Empty()) return mask.Count();
  return platform::OnlineProcessorCount();
}

int GetCoreCount() {
  // The kernel's topology names each processor's package and core, so no thread has to be
  // moved from processor to processor to read APIC ids.
  platform::TProcessorMask mask;
  if (platform::ProcessAffinity(mask) && !mask.Empty())
    if (const int cores = platform::PhysicalCoreCount(mask); cores > 0) return cores;
  return GetProcessorCount();
}

int ProcessorCount() {
  static const int count = GetProcessorCount();
  return count;
}

int CoreCount() {
  static const int count = GetCoreCount();
  return count;
}

}  // namespace quillan::foundation
