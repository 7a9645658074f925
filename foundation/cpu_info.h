#pragma once

#include "platform/export.h"

namespace quillan::foundation {

// Processors the process may run on (its affinity, any number of them); the system's
// online count when the affinity cannot be read.
QUILLAN_API int GetProcessorCount();
// Physical cores among those processors; GetProcessorCount() when they cannot be told apart.
QUILLAN_API int GetCoreCount();

// The two counts, read once.
QUILLAN_API int ProcessorCount();
QUILLAN_API int CoreCount();

}  // namespace quillan::foundation
