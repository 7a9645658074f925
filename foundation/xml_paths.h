#pragma once

// The child lookups behind indexed paths (TXMLUnicode::ByPathIndexed, declared with the
// document). They only read the tree.

#include <span>
#include <string_view>

#include "foundation/xml_nodes.h"
#include "platform/export.h"

namespace quillan::foundation {

// True when Element answers Field with Value: its first attribute named Field decides when
// there is one; otherwise its first child named Field, by its text (a blank text counts as
// empty); a dotted field a.b asks the children named a for b, and when any child named a
// exists, whether one of them matches decides. An element without children matches only
// through an attribute.
QUILLAN_API bool MatchesSearchField(const TXMLElement* Element, std::string_view Field, std::string_view Value);

// Among Parent's children named Name, the SearchIndex-th (1-based; -1 for the first) that
// matches every field with its value (MatchesSearchField). Without fields nothing matches;
// Fields and Values have the same length (the shorter length counts).
QUILLAN_API TXMLElement* ByNameSearch(const TXMLElement* Parent, std::string_view Name,
                                      std::span<const std::string_view> Fields,
                                      std::span<const std::string_view> Values, int SearchIndex);

}  // namespace quillan::foundation
