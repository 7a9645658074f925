#pragma once

// The device sources name the contract's wrapper link as their own.

#include "contract/wrapper_link.h"

namespace quillan::plugins::device {

using contract::TWrapperLink;

}  // namespace quillan::plugins::device
