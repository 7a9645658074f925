/*
 * Looks up single values in a document by column path and row, writes a subtree out through an XML
 * writer, and parses integer keys. A cell read goes from the path to an element and from there to
 * its text or one attribute, with false for whatever is not found. The subtree walk keeps the
 * elements still open on a stack of its own.
 */
#include "contract/document_browse.h"

#include <vector>

namespace quillan::contract {

const foundation::TXMLElement* ElementAtPath(const foundation::TXMLUnicode& Document, std::string_view Column,
                                             bool Wrap) {
  if (Document.Root() == nullptr) return nullptr;
  return Column.empty() ? Document.Root() : Document.ByPathIndexed(Column, Wrap);
}

bool ElementValue(const foundation::TXMLElement& Element, std::string_view Row, std::string& Value) {
  if (Row.empty()) {
    Value = Element.Text().Value();
    return true;
  }
  const auto* attribute = Element.Attributes().Find(Row);
  if (attribute == nullptr) return false;
  Value = attribute->Value();
  return true;
}

bool DocumentCellValue(const foundation::TXMLUnicode* Document, std::string_view Column, std::string_view Row,
                       bool Wrap, std::string& Value) {
  Value.clear();
  if (Document == nullptr) return false;
  const foundation::TXMLElement* element = ElementAtPath(*Document, Column, Wrap);
  return element != nullptr && ElementValue(*element, Row, Value);
}

void WriteBrowseElement(const foundation::TXMLElement* Root, IXML* xml, bool CDATASections) {
  struct TFrame {
    const foundation::TXMLElement* Element;
    int Next;
  };
  std::vector<TFrame> stack;
  auto open = [&](const foundation::TXMLElement* e) {
    // Written complete in one call and not pushed, so its attributes and children are not visited
    // and no CloseElement follows for it.
    if (CDATASections && e->IsCDATA()) {
      xml->WriteCDATAElement(e->Text().Value());
      return;
    }
    xml->CreateElementWithText(e->Name(), e->Text().Value());
    for (int i = 0; i < e->Attributes().Count(); ++i) {
      const auto* a = e->Attributes().GetValue(i);
      xml->AddAttrib(a->Name(), a->Value());
    }
    stack.push_back({e, 0});
  };
  if (Root == nullptr) return;
  open(Root);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next < top.Element->Count()) {
      // Next moves on before open runs, because open may push to the vector and leave top
      // dangling; top is not used after this call.
      const foundation::TXMLElement* child = top.Element->GetElement(top.Next++);
      if (child != nullptr) open(child);
    } else {
      xml->CloseElement();
      stack.pop_back();
    }
  }
}

bool ReadsAsInteger(std::string_view Text, long long& Value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  // Rejects an empty text and a lone sign too. Eighteen digits give at most
  // 999,999,999,999,999,999, which fits a long long, so the loop needs no overflow check. For
  // "-42" it goes through 4 and 42, and the sign is applied at the end.
  if (i == Text.size() || Text.size() - i > 18) return false;
  long long v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    v = v * 10 + (Text[i] - '0');
  }
  Value = negative ? -v : v;
  return true;
}

}  // namespace quillan::contract
