/*
 * Gathers UTF-8 text through FSink and sends it out in the chosen encoding. When a string target
 * takes UTF-8, FSink is that string and the text lands there at once; otherwise it collects in
 * FBuffer, which Write drains at kBufferSize and Flush empties completely. Put first takes the
 * text through the document's WriteRaw, if there is a document. Emit is where bytes reach the
 * stream and converted text reaches the string.
 */
#include "foundation/text_writer.h"

#include <ostream>
#include <stdexcept>

#include "foundation/xml_document.h"

namespace quillan::foundation {

using platform::TTextEncoding;

namespace {
bool IsUtf8(TTextEncoding Encoding) { return Encoding == TTextEncoding::teNone || Encoding == TTextEncoding::teUTF8; }
}  // namespace

TTextWriter::TTextWriter(std::ostream& Stream, TTextEncoding Encoding, TXMLUnicode* Document)
    : FStream(&Stream), FEncoding(Encoding), FDocument(Document), FSink(&FBuffer) {
  FBuffer.reserve(kBufferSize);
}

TTextWriter::TTextWriter(std::string& Target, TTextEncoding Encoding, TXMLUnicode* Document)
    : FTarget(&Target), FEncoding(Encoding), FDocument(Document), FSink(IsUtf8(Encoding) ? &Target : &FBuffer) {
  if (FSink == &FBuffer) FBuffer.reserve(kBufferSize);
}

void TTextWriter::Put(std::string_view Text) {
  if (FDocument != nullptr) {
    FDocument->WriteRaw(*this, Text);
  } else {
    Write(Text);
  }
}

// The mark goes straight to Emit, past FBuffer, so text still waiting in FBuffer would come out
// after it.
void TTextWriter::WriteByteOrderMark() {
  switch (FEncoding) {
    case TTextEncoding::teNone:
    case TTextEncoding::teUTF8: Emit("\xEF\xBB\xBF"); break;
    case TTextEncoding::teUTF16LE: Emit("\xFF\xFE"); break;
    case TTextEncoding::teUTF16BE: Emit("\xFE\xFF"); break;
    case TTextEncoding::teANSI: break;
  }
}

void TTextWriter::Emit(std::string_view Bytes) {
  if (Bytes.empty()) return;
  if (FTarget != nullptr) {
    FTarget->append(Bytes);
    return;
  }
  FStream->write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!*FStream) throw std::runtime_error("The text could not be written to the stream");
}

void TTextWriter::Drain(bool Final) {
  if (FBuffer.empty()) return;
  if (FEncoding == TTextEncoding::teNone || FEncoding == TTextEncoding::teUTF8) {
    Emit(FBuffer);
    FBuffer.clear();
    return;
  }
  // Converters see whole characters only: keep a trailing incomplete UTF-8 sequence back.
  std::size_t cut = FBuffer.size();
  if (!Final) {
    std::size_t k = cut;
    int back = 0;
    while (k > 0 && back < 4 && (static_cast<unsigned char>(FBuffer[k - 1]) & 0xC0) == 0x80) --k, ++back;
    if (k > 0) {
      const auto lead = static_cast<unsigned char>(FBuffer[k - 1]);
      // need is the number of continuation bytes the lead byte calls for, back the number present.
      // A buffer ending in E2 82 gives need 2 and back 1, so cut falls before E2 and both bytes
      // stay for the next drain.
      const int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      if (need > back) cut = k - 1;
    }
  }
  Emit(platform::EncodeText(std::string_view(FBuffer).substr(0, cut), FEncoding));
  FBuffer.erase(0, cut);
}

void TTextWriter::Flush() {
  Drain(true);
  if (FStream != nullptr) {
    FStream->flush();
    if (!*FStream) throw std::runtime_error("The text could not be written to the stream");
  }
}

}  // namespace quillan::foundation
