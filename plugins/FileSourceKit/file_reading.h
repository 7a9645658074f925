#pragma once

// Reading a data file whole before it is parsed, and turning its bytes into UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::plugins::filesource {

enum class TFileReadStatus : std::uint8_t {
  frsRead,       // Bytes hold the whole file as it stood between two equal looks at it
  frsMissing,    // there is no such file
  frsOpenFailed, // the file is there but cannot be opened or read (Error says why)
  frsUnstable,   // the file kept changing while it was read
};

// Reads FileName whole. Size and modification time are taken before and after the read;
// when they moved (a writer was busy), the file is read again, up to a few times.
// A file larger than MaxBytes is refused as frsOpenFailed.
QUILLAN_API TFileReadStatus ReadWholeFile(const std::string& FileName, std::string& Bytes, std::string& Error,
                                          std::uint64_t MaxBytes = std::uint64_t{1} << 31);

// Size of FileName in bytes, -1 when it cannot be looked at.
QUILLAN_API std::int64_t FileSizeOf(const std::string& FileName);
QUILLAN_API bool FileExists(const std::string& FileName);

// How the bytes of a data file are to be read.
enum class TFileEncoding : std::uint8_t {
  feAuto,       // byte-order mark decides; without one the text is taken as it is
  feUTF8,
  feUTF16BE,
  feUTF16LE,
  feISO8859_9,  // the Turkish Latin code page
  feASCII,      // bytes above 0x7F become "?"
};

// The text of Bytes in UTF-8, without a byte-order mark. With feAuto and no mark the bytes
// are returned unchanged and Decoded is false (a reader may then honour a declaration);
// otherwise Decoded is true.
QUILLAN_API std::string DecodeFileText(std::string_view Bytes, TFileEncoding Encoding, bool& Decoded);

}  // namespace quillan::plugins::filesource
