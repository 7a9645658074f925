#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// Appends Text with the five characters the document writer escapes (& < > " ') replaced by
// their entities. Every writer of XML text in the system escapes through this one function,
// so replies built by hand stay byte-identical to serialised documents.
QUILLAN_API void AppendXMLEscaped(std::string& Out, std::string_view Text);

}  // namespace quillan::foundation
