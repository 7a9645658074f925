/*
 * Stores registry-style keys and typed values in one text file per root key. No hive file stays
 * open between calls: an open key is only a path string, and each read of a value or list of names
 * parses the whole file again. Each change goes through ChangeHive, which takes the exclusive
 * lock, loads the file, runs a callback on the THive in memory and replaces the file by rename.
 * Paths pass through NormalisePath and are looked up by their folded text. Instance methods that
 * read or write values need a successful OpenKey first.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "platform/text_fold.h"

namespace quillan::platform {

namespace {

// The name limits count bytes, not characters, so a name with multi-byte characters reaches them
// sooner.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueNameLength = 16383;
// LoadHiveFile refuses a file above 67108864 bytes before it allocates a buffer for it.
constexpr off_t kMaxHiveFileSize = 64 * 1024 * 1024;

// A value keeps the spelling of its name; lookups compare names with case folded. An empty name is
// allowed.
struct TStoredValue {
  std::string Name;
  TRegValue Value;
};

// Keys form a flat list. The tree exists only in the backslashes of Path, so removing a key means
// removing each path below it as well.
struct TStoredKey {
  std::string Path;  // as first created, "" for the root
  std::vector<TStoredValue> Values;
};

// One hive file in memory.
struct THive {
  // Index holds positions in this vector, so erasing a key must be followed by Reindex. Pointers
  // from Find and Ensure last only until a key is added or removed.
  std::vector<TStoredKey> Keys;
  std::unordered_map<std::string, size_t> Index;  // folded path -> Keys position
  // Lines the parser could not use, kept so that SaveHiveFile can append them to the .bad file.
  std::vector<std::string> BadLines;

  TStoredKey* Find(std::string_view path) {
    auto it = Index.find(FoldCase(path));
    return it == Index.end() ? nullptr : &Keys[it->second];
  }
  // Adds the key and its missing parents.
  TStoredKey& Ensure(std::string_view path) {
    if (TStoredKey* k = Find(path)) return *k;
    const size_t cut = path.rfind('\\');
    // Parents go in first, so each stored key has its own entry for every level above it. On an
    // empty hive, a\b\c adds a, then a\b, then a\b\c. The root is not added as a parent. The
    // recursion may move the elements of Keys, so no pointer is held across it.
    if (cut != std::string_view::npos) Ensure(path.substr(0, cut));
    Keys.push_back(TStoredKey{std::string(path), {}});
    Index.emplace(FoldCase(path), Keys.size() - 1);
    return Keys.back();
  }
  void Reindex() {
    Index.clear();
    for (size_t i = 0; i < Keys.size(); ++i) Index.emplace(FoldCase(Keys[i].Path), i);
  }
};

TStoredValue* FindValue(TStoredKey& key, std::string_view name) {
  for (auto& v : key.Values)
    if (SameTextFold(v.Name, name)) return &v;
  return nullptr;
}

// Control characters must stay out because FormatHive writes paths without escaping, and a line
// break would split the heading in two. The loop uses unsigned char so that bytes from 0x80 up, as
// in UTF-8, pass.
bool IsValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameLength) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

// Joins the names of a path, dropping empty ones; nullopt when a name is invalid.
std::optional<std::string> NormalisePath(std::string_view path) {
  std::string out;
  size_t pos = 0, depth = 0;
  // The bound includes path.size() so that an empty last piece is handled like the others; setting
  // pos to end + 1 then ends the loop.
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(pos, end - pos);
    if (!name.empty()) {
      if (!IsValidKeyName(name) || ++depth > kMaxKeyDepth) return std::nullopt;
      if (!out.empty()) out += '\\';
      out += name;
    }
    pos = end + 1;
  }
  return out;
}

// ---- file format ----------------------------------------------------------------------
// [Key\Path]
// "name"=sz:"text" | expand_sz:"text" | dword:0000001F | qword:...16 hex | hex:0A0B

void AppendEscaped(std::string& out, std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at s[pos]; pos ends after the closing quote.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= s.size()) return false;
    const char e = s[pos++];
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (pos + 2 > s.size()) return false;
        const int h = HexDigit(s[pos]), l = HexDigit(s[pos + 1]);
        if (h < 0 || l < 0) return false;
        out += static_cast<char>(h * 16 + l);
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// The digit count must match exactly, so a shortened number is rejected and not read as a smaller
// one. With at most 16 digits, as used here, out cannot overflow.
bool ReadHexNumber(std::string_view s, size_t digits, uint64_t& out) {
  if (s.size() != digits) return false;
  out = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    out = out * 16 + static_cast<uint64_t>(d);
  }
  return true;
}

// On failure v may be partly filled, so the caller must discard it.
bool ParseValueLine(std::string_view line, TStoredValue& v) {
  size_t pos = 0;
  if (!ReadQuoted(line, pos, v.Name) || v.Name.size() > kMaxValueNameLength) return false;
  if (pos >= line.size() || line[pos] != '=') return false;
  const std::string_view rest = line.substr(pos + 1);
  // The first colon ends the type; later colons belong to the data, so sz:"a:b" reads as a:b.
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view type = rest.substr(0, colon);
  const std::string_view data = rest.substr(colon + 1);
  if (type == "sz" || type == "expand_sz") {
    v.Value.Type = type == "sz" ? TRegDataType::rdString : TRegDataType::rdExpandString;
    size_t p = 0;
    // Nothing may follow the closing quote.
    return ReadQuoted(data, p, v.Value.Text) && p == data.size();
  }
  uint64_t n = 0;
  if (type == "dword") {
    if (!ReadHexNumber(data, 8, n)) return false;
    v.Value.Type = TRegDataType::rdInteger;
    // Going through uint32_t and then int32_t restores the sign: FFFFFFFF becomes -1, not
    // 4294967295. FormatHive writes -1 back as FFFFFFFF.
    v.Value.Number = static_cast<int32_t>(static_cast<uint32_t>(n));
    return true;
  }
  if (type == "qword") {
    if (!ReadHexNumber(data, 16, n)) return false;
    v.Value.Type = TRegDataType::rdInt64;
    v.Value.Number = static_cast<int64_t>(n);
    return true;
  }
  if (type == "hex") {
    // Each byte takes two digits, so 0A0B gives the bytes 10 and 11. No digits at all is a valid
    // empty value.
    if (data.size() % 2 != 0) return false;
    v.Value.Type = TRegDataType::rdBinary;
    v.Value.Bytes.clear();
    v.Value.Bytes.reserve(data.size() / 2);
    for (size_t i = 0; i < data.size(); i += 2) {
      const int h = HexDigit(data[i]), l = HexDigit(data[i + 1]);
      if (h < 0 || l < 0) return false;
      v.Value.Bytes.push_back(static_cast<uint8_t>(h * 16 + l));
    }
    return true;
  }
  return false;
}

// Fills the hive line by line. A repeated heading continues the key already there, and a repeated
// value name replaces the earlier value. Blank lines and lines that begin with a semicolon are
// skipped without being recorded.
void ParseHive(std::string_view text, THive& hive) {
  TStoredKey* current = nullptr;
  bool inBadSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Accepts files with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::optional<std::string> path;
      if (line.size() >= 2 && line.back() == ']') path = NormalisePath(line.substr(1, line.size() - 2));
      if (path) {
        // Ensure can move the elements of Keys, so the pointer is taken anew at each heading. No
        // key is added before the next heading, which keeps it valid for the value lines between.
        current = &hive.Ensure(*path);
        inBadSection = false;
      } else {
        // Values below an unreadable heading must not fall into the previous key, so they become
        // bad lines too.
        current = nullptr;
        inBadSection = true;
        hive.BadLines.emplace_back(line);
      }
      continue;
    }
    TStoredValue v;
    if (current == nullptr || inBadSection || !ParseValueLine(line, v)) {
      hive.BadLines.emplace_back(line);
      continue;
    }
    if (TStoredValue* old = FindValue(*current, v.Name))
      *old = std::move(v);
    else
      current->Values.push_back(std::move(v));
  }
}

std::string FormatHive(const THive& hive) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& key : hive.Keys) {
    // The root needs no heading unless it holds values. Other keys are written even when empty, as
    // the heading is the only record that they exist.
    if (key.Path.empty() && key.Values.empty()) continue;
    out += '[';
    out += key.Path;
    out += "]\n";
    for (const auto& v : key.Values) {
      AppendEscaped(out, v.Name);
      out += '=';
      // The longest number form is qword: with 16 digits and the terminator, 23 bytes in all.
      char buf[24];
      switch (v.Value.Type) {
        case TRegDataType::rdString:
        // The file has no form for rdUnknown, so such a value is stored as text and read back as
        // rdString.
        case TRegDataType::rdUnknown:
          out += "sz:";
          AppendEscaped(out, v.Value.Text);
          break;
        case TRegDataType::rdExpandString:
          out += "expand_sz:";
          AppendEscaped(out, v.Value.Text);
          break;
        case TRegDataType::rdInteger:
          std::snprintf(buf, sizeof buf, "dword:%08X", static_cast<uint32_t>(v.Value.Number));
          out += buf;
          break;
        case TRegDataType::rdInt64:
          std::snprintf(buf, sizeof buf, "qword:%016llX",
                        static_cast<unsigned long long>(static_cast<uint64_t>(v.Value.Number)));
          out += buf;
          break;
        case TRegDataType::rdBinary:
          out += "hex:";
          for (uint8_t b : v.Value.Bytes) {
            out += hex[b >> 4];
            out += hex[b & 15];
          }
          break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// ---- files and locks ------------------------------------------------------------------

bool MakeFolders(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos < path.size()) {
    // Searching from pos + 1 steps over the slash that ended the previous level, or the leading
    // one.
    size_t end = path.find('/', pos + 1);
    if (end == std::string::npos) end = path.size();
    partial = path.substr(0, end);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    pos = end;
  }
  // EEXIST is also reported when a plain file has the name, so the final path is checked to be a
  // folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A write may accept only part of the data, so the rest is offered again until none is left.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Holds the hive's lock file locked for the life of the object. The lock lives on a file
// of its own because the hive file itself is replaced by rename.
class THiveLock {
 public:
  // Blocks until the lock is granted. Each object opens the file for itself, and flock treats
  // separate opens as rivals even within one process, so a ChangeHive callback must not read or
  // change the same hive through this class.
  THiveLock(const std::string& hiveFile, bool exclusive) {
    FFd = ::open((hiveFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0) return;
    int rc;
    // A signal can interrupt the wait, which is then started again.
    do rc = ::flock(FFd, exclusive ? LOCK_EX : LOCK_SH);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(FFd);
      FFd = -1;
    }
  }
  ~THiveLock() {
    if (FFd >= 0) ::close(FFd);  // closing releases the lock
  }
  THiveLock(const THiveLock&) = delete;
  THiveLock& operator=(const THiveLock&) = delete;
  bool Ok() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

// Reads the hive file; a missing file is an empty hive. False when the file cannot be read.
bool LoadHiveFile(const std::string& file, THive& hive) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size > kMaxHiveFileSize) {
    ::close(fd);
    return false;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  // Reads can return less than asked for, so the loop goes on until the buffer is full or no more
  // comes; the text is then cut to what arrived.
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  ParseHive(text, hive);
  return true;
}

// Writes the complete new text to a temporary file and renames it over the old one, so the hive
// name refers to either the old or the new content. The caller must hold the exclusive lock.
bool SaveHiveFile(const std::string& file, const THive& hive) {
  if (!hive.BadLines.empty()) {
    // Keep what could not be read rather than dropping it silently on this rewrite.
    const int bad = ::open((file + ".bad").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (bad >= 0) {
      std::string lines;
      for (const auto& l : hive.BadLines) lines += l + "\n";
      WriteAll(bad, lines);
      ::fsync(bad);
      ::close(bad);
    }
  }
  // The temporary file sits beside the hive because rename works only within one file system.
  // mkostemp replaces the X characters in tmp itself, and that name is used afterwards.
  std::string tmp = file + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = FormatHive(hive);
  // The data is flushed before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // The close comes first in the expression so that the descriptor is closed even when the write
  // failed.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  const size_t slash = file.rfind('/');
  // Syncing the folder makes the rename itself durable. By now the new file is in place, so a
  // failure here does not change the result.
  const int dir = ::open(file.substr(0, slash == std::string::npos ? 0 : slash).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReadHive(TRootKey root, THive& hive) {
  const std::string file = TRegistry::HiveFileName(root);
  struct stat st {};
  // The check comes before the lock because taking the lock would create a lock file, and that
  // fails when the folder does not exist yet.
  if (stat(file.c_str(), &st) != 0) return errno == ENOENT;  // nothing stored yet
  THiveLock lock(file, false);
  return lock.Ok() && LoadHiveFile(file, hive);
}

// Read-modify-write under the exclusive lock; Change returns false to abandon.
bool ChangeHive(TRootKey root, const std::function<bool(THive&)>& change) {
  // The lock file lives in this folder, so the folder has to exist first.
  if (!MakeFolders(TRegistry::RegistryFolder())) return false;
  const std::string file = TRegistry::HiveFileName(root);
  THiveLock lock(file, true);
  if (!lock.Ok()) return false;
  THive hive;
  if (!LoadHiveFile(file, hive)) return false;
  if (!change(hive)) return false;
  return SaveHiveFile(file, hive);
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Accepts spaces at both ends and a leading plus, which from_chars does not take itself. The whole
// text must be a number in the range of T: 12abc fails, and so does 3000000000 for int32_t.
template <typename T>
bool ParseInt(std::string_view s, T& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// ---- TRegistry ------------------------------------------------------------------------

TRegistry::TRegistry(TRootKey root) : FRootKey(root) {}

void TRegistry::SetRootKey(TRootKey root) {
  // The open path belongs to the old root, so it is dropped before the switch.
  CloseKey();
  FRootKey = root;
}

// Evaluated afresh on each call. Relative values of XDG_CONFIG_HOME and HOME are passed over,
// since they would make the location depend on the working folder.
std::string TRegistry::RegistryFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = getpwuid(getuid());
      home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Kalvoro/registry";
}

std::string TRegistry::HiveFileName(TRootKey root) {
  return RegistryFolder() +
         (root == TRootKey::HKEY_LOCAL_MACHINE ? "/HKEY_LOCAL_MACHINE.ini" : "/HKEY_CURRENT_USER.ini");
}

// With Software\App open, Ui gives Software\App\Ui, \Ui gives Ui, and an empty key gives
// Software\App. With no key open, each path counts from the root.
std::optional<std::string> TRegistry::Resolve(std::string_view key) const {
  const bool absolute = !key.empty() && key.front() == '\\';
  auto rel = NormalisePath(key);
  if (!rel) return std::nullopt;
  if (absolute || !FOpen || FCurrentPath.empty()) return rel;
  if (rel->empty()) return FCurrentPath;
  return FCurrentPath + "\\" + *rel;
}

// On failure the key that was open before stays open. No lock or handle is kept on success, so
// another process may delete the key later; reads then find nothing and WriteValue fails, except
// for the root.
bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const auto path = Resolve(key);
  if (!path) return false;
  std::string spelled;
  if (canCreate) {
    const bool ok = ChangeHive(FRootKey, [&](THive& hive) {
      // Takes the spelling already stored, which may differ in case from the one asked for.
      spelled = hive.Ensure(*path).Path;
      return true;
    });
    if (!ok) return false;
  } else {
    THive hive;
    if (!ReadHive(FRootKey, hive)) return false;
    // The root may have no entry in Keys, so looking it up could fail although it always exists.
    if (path->empty()) {
      spelled.clear();
    } else {
      const TStoredKey* k = hive.Find(*path);
      if (k == nullptr) return false;
      spelled = k->Path;
    }
  }
  FOpen = true;
  FCurrentPath = spelled;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) { return OpenKey(key, false); }

void TRegistry::CloseKey() {
  FOpen = false;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(std::string_view key) const {
  const auto path = Resolve(key);
  if (!path) return false;
  // The root exists even when no hive file does.
  if (path->empty()) return true;
  THive hive;
  return ReadHive(FRootKey, hive) && hive.Find(*path) != nullptr;
}

bool TRegistry::CreateKey(std::string_view key) {
  const auto path = Resolve(key);
  if (!path) return false;
  return ChangeHive(FRootKey, [&](THive& hive) {
    hive.Ensure(*path);
    return true;
  });
}

// Removes the key and everything below it. The root cannot be deleted, and a key that is not there
// gives false without a rewrite.
bool TRegistry::DeleteKey(std::string_view key) {
  const auto path = Resolve(key);
  if (!path || path->empty()) return false;
  const std::string folded = FoldCase(*path);
  return ChangeHive(FRootKey, [&](THive& hive) {
    const size_t before = hive.Keys.size();
    std::erase_if(hive.Keys, [&](const TStoredKey& k) {
      const std::string f = FoldCase(k.Path);
      // The separator after the prefix is checked so that deleting App removes App\Ui but leaves
      // Apple.
      return f == folded || (f.size() > folded.size() && f.compare(0, folded.size(), folded) == 0 &&
                             f[folded.size()] == '\\');
    });
    if (hive.Keys.size() == before) return false;
    // Erasing shifts the later keys, so the positions in Index are stale until this runs.
    hive.Reindex();
    return true;
  });
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!FOpen) return names;
  THive hive;
  if (!ReadHive(FRootKey, hive)) return names;
  const std::string prefix = FCurrentPath.empty() ? std::string() : FoldCase(FCurrentPath) + "\\";
  for (const auto& k : hive.Keys) {
    if (k.Path.empty()) continue;
    const std::string f = FoldCase(k.Path);
    if (f.compare(0, prefix.size(), prefix) != 0 || f.size() == prefix.size()) continue;
    // Folding may change byte lengths, so take the name from the stored spelling by count
    // of separators rather than by offset.
    const size_t depth = prefix.empty() ? 0 : static_cast<size_t>(std::count(prefix.begin(), prefix.end(), '\\'));
    if (static_cast<size_t>(std::count(f.begin(), f.end(), '\\')) != depth) continue;
    names.push_back(k.Path.substr(k.Path.rfind('\\') == std::string::npos ? 0 : k.Path.rfind('\\') + 1));
  }
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!FOpen) return names;
  THive hive;
  if (!ReadHive(FRootKey, hive)) return names;
  if (TStoredKey* k = hive.Find(FCurrentPath))
    for (const auto& v : k->Values) names.push_back(v.Name);
  return names;
}

std::optional<TRegValue> TRegistry::ReadValue(std::string_view name) const {
  if (!FOpen) return std::nullopt;
  THive hive;
  if (!ReadHive(FRootKey, hive)) return std::nullopt;
  TStoredKey* k = hive.Find(FCurrentPath);
  if (k == nullptr) return std::nullopt;
  TStoredValue* v = FindValue(*k, name);
  if (v == nullptr) return std::nullopt;
  // The hive is a local copy, so its value can be moved out.
  return std::move(v->Value);
}

bool TRegistry::ValueExists(std::string_view name) const { return ReadValue(name).has_value(); }

TRegDataType TRegistry::GetDataType(std::string_view name) const {
  const auto v = ReadValue(name);
  return v ? v->Type : TRegDataType::rdUnknown;
}

// Expandable text is returned as stored, with nothing expanded. Numbers come out in decimal, and
// the bytes 0A FF come out as 0AFF.
std::string TRegistry::ReadString(std::string_view name, std::string_view def) const {
  const auto v = ReadValue(name);
  if (!v) return std::string(def);
  switch (v->Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: return v->Text;
    case TRegDataType::rdInteger:
    case TRegDataType::rdInt64: return std::to_string(v->Number);
    case TRegDataType::rdBinary: return HexText(v->Bytes);
    case TRegDataType::rdUnknown: break;
  }
  return std::string(def);
}

// Text counts as a number when ParseInt accepts all of it; binary data gives def.
int64_t TRegistry::ReadInt64(std::string_view name, int64_t def) const {
  const auto v = ReadValue(name);
  if (!v) return def;
  if (v->Type == TRegDataType::rdInteger || v->Type == TRegDataType::rdInt64) return v->Number;
  int64_t n = 0;
  if ((v->Type == TRegDataType::rdString || v->Type == TRegDataType::rdExpandString) && ParseInt(v->Text, n))
    return n;
  return def;
}

int32_t TRegistry::ReadInteger(std::string_view name, int32_t def) const {
  const auto v = ReadValue(name);
  if (!v) return def;
  // A 64-bit value is not narrowed, even when it would fit; it falls through to def.
  if (v->Type == TRegDataType::rdInteger) return static_cast<int32_t>(v->Number);
  int32_t n = 0;
  if ((v->Type == TRegDataType::rdString || v->Type == TRegDataType::rdExpandString) && ParseInt(v->Text, n))
    return n;
  return def;
}

// Any non-zero number is true, also when stored as text, so the text 2 gives true. The words true
// and false match in any case; other text, such as yes, gives def.
bool TRegistry::ReadBool(std::string_view name, bool def) const {
  const auto v = ReadValue(name);
  if (!v) return def;
  if (v->Type == TRegDataType::rdInteger || v->Type == TRegDataType::rdInt64) return v->Number != 0;
  if (v->Type != TRegDataType::rdString && v->Type != TRegDataType::rdExpandString) return def;
  if (SameTextFold(v->Text, "true")) return true;
  if (SameTextFold(v->Text, "false")) return false;
  int64_t n = 0;
  if (ParseInt(v->Text, n)) return n != 0;
  return def;
}

std::optional<std::vector<uint8_t>> TRegistry::ReadBinary(std::string_view name) const {
  auto v = ReadValue(name);
  if (!v || v->Type != TRegDataType::rdBinary) return std::nullopt;
  return std::move(v->Bytes);
}

// The value is the raw bytes of a double, in the machine's own byte order, as WriteDateTime stores
// them. Another length is refused, since memcpy would read past the data or use only part of it.
std::optional<double> TRegistry::ReadDateTime(std::string_view name) const {
  const auto bytes = ReadBinary(name);
  if (!bytes || bytes->size() != sizeof(double)) return std::nullopt;
  double d;
  std::memcpy(&d, bytes->data(), sizeof d);
  return d;
}

// Replacing a value keeps its place in the list and the stored spelling of its name; a new name
// goes to the end.
bool TRegistry::WriteValue(std::string_view name, const TRegValue& value) {
  if (!FOpen || name.size() > kMaxValueNameLength) return false;
  const std::string path = FCurrentPath;
  return ChangeHive(FRootKey, [&](THive& hive) {
    // The root always exists; any other key must still be there, as with the registry.
    TStoredKey* k = path.empty() ? &hive.Ensure(path) : hive.Find(path);
    if (k == nullptr) return false;
    if (TStoredValue* v = FindValue(*k, name))
      v->Value = value;
    else
      k->Values.push_back(TStoredValue{std::string(name), value});
    return true;
  });
}

bool TRegistry::WriteString(std::string_view name, std::string_view value) {
  TRegValue v;
  v.Type = TRegDataType::rdString;
  v.Text = value;
  return WriteValue(name, v);
}

bool TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  TRegValue v;
  v.Type = TRegDataType::rdExpandString;
  v.Text = value;
  return WriteValue(name, v);
}

bool TRegistry::WriteInteger(std::string_view name, int32_t value) {
  TRegValue v;
  v.Type = TRegDataType::rdInteger;
  v.Number = value;
  return WriteValue(name, v);
}

bool TRegistry::WriteInt64(std::string_view name, int64_t value) {
  TRegValue v;
  v.Type = TRegDataType::rdInt64;
  v.Number = value;
  return WriteValue(name, v);
}

bool TRegistry::WriteBool(std::string_view name, bool value) { return WriteInteger(name, value ? 1 : 0); }

bool TRegistry::WriteBinary(std::string_view name, const std::vector<uint8_t>& value) {
  TRegValue v;
  v.Type = TRegDataType::rdBinary;
  v.Bytes = value;
  return WriteValue(name, v);
}

bool TRegistry::WriteDateTime(std::string_view name, double value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return WriteBinary(name, bytes);
}

// Returns false when no value matches, which also makes ChangeHive leave the file as it is.
bool TRegistry::DeleteValue(std::string_view name) {
  if (!FOpen) return false;
  const std::string path = FCurrentPath;
  return ChangeHive(FRootKey, [&](THive& hive) {
    TStoredKey* k = hive.Find(path);
    if (k == nullptr) return false;
    return std::erase_if(k->Values, [&](const TStoredValue& v) { return SameTextFold(v.Name, name); }) > 0;
  });
}

// Gives def both when the key cannot be opened and when the value is missing or does not convert.
// The key is opened for reading only, so a lookup creates nothing.
int32_t TRegistry::ReadIntegerAt(TRootKey root, std::string_view key, std::string_view name, int32_t def) {
  TRegistry reg(root);
  return reg.OpenKeyReadOnly(key) ? reg.ReadInteger(name, def) : def;
}

std::string TRegistry::ReadStringAt(TRootKey root, std::string_view key, std::string_view name,
                                    std::string_view def) {
  TRegistry reg(root);
  return reg.OpenKeyReadOnly(key) ? reg.ReadString(name, def) : std::string(def);
}

}  // namespace quillan::platform
