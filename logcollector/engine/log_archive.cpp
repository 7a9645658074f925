/*
 * Builds a zip through one libzip handle, FZip, which is null whenever no archive is open. Open
 * starts it, AddText and AddFile hand libzip a private snapshot of their data through AddSource,
 * and Close writes everything in one go. Files stay in memory while FMemoryUsed leaves room in the
 * budget; the others become temporary copies listed in FCopies. Those copies have to last until
 * the archive is written, so Close and Discard remove them only at the end.
 */
#include "logcollector/engine/log_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "logcollector/engine/file_names.h"

namespace quillan::logcollector {

namespace {

constexpr std::size_t kChunk = 1 << 16;

std::string SystemError(int Error) { return std::strerror(Error); }

// Closes a descriptor when it goes out of scope.
struct TFd {
  int Fd = -1;
  explicit TFd(int Fd) : Fd(Fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Reads up to Size bytes (fewer when the file ends sooner); false with errno set on error.
bool ReadUpTo(int Fd, char* Buffer, std::size_t Size, std::size_t& Got) {
  Got = 0;
  while (Got < Size) {
    const ssize_t n = ::read(Fd, Buffer + Got, Size - Got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    Got += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int Fd, const char* Data, std::size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::write(Fd, Data, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take fewer bytes than offered, so the loop goes on with the rest: of 65536 bytes
    // with 40000 written, 25536 remain.
    Data += n;
    Size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TLogArchive::TLogArchive(std::size_t MemoryBudget) : FMemoryBudget(MemoryBudget) {}

TLogArchive::~TLogArchive() { Discard(); }

std::string TLogArchive::ErrorText() const { return FZip ? zip_strerror(FZip) : "no archive"; }

void TLogArchive::Open(const std::string& FileName, const std::string& TempFolder) {
  Discard();
  int error = 0;
  FZip = zip_open(FileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!FZip) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw ELogCollectorError(text);
  }
  FTempFolder = TempFolder;
  FMemoryUsed = 0;
}

void TLogArchive::SetComment(std::string_view Comment) {
  if (!FZip) throw ELogCollectorError(ErrorText());
  if (zip_set_archive_comment(FZip, Comment.data(), static_cast<zip_uint16_t>(Comment.size())) != 0)
    throw ELogCollectorError(ErrorText());
}

void TLogArchive::AddSource(void* Source, std::string_view EntryName, bool Replace, long long ModifiedTime) {
  auto* source = static_cast<zip_source_t*>(Source);
  const std::string name(EntryName);
  const zip_int64_t index =
      zip_file_add(FZip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | (Replace ? ZIP_FL_OVERWRITE : 0));
  // libzip owns the source only once zip_file_add succeeds; until then it is ours to free.
  if (index < 0) {
    zip_source_free(source);
    throw ELogCollectorError(ErrorText());
  }
  zip_set_file_compression(FZip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  zip_file_set_mtime(FZip, static_cast<zip_uint64_t>(index), static_cast<time_t>(ModifiedTime), 0);
}

void TLogArchive::AddText(std::string_view EntryName, std::string_view Data) {
  if (!FZip) throw ELogCollectorError(ErrorText());
  // libzip releases this buffer with free, so it has to come from malloc. An empty text passes a
  // null buffer of length 0 instead.
  void* copy = Data.empty() ? nullptr : std::malloc(Data.size());
  if (!Data.empty() && !copy) throw ELogCollectorError("Out of memory");
  if (copy) std::memcpy(copy, Data.data(), Data.size());
  zip_source_t* source = zip_source_buffer(FZip, copy, Data.size(), copy != nullptr);
  if (!source) {
    std::free(copy);
    throw ELogCollectorError(ErrorText());
  }
  AddSource(source, EntryName, true, std::time(nullptr));
}

void TLogArchive::AddFile(const std::string& Path, std::string_view EntryName) {
  if (!FZip) throw ELogCollectorError(ErrorText());
  const std::string name(EntryName);
  // Checked before the file is touched, so a duplicate costs no reading and succeeds even when
  // Path cannot be opened.
  if (zip_name_locate(FZip, name.c_str(), ZIP_FL_ENC_UTF_8) >= 0) return;

  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the S_ISREG test
  // below then turns it away.
  TFd file(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Fd < 0) throw ELogCollectorError(SystemError(errno));
  struct stat st{};
  if (::fstat(file.Fd, &st) != 0) throw ELogCollectorError(SystemError(errno));
  if (!S_ISREG(st.st_mode)) throw ELogCollectorError("Not a regular file");
  // What the file holds now, up to the size it had when opened: a log that keeps growing
  // cannot keep the collection reading.
  const std::size_t size = static_cast<std::size_t>(st.st_size);

  // FMemoryUsed never passes the budget, so this unsigned difference cannot wrap. With 64 MiB
  // allowed and 60 in use, a 4 MiB file still fits and a 5 MiB one goes to a temporary copy.
  if (size <= FMemoryBudget - FMemoryUsed) {
    char* data = static_cast<char*>(std::malloc(size ? size : 1));
    if (!data) throw ELogCollectorError("Out of memory");
    std::size_t got = 0;
    if (!ReadUpTo(file.Fd, data, size, got)) {
      // Saved first, because free may change errno.
      const int error = errno;
      std::free(data);
      throw ELogCollectorError(SystemError(error));
    }
    // libzip does not take an empty buffer into its care.
    if (got == 0) {
      std::free(data);
      data = nullptr;
    }
    zip_source_t* source = zip_source_buffer(FZip, data, got, data != nullptr);
    if (!source) {
      std::free(data);
      throw ELogCollectorError(ErrorText());
    }
    FMemoryUsed += got;
    AddSource(source, EntryName, false, st.st_mtime);
    return;
  }

  std::string copyName = FTempFolder + "/.voLogTool-copy-XXXXXX";
  TFd copy(::mkstemp(copyName.data()));
  if (copy.Fd < 0) throw ELogCollectorError(SystemError(errno));
  // Recorded before the first byte is written, so a copy that fails halfway is still removed by
  // Close or Discard.
  FCopies.push_back(copyName);
  std::string buffer(kChunk, '\0');
  for (std::size_t left = size; left > 0;) {
    std::size_t got = 0;
    if (!ReadUpTo(file.Fd, buffer.data(), std::min(left, kChunk), got)) throw ELogCollectorError(SystemError(errno));
    // The file shrank after fstat; the copy ends where the data does.
    if (got == 0) break;
    if (!WriteAll(copy.Fd, buffer.data(), got)) throw ELogCollectorError(SystemError(errno));
    left -= got;
  }
  zip_source_t* source = zip_source_file(FZip, copyName.c_str(), 0, -1);
  if (!source) throw ELogCollectorError(ErrorText());
  AddSource(source, EntryName, false, st.st_mtime);
}

void TLogArchive::Close() {
  if (!FZip) throw ELogCollectorError(ErrorText());
  if (zip_close(FZip) != 0) {
    // A failed zip_close leaves the handle allocated, so the text is fetched before Discard frees
    // it.
    const std::string text = ErrorText();
    Discard();
    throw ELogCollectorError(text);
  }
  // A successful zip_close has freed the handle; left set, the destructor would discard it again.
  FZip = nullptr;
  RemoveCopies();
}

void TLogArchive::Discard() {
  if (FZip) zip_discard(FZip);
  FZip = nullptr;
  RemoveCopies();
}

void TLogArchive::RemoveCopies() {
  for (const std::string& copy : FCopies) ::unlink(copy.c_str());
  FCopies.clear();
  FMemoryUsed = 0;
}

}  // namespace quillan::logcollector
