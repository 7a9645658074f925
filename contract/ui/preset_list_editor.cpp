/*
 * Holds the preset rows and the one open cell edit as plain data, so that a grid only shows the
 * rows and passes on the user's actions. An edit runs from BeginEdit or Add to EndEdit or
 * CancelEdit. A refused name leaves it open and blocks BeginEdit, Add and Delete until it is
 * settled.
 */
#include "contract/ui/preset_list_editor.h"

#include <algorithm>

#include "platform/text_fold.h"

namespace quillan::contract::ui {

TPresetListEditor::TPresetListEditor(std::vector<TSetupPreset> Presets) : FPresets(std::move(Presets)) {}

void TPresetListEditor::SetPresets(std::vector<TSetupPreset> Presets) {
  FPresets = std::move(Presets);
  FEditRow = FEditColumn = -1;
  FDuplicateError = FAddingData = false;
}

std::string TPresetListEditor::CellText(int Row, int Column) const {
  if (Row < 0 || Row >= static_cast<int>(FPresets.size())) return {};
  const TSetupPreset& p = FPresets[static_cast<std::size_t>(Row)];
  switch (Column) {
    case 0: return p.Name;
    case 1: return p.FilePath;
    case 2: return p.XSLTFilePath;
    default: return {};
  }
}

bool TPresetListEditor::BeginEdit(int Row, int Column) {
  if (FDuplicateError) return false;
  if (Row < 0 || Row >= static_cast<int>(FPresets.size()) || Column < 0 || Column > 2) return false;
  FEditRow = Row;
  FEditColumn = Column;
  return true;
}

bool TPresetListEditor::EndEdit(const std::string& Text) {
  if (!Editing()) return true;
  TSetupPreset& preset = FPresets[static_cast<std::size_t>(FEditRow)];
  if (FEditColumn == 1) {
    preset.FilePath = Text;
  } else if (FEditColumn == 2) {
    preset.XSLTFilePath = Text;
  } else {
    // Counts the rows that hold Text, then takes off the edited row if its old name matches too.
    // With "a" and "b", turning "b" into "B" gives 1 - 1 = 0 and passes; turning it into "A"
    // leaves 1 and is refused.
    int same = 0;
    for (const auto& p : FPresets)
      if (platform::SameTextFold(p.Name, Text)) ++same;
    if (!platform::SameTextFold(Text, preset.Name))
      FTableNameChanged = true;
    else
      --same;  // the row itself
    if (same > 0) {
      FDuplicateError = true;
      return false;
    }
    preset.Name = Text;
    FDuplicateError = false;
  }
  FAddingData = false;
  FEditRow = FEditColumn = -1;
  return true;
}

void TPresetListEditor::CancelEdit() {
  if (Editing() && FAddingData) FPresets.erase(FPresets.begin() + FEditRow);
  FDuplicateError = false;
  FAddingData = false;
  FEditRow = FEditColumn = -1;
}

int TPresetListEditor::Add() {
  if (FDuplicateError) return -1;
  if (Editing()) return -1;
  // "name" is not checked here: if another row already has it, EndEdit refuses it unless the user
  // types something else.
  FPresets.push_back({"name", "", ""});
  FEditRow = static_cast<int>(FPresets.size()) - 1;
  FEditColumn = 0;
  FAddingData = true;
  return FEditRow;
}

bool TPresetListEditor::Delete(std::vector<int> Rows, int& FocusRow) {
  FocusRow = -1;
  if (FDuplicateError) return false;
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  Rows.erase(std::remove_if(Rows.begin(), Rows.end(),
                            [&](int r) { return r < 0 || r >= static_cast<int>(FPresets.size()); }),
             Rows.end());
  if (Rows.empty()) return true;
  FEditRow = FEditColumn = -1;
  FAddingData = false;
  // Erasing from the highest row down keeps the remaining indices valid: {3, 1, 3} becomes {1, 3},
  // row 3 goes before row 1, and FocusRow is 0.
  for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
    FPresets.erase(FPresets.begin() + *it);
    FTableNameChanged = true;
  }
  if (Rows.front() > 0) FocusRow = Rows.front() - 1;
  return true;
}

}  // namespace quillan::contract::ui
