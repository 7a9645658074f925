/*
 * Collects the manifests of installed programs from the XDG configuration folders and turns each
 * into a list of name and value pairs. ReadInstalledApps gets the folders from
 * InstalledAppsFolders, lists and sorts the manifest files of each, and passes the text of every
 * file it could read to ParseAppManifest. A folder or file that gives an error is passed over and
 * the rest is still read. Nothing is cached, so a new call reads the environment and the disk
 * again.
 */
#include "platform/installed_apps.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillan::platform {

namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Sizes are compared first because the views need not end in a zero byte; strncasecmp then stays
// within both.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "";
}

}  // namespace

std::optional<std::string> TInstalledApp::Value(std::string_view Name) const {
  for (const auto& [name, value] : Values) {
    if (SameName(name, Name)) return value;
  }
  return std::nullopt;
}

TInstalledApp ParseAppManifest(std::string_view Text) {
  TInstalledApp app;
  // A UTF-8 byte order mark would otherwise become part of the first line and spoil its name or
  // its comment sign.
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  while (!Text.empty()) {
    const std::size_t end = Text.find('\n');
    const std::string_view line = Trim(Text.substr(0, end));
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') continue;
    // Only the first '=' splits: "Args = a=b" gives the name "Args" and the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, eq));
    // Value ignores case, so after "Path=a" a later "PATH=b" is dropped.
    if (name.empty() || app.Value(name)) continue;
    app.Values.emplace_back(std::string(name), std::string(Trim(line.substr(eq + 1))));
  }
  return app;
}

std::vector<std::string> InstalledAppsFolders() {
  std::vector<std::string> roots;
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    // Relative entries are invalid in these lists and are ignored.
    if (!dir.empty() && dir.front() == '/') roots.emplace_back(dir);
  }
  // A relative XDG_CONFIG_HOME counts as unset, and the home folder is used instead.
  if (const char* home = std::getenv("XDG_CONFIG_HOME"); home && home[0] == '/') {
    roots.emplace_back(home);
  } else if (const std::string h = HomeFolder(); !h.empty()) {
    roots.push_back(h + "/.config");
  }
  for (std::string& root : roots) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    root += "/Kalvoro/installed";
  }
  return roots;
}

std::vector<TInstalledApp> ReadInstalledApps() {
  std::vector<TInstalledApp> apps;
  for (const std::string& folder : InstalledAppsFolders()) {
    std::error_code ec;
    std::vector<fs::path> files;
    // A missing folder sets ec at once and the loop does not run; an error while stepping ends it
    // with the files found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code fileError;
      if (p.extension() == ".ini" && it->is_regular_file(fileError)) files.push_back(p);
    }
    // Directory order is unspecified, so sorting is what makes the result repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::error_code sizeError;
      const auto size = fs::file_size(file, sizeError);
      if (sizeError || size > kMaxManifestSize) continue;
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (in.bad()) continue;
      TInstalledApp app = ParseAppManifest(text);
      app.ManifestFile = file.string();
      apps.push_back(std::move(app));
    }
  }
  return apps;
}

}  // namespace quillan::platform
