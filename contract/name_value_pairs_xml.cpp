/*
 * Stores name/value lists as "item" elements and reads them back in the same order, duplicates
 * included.
 */
#include "contract/name_value_pairs_xml.h"

namespace quillan::contract {

void WriteNameValuePairs(IXML* xml, std::string_view Name, const TNameValuePairs& Pairs) {
  xml->CreateElement(Name);
  for (const auto& pair : Pairs.Items()) {
    xml->CreateElement("item");
    xml->AddAttrib("name", pair->Name);
    xml->AddAttrib("val", pair->Value);
    xml->CloseElement();
  }
  xml->CloseElement();
}

void ReadNameValuePairs(IXML* xml, std::string_view Name, TNameValuePairs& Pairs) {
  Pairs.Clear();
  // The bookmark is popped whether or not the list element exists, so callers can read several
  // lists in a row from one cursor position.
  xml->PushBookMark();
  if (xml->MoveTo(Name, false)) {
    while (xml->Next("item")) Pairs.Add(xml->GetAttrib("name")->AsString(""), xml->GetAttrib("val")->AsString(""));
  }
  xml->PopBookMark();
}

}  // namespace quillan::contract
