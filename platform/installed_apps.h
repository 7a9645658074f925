#pragma once

// The list of installed programs: one "*.ini" manifest per program in the folder
// "Kalvoro/installed/" of each XDG configuration folder ($XDG_CONFIG_DIRS, default /etc/xdg,
// in their order, then $XDG_CONFIG_HOME, default ~/.config). A manifest holds "Key=Value"
// lines; "[Section]" headers, blank lines and lines starting with "#" or ";" are ignored.
// Installers write it; a program's uninstaller removes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

// One manifest: the values the installer wrote (names ignore case; the first of a name
// counts), and the file it came from.
struct QUILLAN_API TInstalledApp {
  std::string ManifestFile;
  std::vector<std::pair<std::string, std::string>> Values;

  // The value of Name, or nothing when the manifest has none.
  std::optional<std::string> Value(std::string_view Name) const;
};

// Manifests larger than this are not read: an installer writes a few short lines.
inline constexpr std::size_t kMaxManifestSize = 64 * 1024;

// Reads the text of one manifest; lines without "=" and values without a name are skipped.
QUILLAN_API TInstalledApp ParseAppManifest(std::string_view Text);

// The manifest folders, in the order they are read.
QUILLAN_API std::vector<std::string> InstalledAppsFolders();

// Every readable manifest of every folder, each folder's files in name order; files that
// cannot be read or are too large are left out.
QUILLAN_API std::vector<TInstalledApp> ReadInstalledApps();

}  // namespace quillan::platform
