// The XML reader on arbitrary bytes: every loader and forced encoding, text fed in two
// pieces against one, and what is read written back and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/text_reader.h"
#include "foundation/xml_document.h"

using namespace quillan::foundation;
using quillan::platform::TTextEncoding;

namespace {

std::string Saved(TXMLUnicode& doc) {
  std::string out;
  if (!doc.SaveToString(out, false)) std::abort();
  return out;
}

// Names are written as they are, so a name holding markup (a malformed tag can give one:
// "<a\"b>" is named a"b) need not read back the same. Other documents must.
bool PlainName(std::string_view Name) {
  if (Name.empty() || Name.back() == '?') return false;
  for (const char c : Name) {
    if (c == '"' || c == '<' || c == '>' || c == '=' || c == '/' || c == '!' || c == ' ' || c == '\t' ||
        c == '\r' || c == '\n')
      return false;
  }
  return true;
}

bool PlainNames(const TXMLUnicode& doc) {
  for (int i = 0; i < doc.ElementCount(); ++i) {
    const TXMLElement* e = doc.ElementList().Get(i);
    if (!e->IsCDATA() && !PlainName(e->Name())) return false;
    for (int k = 0; k < e->AttributeCount(); ++k) {
      if (!PlainName(e->Attributes().GetValue(k)->Name())) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto encoding = static_cast<TTextEncoding>(data[0] % 5);
  const std::size_t cutByte = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  // Buffer and stream loaders read the same bytes the same way.
  TXMLUnicode fromBuffer;
  fromBuffer.SetForcedEncoding(encoding);
  const bool bufferOk = fromBuffer.LoadFromBuffer(bytes.data(), bytes.size());
  TXMLUnicode fromStream;
  fromStream.SetForcedEncoding(encoding);
  std::istringstream in{std::string(bytes)};
  const bool streamOk = fromStream.LoadFromStream(in);
  if (bufferOk != streamOk) std::abort();
  const std::string first = Saved(fromBuffer);
  if (Saved(fromStream) != first) std::abort();

  // What was written (in the same forced encoding) reads back to the same document.
  TXMLUnicode again;
  again.SetForcedEncoding(encoding);
  if (!again.LoadFromBuffer(first.data(), first.size())) std::abort();
  if (PlainNames(fromBuffer) && Saved(again) != first) std::abort();

  // Text cut between two characters anywhere gives the tree of the whole text.
  const std::string text = SanitizeUtf8(bytes);
  std::size_t cut = text.empty() ? 0 : (cutByte * text.size()) / 255;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  try {
    TXMLUnicode whole;
    whole.LoadFromString(text);
    TXMLUnicode pieces;
    pieces.LoadFromString(std::string_view(text).substr(0, cut));
    pieces.LoadFromString(std::string_view(text).substr(cut));
    if (Saved(whole) != Saved(pieces)) std::abort();
    // One character at a time no tag is ever whole, so every tag goes through the state
    // machine: the tree must be the one tags read in one step give.
    if (text.size() <= 4096) {
      TXMLUnicode byChar;
      for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i + 1;
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
        byChar.LoadFromString(std::string_view(text).substr(i, j - i));
        i = j;
      }
      if (Saved(whole) != Saved(byChar) || whole.ElementsOpen() != byChar.ElementsOpen()) std::abort();
    }
  } catch (const std::runtime_error&) {
    // nesting beyond the reader's limit
  }

  try {
    TXMLUnicode encoded;
    encoded.LoadFromEncodedString(bytes);
    (void)Saved(encoded);
  } catch (const std::exception&) {
  }
  return 0;
}
