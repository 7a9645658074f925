/*
 * Keeps one desktop entry per application name in the user's autostart folder and reads back which
 * program it starts. Adding, removing and querying all get the file from EntryFileName, so a name
 * it refuses makes each of them fail. QuoteExec and UnquoteExec work as a pair: a change to the
 * escaping in one needs the same change in the other.
 */
#include "server/ui_logic/autorun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quillan::server::ui {

namespace {

// Exec quoting of desktop entries: the path in double quotes, with " ` $ \ escaped; the
// file format then doubles every backslash once more.
std::string QuoteExec(const std::string& Path) {
  std::string q = "\"";
  for (char c : Path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  // Second layer: /opt/a$b is "/opt/a\$b" after the first loop and "/opt/a\\$b" in the file.
  std::string out;
  for (char c : q) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string UnquoteExec(const std::string& Value) {
  std::string s;
  // Undoes the file format's layer first; a lone backslash at the very end stays as it is.
  for (size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == '\\' && i + 1 < Value.size()) {
      char n = Value[++i];
      s += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      s += Value[i];
    }
  }
  if (s.empty()) return s;
  // An unquoted command ends at the first space, which drops arguments: /usr/bin/app --tray gives
  // /usr/bin/app.
  if (s[0] != '"') return s.substr(0, s.find(' '));
  std::string path;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      path += s[++i];
    } else if (s[i] == '"') {
      break;
    } else {
      path += s[i];
    }
  }
  return path;
}

}  // namespace

std::string TAutorun::EntryFileName(const std::string& AppName) {
  // The name becomes one path component: a slash would lead to another folder, and a zero byte
  // would cut the path short in the system calls.
  if (AppName.empty() || AppName == "." || AppName == ".." || AppName.find('/') != std::string::npos ||
      AppName.find('\0') != std::string::npos)
    return {};
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  } else {
    return {};
  }
  return base + "/autostart/" + AppName + ".desktop";
}

std::string TAutorun::ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

bool TAutorun::AddEntryToRegistry(const std::string& AppName, const std::string& ExePath) {
  try {
    const std::string file = EntryFileName(AppName);
    const std::string exe = ExePath.empty() ? ExecutablePath() : ExePath;
    if (file.empty() || exe.empty()) return false;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // Written aside and then renamed, so a reader finds either the old entry or the whole new one.
    const std::string tmp = file + ".tmp";
    {
      std::ofstream f(tmp, std::ios::trunc);
      f << "[Desktop Entry]\nType=Application\nName=" << AppName << "\nExec=" << QuoteExec(exe)
        << "\nX-GNOME-Autostart-enabled=true\n";
      // Pushes the buffered text out, so that a full disk shows in the check below.
      f.flush();
      if (!f) return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

bool TAutorun::RemoveEntryFromRegistry(const std::string& AppName) {
  const std::string file = EntryFileName(AppName);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

bool TAutorun::IsAutoRun(const std::string& AppName) { return !GetAutoRunPath(AppName).empty(); }

std::string TAutorun::GetAutoRunPath(const std::string& AppName) {
  try {
    const std::string file = EntryFileName(AppName);
    if (file.empty()) return {};
    std::ifstream f(file);
    std::string line;
    bool inEntry = false;
    while (std::getline(f, line)) {
      if (!line.empty() && line[0] == '[') {
        // Any other group header switches this off again, so an Exec line of another group is
        // passed over.
        inEntry = line == "[Desktop Entry]";
        continue;
      }
      if (inEntry && line.rfind("Exec=", 0) == 0) return UnquoteExec(line.substr(5));
    }
  } catch (...) {
  }
  return {};
}

}  // namespace quillan::server::ui
