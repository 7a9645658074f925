/*
 * Loads a data file that another process may be writing, and converts its bytes to UTF-8.
 * ReadWholeFile compares the path's state before and after each pass and accepts the bytes only if
 * nothing moved. DecodeFileText works on bytes already in memory and touches no file, so the two
 * steps can be used separately. No state is kept between calls.
 */
#include "plugins/FileSourceKit/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/code_page.h"

namespace quillan::plugins::filesource {

namespace {

// Passes follow each other without a pause, so a writer that stays busy through all five leads to
// frsUnstable.
constexpr int kReadAttempts = 5;

// What one stat call shows of a path. The inode is included so that a file replaced by another of
// equal size and time still counts as changed.
struct TFileLook {
  bool Ok = false;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  ino_t Inode = 0;
  bool operator==(const TFileLook& O) const {
    return Ok == O.Ok && Size == O.Size && ModifiedNs == O.ModifiedNs && Inode == O.Inode;
  }
};

TFileLook LookAt(const std::string& FileName) {
  struct stat st {};
  TFileLook look;
  if (stat(FileName.c_str(), &st) != 0) return look;
  look.Ok = true;
  look.Size = st.st_size;
  // Whole nanoseconds since the epoch: 2 s and 5 ns become 2000000005. Comparing seconds alone
  // would miss a second write within the same second.
  look.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  look.Inode = st.st_ino;
  return look;
}

// One pass: the bytes of the open file, read to its end.
bool ReadDescriptor(int Fd, std::string& Bytes, std::uint64_t MaxBytes, std::string& Error) {
  Bytes.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(Fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the call before any data arrived; the read is simply repeated.
      if (errno == EINTR) continue;
      Error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // Tested before appending, so Bytes never grows past MaxBytes; a file of exactly MaxBytes
    // still passes.
    if (Bytes.size() + static_cast<std::size_t>(n) > MaxBytes) {
      Error = "file too large";
      return false;
    }
    Bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

// Bytes is meaningful only with frsRead: a pass that fails midway can leave a partial content in
// it. Error stays empty for frsMissing.
TFileReadStatus ReadWholeFile(const std::string& FileName, std::string& Bytes, std::string& Error,
                              std::uint64_t MaxBytes) {
  Bytes.clear();
  Error.clear();
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const TFileLook before = LookAt(FileName);
    const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
      // either.
      if (error == ENOENT || error == ENOTDIR) return TFileReadStatus::frsMissing;
      Error = std::strerror(error);
      return TFileReadStatus::frsOpenFailed;
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the check applies to what was really opened. A
    // directory, for one, can be opened read-only and is refused here.
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      close(fd);
      Error = "not a regular file";
      return TFileReadStatus::frsOpenFailed;
    }
    const bool ok = ReadDescriptor(fd, Bytes, MaxBytes, Error);
    close(fd);
    if (!ok) return TFileReadStatus::frsOpenFailed;
    const TFileLook after = LookAt(FileName);
    // Two failed looks compare equal, hence the test of before.Ok. The byte count must match too:
    // 100 bytes read from a file now 120 long means another pass.
    if (before.Ok && before == after && static_cast<std::int64_t>(Bytes.size()) == after.Size)
      return TFileReadStatus::frsRead;
    // The file was removed or renamed during the pass, so trying again is pointless.
    if (!after.Ok) return TFileReadStatus::frsMissing;
  }
  Bytes.clear();
  Error = "the file kept changing while it was read";
  return TFileReadStatus::frsUnstable;
}

std::int64_t FileSizeOf(const std::string& FileName) {
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0) return -1;
  return st.st_size;
}

// Stricter than FileSizeOf: a directory has a size there but does not count as existing here.
// Symbolic links are followed.
bool FileExists(const std::string& FileName) {
  struct stat st {};
  return !FileName.empty() && stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Every byte maps to one code point, so no input is rejected. Example: 0xDD becomes U+0130,
// written as C4 B0, while 0xE9 keeps its value and becomes C3 A9.
std::string Latin5ToUtf8(std::string_view Bytes) {
  // ISO-8859-9 is ISO-8859-1 with six letters exchanged.
  std::string out;
  out.reserve(Bytes.size() + Bytes.size() / 4);
  for (unsigned char c : Bytes) {
    unsigned code = c;
    switch (c) {
      case 0xD0: code = 0x011E; break;  // G breve
      case 0xDD: code = 0x0130; break;  // I dot
      case 0xDE: code = 0x015E; break;  // S cedilla
      case 0xF0: code = 0x011F; break;
      case 0xFD: code = 0x0131; break;  // dotless i
      case 0xFE: code = 0x015F; break;
      default: break;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// substr stops at the end of Bytes, so input shorter than the mark compares unequal instead of
// being read past its end.
bool StartsWith(std::string_view Bytes, std::string_view Mark) { return Bytes.substr(0, Mark.size()) == Mark; }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

}  // namespace

std::string DecodeFileText(std::string_view Bytes, TFileEncoding Encoding, bool& Decoded) {
  Decoded = true;
  switch (Encoding) {
    case TFileEncoding::feAuto:
      if (StartsWith(Bytes, kUtf8Mark)) return std::string(Bytes.substr(3));
      if (StartsWith(Bytes, kUtf16LEMark)) return platform::Utf16LEToUtf8(Bytes.substr(2));
      if (StartsWith(Bytes, kUtf16BEMark)) return platform::Utf16BEToUtf8(Bytes.substr(2));
      Decoded = false;
      return std::string(Bytes);
    case TFileEncoding::feUTF8:
      // A named encoding wins over the content: only its own mark is removed, and a missing mark
      // is no error.
      return std::string(StartsWith(Bytes, kUtf8Mark) ? Bytes.substr(3) : Bytes);
    case TFileEncoding::feUTF16LE:
      return platform::Utf16LEToUtf8(StartsWith(Bytes, kUtf16LEMark) ? Bytes.substr(2) : Bytes);
    case TFileEncoding::feUTF16BE:
      return platform::Utf16BEToUtf8(StartsWith(Bytes, kUtf16BEMark) ? Bytes.substr(2) : Bytes);
    case TFileEncoding::feISO8859_9:
      return Latin5ToUtf8(Bytes);
    case TFileEncoding::feASCII: {
      std::string out(Bytes);
      for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      return out;
    }
  }
  // Reached only by a value outside the enumerators; it is treated like feAuto without a mark.
  Decoded = false;
  return std::string(Bytes);
}

}  // namespace quillan::plugins::filesource
