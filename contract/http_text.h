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

// A and B equal with ASCII letter case ignored.
QUILLAN_API bool SameTextIgnoringCase(std::string_view A, std::string_view B) noexcept;

// Every Pattern in Text replaced by Value (ASCII case ignored when IgnoreCase);
// replacements are not rescanned.
QUILLAN_API std::string ReplaceText(std::string_view Text, std::string_view Pattern, std::string_view Value,
                                    bool IgnoreCase);

}  // namespace quillan::contract
