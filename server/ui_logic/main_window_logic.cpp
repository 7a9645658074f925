/*
 * Turns a TSourceInfo into what the main window shows and allows. The functions keep no changing
 * state: SourceCellText and CompareSources serve the list, SourceActions and CanEditCell decide
 * what may be done, and CheckNewName judges the text when a name edit ends.
 */
#include "server/ui_logic/main_window_logic.h"

#include "foundation/xml_conversions.h"
#include "platform/text_fold.h"

namespace quillan::server::ui {

const std::vector<std::string>& SourceColumnTitles() {
  static const std::vector<std::string> titles{"#", "Name", "Description", "Type", "Source"};
  return titles;
}

std::string MainCaption(std::int32_t Port, const std::string& Version) {
  return std::string(kMainCaptionPrefix) + std::to_string(Port) + "] - v" + Version;
}

std::string SourceCellText(const TSourceInfo& Source, TSourceColumn Column) {
  switch (Column) {
    case scIndex: return std::to_string(Source.Index);
    case scName: return Source.Name;
    case scDescription: return Source.Description;
    case scType: return Source.TypeName;
    case scSource: return Source.Enabled ? Source.ConfigDescription : kDisabledSourceText;
  }
  return {};
}

int CompareSources(const TSourceInfo& A, const TSourceInfo& B, TSourceColumn Column) {
  if (Column == scIndex) return A.Index < B.Index ? -1 : A.Index > B.Index ? 1 : 0;
  // Compares the configuration text and not the cell text, so disabled sources sort as empty
  // instead of under the word "Disabled".
  if (Column == scSource)
    return platform::CompareTextFold(A.Enabled ? A.ConfigDescription : "", B.Enabled ? B.ConfigDescription : "");
  return platform::CompareTextFold(SourceCellText(A, Column), SourceCellText(B, Column));
}

TSourceActions SourceActions(const TSourceInfo* Selected) {
  TSourceActions a;
  if (!Selected) return a;
  // Delete needs only a selection; configuring, browsing and name editing also need an enabled
  // source.
  a.Delete = true;
  a.Configure = a.Browse = a.EditName = Selected->Enabled;
  a.RuntimeVisible = Selected->Enabled && Selected->HasRuntimeForm;
  if (a.RuntimeVisible) a.RuntimeCaption = "O&pen " + Selected->ObjectName + "...";
  a.DisableChecked = !Selected->Enabled;
  return a;
}

bool CanEditCell(const TSourceInfo& Source, TSourceColumn Column) {
  return Source.Enabled && (Column == scName || Column == scDescription);
}

TNameCheck CheckNewName(const std::string& Text, const std::string& CurrentName,
                        const std::vector<TSourceInfo>& Others) {
  TNameCheck check;
  // Text of blanks only becomes empty here and gets the empty-name warning.
  check.Name = std::string(foundation::TrimBlanks(Text));
  if (check.Name.empty()) {
    check.Warning = kEmptyNameWarning;
    return check;
  }
  for (const TSourceInfo& s : Others) {
    // Skips the source's own entry by exact name, so "Data" can become "DATA", while another
    // source named "data" still blocks it.
    if (s.Name == CurrentName) continue;
    if (platform::SameTextFold(s.Name, check.Name)) {
      check.Warning = kDuplicateNameWarning;
      return check;
    }
  }
  check.Ok = true;
  return check;
}

}  // namespace quillan::server::ui
