/*
 * Copies preferences into an editable set of values and back, works out which batch controls are
 * enabled, and shows, sorts and edits the batch fields. StartWithWindows takes a separate path:
 * From derives it from the autorun entry and ApplyStartWithWindows writes it. BatchFieldRow
 * follows the order of the column titles, and CompareBatchRows relies on the ID being first.
 */
#include "server/ui_logic/preferences_logic.h"

#include "foundation/xml_conversions.h"
#include "platform/text_fold.h"
#include "server/ui_logic/autorun.h"

namespace quillan::server::ui {

// An empty AutorunPath means unchecked, even if ThisExecutable is empty as well.
TPreferencesValues TPreferencesValues::From(const TQuillanServerPreferences& Prefs, const std::string& AutorunPath,
                                            const std::string& ThisExecutable) {
  TPreferencesValues v;
  v.PortNum = Prefs.PortNum;
  v.LogData = Prefs.LogData;
  v.BatchPortNum = Prefs.BatchPortNum;
  v.BatchProcessing = Prefs.BatchProcessing;
  v.BatchDataFormat = Prefs.BatchDataFormat;
  v.BatchLogging = Prefs.BatchLogging;
  v.BatchLogDir = Prefs.BatchLogDir;
  v.BatchProcessingInterval = Prefs.BatchProcessingInterval;
  // Paths on this system are case-sensitive: the entry names this program only exactly.
  v.StartWithWindows = !AutorunPath.empty() && AutorunPath == ThisExecutable;
  return v;
}

void TPreferencesValues::ApplyTo(TQuillanServerPreferences& Prefs) const {
  Prefs.PortNum = PortNum;
  Prefs.LogData = LogData;
  Prefs.BatchPortNum = BatchPortNum;
  Prefs.BatchProcessing = BatchProcessing;
  Prefs.BatchDataFormat = BatchDataFormat;
  Prefs.BatchLogging = BatchLogging;
  Prefs.BatchLogDir = std::string(foundation::TrimBlanks(BatchLogDir));
  Prefs.BatchProcessingInterval = BatchProcessingInterval;
}

// Unchecking removes the entry only when it names exactly this program, so an entry that starts a
// copy at another path survives.
void ApplyStartWithWindows(bool Checked, const std::string& ThisExecutable) {
  if (Checked) {
    TAutorun::AddEntryToRegistry(kAutorunAppName, ThisExecutable);
  } else if (TAutorun::GetAutoRunPath(kAutorunAppName) == ThisExecutable) {
    TAutorun::RemoveEntryFromRegistry(kAutorunAppName);
  }
}

TBatchControlStates BatchControlStates(bool BatchProcessing, bool LogBatchData) {
  TBatchControlStates s;
  s.BatchTabVisible = BatchProcessing;
  s.LogBatchEnabled = BatchProcessing;
  s.FormatEnabled = BatchProcessing;
  // With batch processing on and logging off, the tab, the logging switch and the format are
  // available but the folder controls are not.
  s.FolderEditEnabled = BatchProcessing && LogBatchData;
  s.FolderButtonEnabled = BatchProcessing && LogBatchData;
  return s;
}

const std::vector<std::string>& BatchFieldColumnTitles() {
  static const std::vector<std::string> titles{"ID", "Field", "Quillan", "Column", "Row", "Table"};
  return titles;
}

std::vector<std::string> BatchFieldRow(const TQSBatchField& Field) {
  return {std::to_string(Field.FID), Field.FFieldName, Field.FQuillanName, Field.FColumn, Field.FRow, Field.FTable};
}

int CompareBatchRows(const std::vector<std::string>& A, const std::vector<std::string>& B, int Column) {
  const size_t c = static_cast<size_t>(Column);
  // A column outside either row counts as equal; a negative one turns into a huge size_t and ends
  // here too.
  if (c >= A.size() || c >= B.size()) return 0;
  // IDs compare as numbers, so 9 comes before 10; as text "10" would come first.
  if (Column == 0) {
    std::int32_t a = 0, b = 0;
    foundation::TryReadInt32(A[0], a);
    foundation::TryReadInt32(B[0], b);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  return platform::CompareTextFold(A[c], B[c]);
}

namespace {
// Leaves FID alone, so an edited field keeps its ID.
void Fill(TQSBatchField& f, const TBatchFieldValues& v) {
  f.FFieldName = v.FieldName;
  f.FQuillanName = v.QuillanName;
  f.FColumn = v.Column;
  f.FRow = v.Row;
  f.FTable = v.Table;
}
}  // namespace

std::int32_t AddBatchField(TQSBatchFieldList& List, const TBatchFieldValues& Values) {
  TQSBatchField* f = List.Add(0);
  Fill(*f, Values);
  List.SortBatchList();
  return f->FID;
}

bool EditBatchField(TQSBatchFieldList& List, std::int32_t ID, const TBatchFieldValues& Values) {
  for (int i = 0; i < List.Count(); ++i)
    if (List.GetItem(i)->FID == ID) {
      Fill(*List.GetItem(i), Values);
      return true;
    }
  return false;
}

int DeleteBatchFields(TQSBatchFieldList& List, const std::vector<std::int32_t>& IDs, int FirstSelectedRow) {
  for (std::int32_t id : IDs) List.DeleteField(id);
  List.SortBatchList();
  // The row before the first selected one, kept within what is left: with 3 fields remaining, 0
  // gives 0, 2 gives 1 and 9 gives 2. An emptied list gives -1.
  int focus = FirstSelectedRow - 1;
  if (focus < 0) focus = 0;
  if (focus >= List.Count()) focus = List.Count() - 1;
  return focus;
}

}  // namespace quillan::server::ui
