#pragma once

// ITF template files: an INI text (sections in square brackets, key=value lines, section and
// key names without regard to case, Windows-1252) whose TEMPLATE section gives a description
// and a field count, and whose FIELD<i> sections the fields, in order of i.

#include <string>
#include <string_view>

#include "platform/export.h"
#include "plugins/RTDQuill/rtd_config.h"

namespace quillan::plugins::rtd {

// Replaces Config's description and fields by the template's. Only FIELD<i> sections that
// are present with 1 <= i <= NUMFIELDS are read, so a huge count costs nothing. Without a
// TEMPLATE section both stay empty. Start bytes are not computed (Recalc does that).
QUILLAN_API void ImportITFText(std::string_view Bytes, TRTDConfig& Config);
// The same from a file; a file that cannot be read imports nothing (fields and description
// cleared). False when it could not be read.
QUILLAN_API bool ImportITF(const std::string& Path, TRTDConfig& Config);

}  // namespace quillan::plugins::rtd
