#pragma once

// The paste buffer other applications of the maker paste from: a small TXML document with
// the root "pastebuffer" type="<type>", stored behind a fixed header (see PasteBufferBlock).

#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "server/core/kz_xml.h"

namespace quillan::server {

// The clipboard format's name, and the MIME type it travels under here.
inline constexpr const char* kXMLClipboardFormatName = "_voclp_";
inline constexpr const char* kXMLClipboardMimeType = "application/x-vorpane-_voclp_";

// Where the document starts in a block; the type text must end before it.
inline constexpr std::size_t kPasteBufferDocumentOffset = 100;

// A new document with the root "pastebuffer" type=Type; the cursor stays on the root.
QUILLAN_API std::unique_ptr<kzxml::TXML> NewPasteBuffer(std::string_view Type);

// Closes the current element, reads the root's "type" and lays out the block: the type's
// length (low 8 bits), the type in the ANSI code page, zeros up to offset 100, then the
// document with its declaration. False (Block untouched) when saving fails or the type
// would reach into the document.
QUILLAN_API bool PasteBufferBlock(kzxml::TXML& Doc, std::string& Block);

}  // namespace quillan::server
