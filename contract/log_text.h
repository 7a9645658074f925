#pragma once

// Received text made safe for one log line.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::contract {

// Text with every control character written as an escape (\t, \n, \r, else \xHH, also DEL)
// and "\" doubled, so a peer cannot break or forge log lines; other characters (UTF-8
// included) stay.
QUILLAN_API std::string EscapeControlCharacters(std::string_view Text);

}  // namespace quillan::contract
