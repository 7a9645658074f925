/*
 * Strips one pair of angle brackets from a key, and writes an element tree to an IXML writer from
 * an explicit stack of open elements.
 */
#include "contract/tree_source_helpers.h"

#include <vector>

namespace quillan::contract {

// The result is a view into Text and lives no longer than the characters behind it.
std::string_view StripAngleBrackets(std::string_view Text) {
  if (Text.size() >= 2 && Text.front() == '<' && Text.back() == '>') return Text.substr(1, Text.size() - 2);
  return Text;
}

// Root must not be null; null children are skipped.
void WriteElementTree(const foundation::TXMLElement* Root, IXML* xml) {
  struct TFrame {
    const foundation::TXMLElement* Element;
    int Next;
  };
  std::vector<TFrame> stack;
  auto open = [&](const foundation::TXMLElement* e) {
    xml->CreateElementWithText(e->Name(), e->Text().Value());
    for (int i = 0; i < e->Attributes().Count(); ++i) {
      const auto* a = e->Attributes().GetValue(i);
      xml->AddAttrib(a->Name(), a->Value());
    }
    stack.push_back({e, 0});
  };
  open(Root);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next < top.Element->Count()) {
      // Next advances before open pushes a frame, since the push may reallocate the stack and
      // leave top dangling.
      const foundation::TXMLElement* child = top.Element->GetElement(top.Next++);
      if (child != nullptr) open(child);
    } else {
      xml->CloseElement();
      stack.pop_back();
    }
  }
}

}  // namespace quillan::contract
