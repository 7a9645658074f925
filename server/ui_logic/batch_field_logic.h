#pragma once

// The batch field dialog's rules without the dialog.

#include <string>

#include "platform/export.h"

namespace quillan::server::ui {

inline constexpr const char* kNoSourceItem = "<none>";
inline constexpr const char* kBatchFieldCaption = "Add Quillan Field";

// Keys the field name accepts: Backspace, digits, Latin letters and "_".
QUILLAN_API bool IsFieldNameKey(char32_t Key);
// Text with every other character dropped (for pasted text).
QUILLAN_API std::string FilterFieldName(const std::string& Text);

// What "&OK" does.
enum class TBatchOk { FocusSource, FocusFieldName, Close };
// FieldName is set to the trimmed text when the cell is chosen.
QUILLAN_API TBatchOk BatchFieldOk(bool CellChosen, const std::string& FieldNameText, std::string& FieldName);

}  // namespace quillan::server::ui
