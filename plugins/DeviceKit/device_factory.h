#pragma once

// The factory of a device plug-in: the contract's source factory, whose last error is
// cleared once read.

#include "contract/source_factory.h"

namespace quillan::plugins::device {

using TDeviceSourceFactory = contract::TClearingSourceFactory;

}  // namespace quillan::plugins::device
