#pragma once

// What the sources that serve one XML document per table (rmTree) share: the bracket rule
// of their column and row keys, and their browse output.

#include <string_view>

#include "contract/xml_interfaces.h"
#include "foundation/xml_nodes.h"
#include "platform/export.h"

namespace quillan::contract {

// True when Text begins with "<" and ends with ">"; then they are removed.
QUILLAN_API std::string_view StripAngleBrackets(std::string_view Text);

// Writes Root and everything below it through xml (element with its text, its attributes,
// its children, closed), depth first, without recursion.
QUILLAN_API void WriteElementTree(const foundation::TXMLElement* Root, IXML* xml);

}  // namespace quillan::contract
