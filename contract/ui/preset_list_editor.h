#pragma once

// The editing rules of the table-preset grid of the file sources' setup dialog, apart
// from its widgets: one cell is edited at a time; a preset name must be unique ignoring
// case, and while a duplicate is being typed nothing else may happen (closing, changing
// page, adding, deleting) until Enter brings a unique name or Escape gives up.

#include <string>
#include <vector>

#include "contract/ui/setup_settings.h"
#include "platform/export.h"

namespace quillan::contract::ui {

class QUILLAN_API TPresetListEditor {
 public:
  explicit TPresetListEditor(std::vector<TSetupPreset> Presets = {});

  const std::vector<TSetupPreset>& Presets() const noexcept { return FPresets; }
  void SetPresets(std::vector<TSetupPreset> Presets);

  bool DuplicateError() const noexcept { return FDuplicateError; }
  bool AddingData() const noexcept { return FAddingData; }
  bool TableNameChanged() const noexcept { return FTableNameChanged; }
  bool Editing() const noexcept { return FEditRow >= 0; }
  int EditRow() const noexcept { return FEditRow; }
  int EditColumn() const noexcept { return FEditColumn; }

  // The text a cell shows: column 0 the name, 1 the file, 2 the style sheet.
  std::string CellText(int Row, int Column) const;

  // Starts editing a cell; false while a duplicate is pending or the cell does not exist.
  bool BeginEdit(int Row, int Column);
  // Ends the edit with the editor's Text. A name that another preset has (ignoring case)
  // is refused: DuplicateError is set and the edit stays open. True when the edit ended.
  bool EndEdit(const std::string& Text);
  // Escape: a row added and not yet named is removed again; a pending duplicate is
  // dropped and the name stays as it was. The edit ends.
  void CancelEdit();
  // Appends a preset named "name" and starts editing its name (the adding state); -1
  // while a duplicate is pending, else the new row.
  int Add();
  // Removes the presets of Rows; false while a duplicate is pending. FocusRow is the row
  // to select afterwards (the one above the first removed), or -1.
  bool Delete(std::vector<int> Rows, int& FocusRow);
  // Cancel of the dialog: the duplicate no longer holds it open.
  void ClearDuplicateError() noexcept { FDuplicateError = false; }

 private:
  std::vector<TSetupPreset> FPresets;
  int FEditRow = -1;
  int FEditColumn = -1;
  bool FDuplicateError = false;
  bool FAddingData = false;
  bool FTableNameChanged = false;
};

}  // namespace quillan::contract::ui
