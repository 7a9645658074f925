#include "server/core/paste_buffer.h"

#include "platform/code_page.h"

namespace quillan::server {

std::unique_ptr<kzxml::TXML> NewPasteBuffer(std::string_view Type) {
  auto doc = std::make_unique<kzxml::TXML>();
  doc->CreateElement("pastebuffer");
  doc->AddAttrib("type", Type);
  return doc;
}

bool PasteBufferBlock(kzxml::TXML& Doc, std::string& Block) {
  Doc.CloseElement();
  Doc.SetRoot();
  // The stored attribute is escaped; the header carries the plain text.
  const std::string type = kzxml::DecodeReferences(Doc.GetAttrib("type").AsString());
  const std::string ansi = platform::Utf8ToAnsi(type);
  // A longer type would overwrite the start of the document.
  if (1 + ansi.size() > kPasteBufferDocumentOffset) return false;
  std::string document;
  if (!Doc.SaveToString(document)) return false;
  std::string out(kPasteBufferDocumentOffset, '\0');
  out[0] = static_cast<char>(ansi.size() & 0xFF);
  out.replace(1, ansi.size(), ansi);
  out += document;
  Block.swap(out);
  return true;
}

}  // namespace quillan::server
