#pragma once

// Paste buffers on the clipboard under our private format (a MIME type of our own, see
// server/core/paste_buffer.h).

#include <memory>
#include <string>
#include <string_view>

#include <QString>

#include "platform/export.h"
#include "server/core/kz_xml.h"

namespace quillan::server::ui {

// The format's MIME type (fixed for the process).
QUILLAN_API QString XMLClipboardFormat();
// Puts Doc on the clipboard (only the private format) and frees it. False, with the
// clipboard unchanged, when the document cannot be written.
QUILLAN_API bool CopyPasteBuffer(std::unique_ptr<kzxml::TXML> Doc);
// The block now on the clipboard under the format ("" when none).
QUILLAN_API std::string ClipboardPasteBlock();
// Plain text on the clipboard (cleared first).
QUILLAN_API void CopyTextToClipboard(const std::string& Text);

}  // namespace quillan::server::ui
