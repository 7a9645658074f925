#pragma once

// The stored form of a (name, value) list in source settings: an element Name holding one
// "item" per pair with the attributes "name" and "val".

#include <string_view>

#include "contract/name_value_pairs.h"
#include "contract/xml_interfaces.h"
#include "platform/export.h"

namespace quillan::contract {

// Writes the list as a child of the cursor element.
QUILLAN_API void WriteNameValuePairs(IXML* xml, std::string_view Name, const TNameValuePairs& Pairs);
// Clears Pairs and reads the child Name of the cursor element (none: empty); missing
// attributes read as empty texts. The cursor stays where it was.
QUILLAN_API void ReadNameValuePairs(IXML* xml, std::string_view Name, TNameValuePairs& Pairs);

}  // namespace quillan::contract
