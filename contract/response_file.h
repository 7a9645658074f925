#pragma once

// Saved responses of the HTTP feed sources (their diagnostic "save all data" setting).

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::contract {

class TWrapperLink;

// The folder of a source's saved responses: DataFolder/<source name>/ in the common data
// folder ("Default" for a source without a name), or "" when there is none, or (with an
// error line through Link) when the name is not one plain folder name.
QUILLAN_API std::string ResponseFolder(TWrapperLink& Link, std::string_view DataFolder);

// Writes Body to Folder (made with its parents) + Prefix + "_" + the local time as
// "yymmdd_hhnnss" + ".dat", replacing a file of that name whole; a file that cannot be
// written is skipped silently.
QUILLAN_API void SaveResponseFile(const std::string& Folder, std::string_view Prefix, std::string_view Body);

}  // namespace quillan::contract
