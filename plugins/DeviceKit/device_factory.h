#pragma once

// The factory of a device plug-in: the contract's source factory, whose last error is
// cleared once read.

#include <string>
#include <utility>

#include "contract/source_factory.h"

namespace quillan::plugins::device {

class TDeviceSourceFactory : public contract::TSourceFactory {
 public:
  using TSourceFactory::TSourceFactory;
  std::string GetLastError() override { return std::exchange(FLastError, std::string()); }
};

}  // namespace quillan::plugins::device
