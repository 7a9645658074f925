#pragma once

// "Start With Windows" on this system: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<AppName>.desktop (default ~/.config) whose Exec line starts
// the executable. Every operation swallows failures.

#include <string>

#include "platform/export.h"

namespace quillan::server::ui {

inline constexpr const char* kAutorunAppName = "voQuillanServer";

class QUILLAN_API TAutorun {
 public:
  // Writes the entry for ExePath (default: this executable).
  static bool AddEntryToRegistry(const std::string& AppName, const std::string& ExePath = {});
  static bool RemoveEntryFromRegistry(const std::string& AppName);
  static bool IsAutoRun(const std::string& AppName);
  // The program the entry starts, "" when there is none.
  static std::string GetAutoRunPath(const std::string& AppName);
  // The entry's file ("" when AppName is not one plain file-name component).
  static std::string EntryFileName(const std::string& AppName);
  // The running executable's full path.
  static std::string ExecutablePath();
};

}  // namespace quillan::server::ui
