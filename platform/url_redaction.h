#pragma once

// URLs as log lines and descriptions show them: a URL can carry a password in its user
// information, a key or token in its query, or a configured secret anywhere, and none of them
// may be shown.

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

enum class TQueryRedaction {
  qrSecretNames,  // values of parameters whose names contain key, token, secret, sig, pass or auth
  qrEveryValue    // every value; an item without "=" may itself be a token and goes whole
};

inline constexpr std::string_view kRedacted = "(redacted)";

// URL with the password of its user information removed ("user:secret@host" gives
// "user@host"), query values replaced by "(redacted)" as Query says, and every non-empty text
// of Secrets replaced wherever it stands. Scheme, host, port, path and fragment stay; text that
// is not a URL passes the same rules (a query is anything after the first "?").
QUILLAN_API std::string RedactURL(std::string_view URL, const std::vector<std::string>& Secrets = {},
                                  TQueryRedaction Query = TQueryRedaction::qrSecretNames);

}  // namespace quillan::platform
