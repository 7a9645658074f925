#pragma once

// The preferences dialog's rules without the dialog: the values it edits, the check made
// when it closes, which batch controls are available, and the batch field list's commands.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "server/core/preferences.h"

namespace quillan::server::ui {

inline constexpr const char* kPreferencesCaption = "Vorpane Quillan Server - Preferences";
inline constexpr const char* kPortsMustDiffer =
    "Quillan and Batch Server port numbers must be unique. Please correct them before proceeding.";
inline constexpr std::int32_t kMinPort = 1, kMaxPort = 65535;
inline constexpr std::int32_t kMinInterval = 500, kMaxInterval = 99999999;

struct QUILLAN_API TPreferencesValues {
  std::int32_t PortNum = 0;
  bool LogData = false;
  std::int32_t BatchPortNum = 0;
  bool BatchProcessing = false;
  TDataFormat BatchDataFormat = ftXML;
  bool BatchLogging = false;
  std::string BatchLogDir;
  std::int32_t BatchProcessingInterval = 0;
  bool StartWithWindows = false;

  // The dialog's values; StartWithWindows when the autostart entry names ThisExecutable.
  static TPreferencesValues From(const TQuillanServerPreferences& Prefs, const std::string& AutorunPath,
                                 const std::string& ThisExecutable);
  // Copies back (folder trimmed); the batch fields are edited in place, not here.
  void ApplyTo(TQuillanServerPreferences& Prefs) const;
};

// The dialog may close (OK or Cancel) only with different ports.
inline bool PortsClash(std::int32_t Port, std::int32_t BatchPort) { return Port == BatchPort; }

// After OK: writes or removes the autostart entry. An entry of another copy of the program
// is left alone when unchecked.
QUILLAN_API void ApplyStartWithWindows(bool Checked, const std::string& ThisExecutable);

struct QUILLAN_API TBatchControlStates {
  bool BatchTabVisible = false;
  bool LogBatchEnabled = false;
  bool FormatEnabled = false;
  bool FolderEditEnabled = false;
  bool FolderButtonEnabled = false;
};
QUILLAN_API TBatchControlStates BatchControlStates(bool BatchProcessing, bool LogBatchData);

// The field list: one row per field, columns "ID", "Field", "Quillan", "Column", "Row",
// "Table".
QUILLAN_API const std::vector<std::string>& BatchFieldColumnTitles();
QUILLAN_API std::vector<std::string> BatchFieldRow(const TQSBatchField& Field);
// Header-click order: "ID" numerically, the others as text ignoring case.
QUILLAN_API int CompareBatchRows(const std::vector<std::string>& A, const std::vector<std::string>& B, int Column);

struct QUILLAN_API TBatchFieldValues {
  std::string FieldName, QuillanName, Column, Row, Table;
};
// A new field with the next free id; returns it.
QUILLAN_API std::int32_t AddBatchField(TQSBatchFieldList& List, const TBatchFieldValues& Values);
QUILLAN_API bool EditBatchField(TQSBatchFieldList& List, std::int32_t ID, const TBatchFieldValues& Values);
// Deletes every id; returns the row (in the refilled list, sorted by id) to focus: the one
// that preceded the first deleted row, or 0.
QUILLAN_API int DeleteBatchFields(TQSBatchFieldList& List, const std::vector<std::int32_t>& IDs, int FirstSelectedRow);

}  // namespace quillan::server::ui
