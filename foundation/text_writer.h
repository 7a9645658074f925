#pragma once

// The buffered text output of the XML and JSON serialisers: UTF-8 text in, bytes in the
// chosen encoding out, to a stream or straight into a string.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/export.h"

namespace quillan::foundation {

class TXMLUnicode;

class QUILLAN_API TTextWriter {
 public:
  // Encoding teNone writes UTF-8. Document, when given, is the document whose WriteRaw
  // receives every piece written through Put.
  TTextWriter(std::ostream& Stream, platform::TTextEncoding Encoding, TXMLUnicode* Document = nullptr);
  // Appends the encoded bytes to Target.
  TTextWriter(std::string& Target, platform::TTextEncoding Encoding, TXMLUnicode* Document = nullptr);
  // Does not flush: call Flush, which reports failure, before the writer goes.
  ~TTextWriter() = default;
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;

  // Appends UTF-8 text as it is.
  void Write(std::string_view Text) {
    FSink->append(Text);
    if (FSink == &FBuffer && FBuffer.size() >= kBufferSize) Drain(false);
  }
  // Hands Text to the document's WriteRaw (to Write when there is no document).
  void Put(std::string_view Text);
  // The byte-order mark of the encoding (none for the ANSI code page); before any text.
  void WriteByteOrderMark();
  // Encodes and writes what is buffered; throws std::runtime_error when the stream fails.
  void Flush();

  // Where a serialiser gathers its output before handing it to Put.
  std::string& Scratch() noexcept { return FScratch; }

  platform::TTextEncoding Encoding() const noexcept { return FEncoding; }
  TXMLUnicode* Document() const noexcept { return FDocument; }

  static constexpr std::size_t kBufferSize = 64 * 1024;

 private:
  // Writes the buffered text up to its last complete character.
  void Drain(bool Final);
  void Emit(std::string_view Bytes);

  std::ostream* FStream = nullptr;
  std::string* FTarget = nullptr;
  platform::TTextEncoding FEncoding;
  TXMLUnicode* FDocument;
  std::string FBuffer;
  std::string FScratch;
  // Where Write appends: FBuffer, or the target string itself when no conversion is needed.
  std::string* FSink;
};

}  // namespace quillan::foundation
