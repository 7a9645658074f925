#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

class THashTable;

// Replaces character references ("&amp;", "&#233;", "&#x41;" and the named entities of
// HTML 4.01 plus "apos") by the UTF-8 form of their characters. Anything that is not a
// complete recognised reference is copied as written, including numeric references to
// 0, to surrogates or beyond U+10FFFF. Safe on any number of threads at once.
QUILLAN_API std::string DecodeEntities(std::string_view Text);

// The character one reference stands for, given the text between its "&" and ";" ("amp",
// "#233", "#x41"); 0 when DecodeEntities would copy the reference as written.
QUILLAN_API char32_t ReferenceCode(std::string_view Name);

// Adds a name to the process-wide entity table. Only for filling it before any thread
// decodes: the table is not locked.
QUILLAN_API void AddEntity(std::string_view Name, char32_t Code);

// The process-wide entity table (4797 slots, case-sensitive); each entry's Data holds the
// character's code.
QUILLAN_API const THashTable& EntityTable();

}  // namespace quillan::foundation
