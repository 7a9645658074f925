#pragma once

// The two questions the windows put to a source through the plug-in contract: its table
// names and its browse document. The host adapter calls these under the host's lock.

#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::server::ui {

// GetTables into a new document; the "name" of every "table" below the root, in order.
// What the plug-in throws gives an empty list.
QUILLAN_API std::vector<std::string> GetTableList(contract::IQuillan& Quill);

// Replaces Doc with <packet type="Browse" quill=".." repmode=".." table=".."><data>...</data>
// </packet>, the data written by GetBrowseData (no request). What the plug-in throws leaves
// the data empty.
QUILLAN_API void BuildBrowsePacket(contract::IQuillan& Quill, std::string_view QuillName, std::string_view Table,
                                   foundation::TXMLUnicode& Doc);

// The table to show after a table change or refresh: Table when the list holds it, else
// none ("").
QUILLAN_API std::string TableToShow(const std::vector<std::string>& Tables, const std::string& Table);

}  // namespace quillan::server::ui
