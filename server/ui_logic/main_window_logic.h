#pragma once

// The main window's rules without the window: caption, which commands are available for the
// selected source, which cells may be edited, the checks on a new name, how the list sorts,
// and the texts the window shows.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "server/ui_logic/source_host.h"

namespace quillan::server::ui {

inline constexpr const char* kMainCaptionPrefix = "Vorpane Quillan Server [port: ";
inline constexpr const char* kDeleteQuestion = "Delete selected Quillan, are you sure?";
inline constexpr const char* kEmptyNameWarning = "Empty Quillan names are not allowed.";
inline constexpr const char* kDuplicateNameWarning = "A Quillan with a duplicate name already exists.";
inline constexpr const char* kTrayNoticeTitle = "Notice";
inline constexpr const char* kTrayNoticeText = "Has been minimized to the systray...";
inline constexpr const char* kDisabledSourceText = "Disabled";
// Colours (0x00BBGGRR) and the grey theme.
inline constexpr std::uint32_t kDisabledRowColor = 6908265;
inline constexpr std::uint32_t kFormColor = 9671571;
inline constexpr std::uint32_t kGroupColor = 11711154;
inline constexpr std::uint32_t kListColor = 10921638;
inline constexpr std::uint32_t kListRowColor = 12763842;
inline constexpr std::uint32_t kSelectionColor = 15313321;
inline constexpr std::uint32_t kGridLineColor = 14079702;

// Columns of the source list.
enum TSourceColumn { scIndex = 0, scName = 1, scDescription = 2, scType = 3, scSource = 4 };
QUILLAN_API const std::vector<std::string>& SourceColumnTitles();

// "Vorpane Quillan Server [port: 8888] - v1.2 build 4" (also the tray hint).
QUILLAN_API std::string MainCaption(std::int32_t Port, const std::string& Version);

// The text a cell shows.
QUILLAN_API std::string SourceCellText(const TSourceInfo& Source, TSourceColumn Column);
// The list's order for a header click: "#" numerically, the others as text ignoring case
// (a disabled source's "Source" as empty). Negative, zero or positive.
QUILLAN_API int CompareSources(const TSourceInfo& A, const TSourceInfo& B, TSourceColumn Column);

// Commands for the selected source (null: none selected).
struct QUILLAN_API TSourceActions {
  bool Delete = false;
  bool Configure = false;
  bool Browse = false;
  bool RuntimeVisible = false;
  std::string RuntimeCaption;  // "O&pen <name>..."
  bool DisableChecked = false;  // "Disable Quillan" shows checked for a disabled source
  bool EditName = false;        // in-place editing of Name and Description
};
QUILLAN_API TSourceActions SourceActions(const TSourceInfo* Selected);
QUILLAN_API bool CanEditCell(const TSourceInfo& Source, TSourceColumn Column);

// Result of ending an in-place edit of a name: Ok with the trimmed name, or the warning to
// show while editing continues.
struct QUILLAN_API TNameCheck {
  bool Ok = false;
  std::string Name;
  std::string Warning;
};
// Others: every source. The source being renamed may keep its name or change its case.
QUILLAN_API TNameCheck CheckNewName(const std::string& Text, const std::string& CurrentName,
                                    const std::vector<TSourceInfo>& Others);

}  // namespace quillan::server::ui
