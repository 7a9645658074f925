/*
 * Asks a plug-in source for its table names and its browse data through the contract interface,
 * with a TXMLi around the document that receives the answer. What those plug-in calls throw is
 * caught here and does not reach the caller.
 */
#include "server/ui_logic/browse_packet.h"

#include <algorithm>

#include "contract/xml_i.h"

namespace quillan::server::ui {

std::vector<std::string> GetTableList(contract::IQuillan& Quill) {
  std::vector<std::string> names;
  foundation::TXMLUnicode doc;
  contract::TXMLi xml(&doc);
  try {
    Quill.GetTables(&xml);
  } catch (...) {
    return names;
  }
  if (foundation::TXMLElement* root = doc.Root()) {
    // The list's elements may sit below the root or be the root's own children.
    std::vector<foundation::TXMLElement*> stack{root};
    while (!stack.empty()) {
      foundation::TXMLElement* e = stack.back();
      stack.pop_back();
      if (e->Name() == "table") names.push_back(e->Attrib("name").AsString());
      // Pushed last to first, so the first child is popped next: children A, B go on as B, A and
      // come off in document order.
      for (int i = e->Count() - 1; i >= 0; --i) stack.push_back(e->GetElement(i));
    }
  }
  return names;
}

void BuildBrowsePacket(contract::IQuillan& Quill, std::string_view QuillName, std::string_view Table,
                       foundation::TXMLUnicode& Doc) {
  // QuillName and Table are read after this, so neither may view text held in Doc.
  Doc.Clear();
  std::int32_t mode = contract::rmTree;
  try {
    mode = Quill.GetRepresentMode();
  } catch (...) {
  }
  Doc.CreateElement("packet");
  Doc.AddAttrib("type", "Browse");
  Doc.AddAttrib("quill", QuillName);
  Doc.AddAttrib("repmode", mode);
  Doc.AddAttrib("table", Table);
  Doc.CreateElement("data");
  contract::TXMLi xml(&Doc);
  try {
    Quill.GetBrowseData(nullptr, Table, &xml);
  } catch (...) {
  }
  Doc.CloseElement();
  Doc.CloseElement();
}

std::string TableToShow(const std::vector<std::string>& Tables, const std::string& Table) {
  return std::find(Tables.begin(), Tables.end(), Table) != Tables.end() ? Table : std::string();
}

}  // namespace quillan::server::ui
