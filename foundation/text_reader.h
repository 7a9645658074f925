#pragma once

// The text input of the XML reader and the JSON bridge: bytes from a stream or a buffer in,
// UTF-8 text out, decoded once, block by block.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/export.h"

namespace quillan::foundation {

class QUILLAN_API TTextReader {
 public:
  // Reads Stream from its current position to its end. ForcedEncoding teNone detects a
  // UTF-8, UTF-16LE or UTF-16BE byte-order mark and reads UTF-8 without one; any other
  // encoding is used as it is, a byte-order mark then being an ordinary character.
  TTextReader(std::istream& Stream, platform::TTextEncoding ForcedEncoding);
  // Reads a buffer, which must outlive the reader; valid UTF-8 is handed out uncopied.
  TTextReader(std::string_view Bytes, platform::TTextEncoding ForcedEncoding);
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;

  // The next piece of text as UTF-8: whole characters only, each invalid byte sequence
  // replaced by U+FFFD. False when nothing is left. Text stays valid until the next call.
  // Throws std::runtime_error when the stream fails.
  bool Read(std::string_view& Text);
  // The encoding being read (teUTF8 for teNone without mark); known after the first Read.
  platform::TTextEncoding Encoding() const noexcept { return FEncoding; }

  // Bytes taken from a stream at a time.
  static constexpr std::size_t kBlockSize = 64 * 1024;

 private:
  bool NextBytes(std::string_view& Bytes, bool& Final);
  std::string_view Decode(std::string_view Bytes, bool Final);

  std::istream* FStream = nullptr;
  std::string_view FInput;
  bool FInputTaken = false;
  bool FDetect;
  bool FFirst = true;
  bool FEnd = false;
  platform::TTextEncoding FEncoding;
  std::string FCarry;  // the start of a character split between blocks
  std::string FRaw;
  std::string FOut;
};

// Length of the longest prefix of Text that is valid UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
QUILLAN_API std::size_t ValidUtf8Length(std::string_view Text) noexcept;
// Text with each invalid UTF-8 sequence replaced by U+FFFD (one per offending byte).
QUILLAN_API std::string SanitizeUtf8(std::string_view Text);

}  // namespace quillan::foundation
