#pragma once

// Stand-in for the system's data protection of the current user: AES-256-GCM under a
// random per-user key kept in a file only the user may read
// (<CommonAppDataPath>/Quillan/data_protection.key, mode 0600, made on first use).

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// "dp1:" + hexadecimal nonce, cipher text and tag; empty when no key could be had.
QUILLAN_API std::string ProtectData(std::string_view Plain);
// True with Plain when Text is a protected form made with this user's key; false for
// anything else (an older plain value, a value from another user or a damaged one).
QUILLAN_API bool UnprotectData(std::string_view Text, std::string& Plain);
// True when Text has the protected form, whoever's key made it.
QUILLAN_API bool IsProtectedData(std::string_view Text);

}  // namespace quillan::platform
