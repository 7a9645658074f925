#pragma once

// URLs as they may appear in log lines and descriptions: a URL can carry a password in its
// user information or a token in its query, and neither may be shown.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::contract {

// URL with the password of its user information removed ("user:secret@host" gives
// "user@host") and every query value replaced by "(redacted)" ("?a=1&b" gives
// "?a=(redacted)&b=(redacted)"); scheme, host, port, path and fragment stay as they are.
// Text that is not a URL passes the same rules (a query is anything after the first "?").
QUILLAN_API std::string RedactURL(std::string_view URL);

}  // namespace quillan::contract
