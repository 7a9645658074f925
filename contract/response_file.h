#pragma once

// Saved responses of the HTTP feed sources (their diagnostic "save all data" setting).

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::contract {

// Writes Body to Folder (made with its parents) + Prefix + "_" + the local time as
// "yymmdd_hhnnss" + ".dat", replacing a file of that name whole; a file that cannot be
// written is skipped silently.
QUILLAN_API void SaveResponseFile(const std::string& Folder, std::string_view Prefix, std::string_view Body);

}  // namespace quillan::contract
