#pragma once

// Window positions kept in the registry layer under "Software\Vorpane\WindowStates\<section>".

#include <optional>
#include <string>

#include "platform/export.h"

namespace quillan::server::ui {

inline constexpr const char* kWindowStatesKey = "\\Software\\Vorpane\\WindowStates";
inline constexpr const char* kMainWindowSection = "QuillServer";
inline constexpr const char* kLogWindowSection = "QuillServerLog";

struct QUILLAN_API TWindowState {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
};

// Nothing when the section holds no usable size.
QUILLAN_API std::optional<TWindowState> LoadWindowState(const std::string& Section);
QUILLAN_API bool SaveWindowState(const std::string& Section, const TWindowState& State);

}  // namespace quillan::server::ui
