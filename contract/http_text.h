#pragma once

// Texts that HTTP requests are built from, the same for every HTTP source.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::contract {

// "Basic " and the Base64 of the ANSI bytes of Name ":" Password.
QUILLAN_API std::string MakeBasicAuthValue(std::string_view Name, std::string_view Password);

// Percent-encodes Text for a URL: RFC 3986 unreserved characters stay, every other byte
// becomes %XX.
QUILLAN_API std::string PercentEncode(std::string_view Text);

}  // namespace quillan::contract
