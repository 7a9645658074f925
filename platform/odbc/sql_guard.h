#pragma once

// The check a query text from a request passes before it runs: one statement that reads.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform::odbc {

// True when Text is a single statement starting with SELECT or WITH whose words (string
// literals, quoted names and comments skipped) name no statement that writes or changes
// the session (INSERT, UPDATE, DELETE, INTO, PRAGMA, ...). Otherwise false with Reason.
// The connection still runs it read-only: this keeps the obvious out, the database
// stops the rest.
QUILLAN_API bool IsSingleReadStatement(std::string_view Text, std::string* Reason = nullptr);

}  // namespace quillan::platform::odbc
