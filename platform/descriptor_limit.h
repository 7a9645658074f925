#pragma once

// The process's limit on open descriptors (RLIMIT_NOFILE). A login shell usually starts
// programs with a soft limit of 1024 under a much higher hard limit; a server that holds a
// descriptor per client raises the soft one to the hard one. The top of the range is kept
// from client connections, so that sources, files and logs can still open what they need
// when clients have taken all the rest.

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace quillan::platform {

struct QUILLAN_API TDescriptorLimit {
  std::uint64_t Before = 0;  // the soft limit the process was started with
  std::uint64_t Soft = 0;    // the soft limit in force
  std::uint64_t Hard = 0;
  int Error = 0;  // errno of a raise that failed

  // One log line with the figures.
  std::string Text() const;
};

// Raises the soft limit to the hard limit.
QUILLAN_API TDescriptorLimit RaiseDescriptorLimit();

// The soft limit in force.
QUILLAN_API std::uint64_t DescriptorLimit();

// How many descriptors at the top of Limit are kept from client connections.
QUILLAN_API std::uint64_t DescriptorReserve(std::uint64_t Limit);

// True when Descriptor lies in the reserve of the limit in force. Descriptors are handed
// out lowest first, so a connection given one there means that all below it are taken:
// refusing it keeps the reserve free for everything else.
QUILLAN_API bool InDescriptorReserve(int Descriptor);

}  // namespace quillan::platform
