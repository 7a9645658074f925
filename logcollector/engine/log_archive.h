#pragma once

// The zip archive the collector writes (deflate, UTF-8 names). libzip reads its sources
// only when the archive is closed, so every file is taken as it is when added: its bytes
// are read into memory (up to a budget) or copied into a temporary file beside the
// archive. A log that grows, shrinks or vanishes afterwards then changes nothing, and a
// file that cannot be read fails alone, when it is added.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

struct zip;

namespace quillan::logcollector {

class QUILLAN_API TLogArchive {
 public:
  // Snapshots up to MemoryBudget bytes in all stay in memory; the rest are copied into
  // temporary files in TempFolder, removed when the archive is closed or discarded.
  explicit TLogArchive(std::size_t MemoryBudget = kDefaultMemoryBudget);
  ~TLogArchive();
  TLogArchive(const TLogArchive&) = delete;
  TLogArchive& operator=(const TLogArchive&) = delete;

  static constexpr std::size_t kDefaultMemoryBudget = 64u << 20;

  // Creates a new, empty archive; libzip writes it under a temporary name and renames it
  // to FileName when it is closed. Raises ELogCollectorError.
  void Open(const std::string& FileName, const std::string& TempFolder);
  bool IsOpen() const { return FZip != nullptr; }
  void SetComment(std::string_view Comment);
  // Adds or replaces an entry holding Data.
  void AddText(std::string_view EntryName, std::string_view Data);
  // Adds the content Path has now under EntryName; an entry of that name already in the
  // archive is kept. Raises ELogCollectorError with the reason when the file cannot be read.
  void AddFile(const std::string& Path, std::string_view EntryName);
  // Writes the archive and closes it; raises when it cannot be written (the archive is
  // discarded then).
  void Close();
  // Drops the archive unwritten.
  void Discard();

 private:
  // Adds a source under a name; the source is released on failure.
  void AddSource(void* Source, std::string_view EntryName, bool Replace, long long ModifiedTime);
  void RemoveCopies();
  std::string ErrorText() const;

  zip* FZip = nullptr;
  std::string FTempFolder;
  std::size_t FMemoryBudget;
  std::size_t FMemoryUsed = 0;
  std::vector<std::string> FCopies;
};

}  // namespace quillan::logcollector
