/*
 * Builds the data folder's path from the common data path and the place of the executable, without
 * creating it.
 */
#include "foundation/data_folder.h"

#include <filesystem>

#include "platform/paths.h"

namespace quillan::foundation {

std::string GetServerDataFolder() {
  namespace fs = std::filesystem;
  std::string folder = platform::CommonAppDataPath() + "/Kalvoro/Vorpane/";
  const fs::path exe = platform::ExecutablePath();
  const fs::path exeDir = exe.parent_path();
  std::error_code ec;
  // With /opt/P/Vorpane present, /opt/P/bin/server adds "P/bin/", otherwise just "bin/". A failed
  // lookup counts as absent.
  if (!exeDir.empty() && fs::exists(exeDir.parent_path() / "Vorpane", ec))
    folder += exeDir.parent_path().filename().string() + "/";
  if (!exeDir.empty()) folder += exeDir.filename().string() + "/";
  return folder;
}

}  // namespace quillan::foundation
