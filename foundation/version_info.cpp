/*
 * Finds a text version record by its marker in a module's file and turns it into numbers and
 * display strings. ReadVersionInfo scans the file in overlapping chunks, FindRecord tries the
 * marker hits in turn and ParseRecord accepts only a complete, well-formed record. This module's
 * own version is loaded once, from its file or else from memory, and is the default for the text
 * functions.
 */
#include "foundation/version_info.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/paths.h"

QUILLAN_DEFINE_VERSION_RECORD();

namespace quillan::foundation {

namespace {

constexpr std::size_t kMaxRecord = 512;
constexpr std::size_t kChunk = 1 << 20;

std::string Marker() {
  // Assembled at run time so the search text itself is not mistaken for a record.
  std::string marker = "QuillanVersion";
  marker += "Record/";
  return marker;
}

// Reads at most six digits, so v cannot overflow: 65535 passes, 65536 fails, and a seventh digit
// is left for the caller's separator check to reject.
bool ReadNumber(const char*& p, const char* end, std::uint16_t& Value) {
  unsigned long v = 0;
  const char* start = p;
  while (p < end && *p >= '0' && *p <= '9' && p - start < 6) v = v * 10 + static_cast<unsigned long>(*p++ - '0');
  if (p == start || v > 0xFFFF) return false;
  Value = static_cast<std::uint16_t>(v);
  return true;
}

// Parses the text after the marker: "1.2.3.4|flags|copyright|product" up to a zero byte.
bool ParseRecord(const char* p, const char* end, TVERSION_INFO& Info) {
  // Filled aside and moved to Info only at the end, so a rejected candidate leaves the caller's
  // value as it was.
  TVERSION_INFO info;
  const char* zero = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
  if (!zero) return false;
  end = zero;
  std::uint16_t* parts[] = {&info.Major, &info.Minor, &info.Release, &info.Build};
  for (int i = 0; i < 4; ++i) {
    if (!ReadNumber(p, end, *parts[i])) return false;
    if (p >= end || *p != (i < 3 ? '.' : '|')) return false;
    ++p;
  }
  std::uint16_t flags = 0;
  if (!ReadNumber(p, end, flags) || p >= end || *p != '|') return false;
  // Only the bit of value 8 counts: flags 8 or 12 give a private build, 0 or 4 do not.
  info.PrivateBuild = (flags & 8) != 0;
  ++p;
  const char* bar = static_cast<const char*>(std::memchr(p, '|', static_cast<std::size_t>(end - p)));
  if (!bar) return false;
  info.Copyrights.assign(p, bar);
  info.ProductName.assign(bar + 1, end);
  info.VersionStr = std::to_string(info.Major) + "." + std::to_string(info.Minor);
  info.IsValid = true;
  Info = std::move(info);
  return true;
}

bool FindRecord(const char* Data, std::size_t Size, const std::string& Marker, TVERSION_INFO& Info) {
  const char* end = Data + Size;
  for (const char* p = Data; p < end;) {
    const void* hit = memmem(p, static_cast<std::size_t>(end - p), Marker.data(), Marker.size());
    if (!hit) return false;
    const char* record = static_cast<const char*>(hit) + Marker.size();
    if (ParseRecord(record, std::min(end, record + kMaxRecord), Info)) return true;
    // A marker without a valid record behind it does not end the search, which goes on one byte
    // after the start of that hit.
    p = static_cast<const char*>(hit) + 1;
  }
  return false;
}

TVERSION_INFO LoadOwnRecord() {
  TVERSION_INFO info;
  const std::string file = platform::ModuleFileOfAddress(quillan_version_record);
  if (!file.empty() && ReadVersionInfo(file, info)) return info;
  // The file may be gone (replaced by an update while running): the record is in memory too.
  const std::string marker = Marker();
  // sizeof takes in the string's closing zero, which ParseRecord needs to find the end of the
  // record.
  ParseRecord(quillan_version_record + marker.size(), quillan_version_record + sizeof(quillan_version_record),
              info);
  return info;
}

}  // namespace

bool ReadVersionInfo(const std::string& FileName, TVERSION_INFO& Info) {
  Info = TVERSION_INFO{};
  try {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) return false;
    const std::string marker = Marker();
    // The marker's 21 bytes plus 512 give a 533-byte tail. A record of allowed length that the end
    // of a chunk cuts off starts within that tail, so the next round sees it whole.
    const std::size_t overlap = marker.size() + kMaxRecord;
    std::vector<char> buffer;
    buffer.reserve(kChunk + overlap);
    while (in) {
      // Keep the tail of the previous chunk so a record split across chunks is found.
      const std::size_t kept = buffer.size() > overlap ? overlap : buffer.size();
      buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(kept));
      const std::size_t old = buffer.size();
      buffer.resize(old + kChunk);
      in.read(buffer.data() + old, static_cast<std::streamsize>(kChunk));
      buffer.resize(old + static_cast<std::size_t>(in.gcount()));
      if (in.gcount() == 0) break;
      if (FindRecord(buffer.data(), buffer.size(), marker, Info)) return true;
    }
  } catch (...) {
    Info = TVERSION_INFO{};
  }
  return false;
}

const TVERSION_INFO& ModuleVersionInfo() {
  // The first call does the file scan; other threads calling meanwhile wait for it to finish.
  static const TVERSION_INFO info = LoadOwnRecord();
  return info;
}

void LoadModuleVersionInfo() { (void)ModuleVersionInfo(); }

std::string BetaSuffix() { return ModuleVersionInfo().Release == 0 ? " beta" : ""; }

std::string VersionToText(const TVERSION_INFO& Info, const TVERSION_INFO& Module) {
  return std::to_string(Info.Major) + "." + std::to_string(Info.Minor) + " build " + std::to_string(Info.Build) +
         (Module.Release == 0 ? " beta" : "");
}

std::string VersionToText(const TVERSION_INFO& Info) { return VersionToText(Info, ModuleVersionInfo()); }

std::string GetVersionText(std::string_view Prefix) {
  return std::string(Prefix) + VersionToText(ModuleVersionInfo());
}

const platform::TOSVersionInfo& OSVersionInfo() { return platform::OSVersion(); }

}  // namespace quillan::foundation
