/*
 * Answers cell lookups, table lists and grids for a database source, either from a local cache or
 * by a statement on its client. Lookup sorts a request by the form of its column and row and ends
 * in SetPosition1 or SetPosition3, which read the cache or go through WithClient and ReadRecord. A
 * refresh thread refills the cache or reports a change once per period. FLock guards the settings
 * and the client and is taken again by nested calls on the same thread, so it must be recursive.
 * FRefreshLock guards only the thread's handle and stop flag.
 */
#include "plugins/ADODBQuill/ado_source.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <vector>

#include "contract/quillan_utils.h"
#include "platform/odbc/connection_string.h"

namespace quillan::plugins::adodb {
namespace {

std::string AttributeOf(const foundation::TXMLElement* Element, std::string_view Name) {
  const auto* attribute = Element->Attributes().Find(Name);
  return attribute == nullptr ? std::string() : attribute->Value();
}

// A whole number as the platform's integer parsing reads one: optional sign, digits,
// 32 bits.
bool WholeNumber(std::string_view Text, int& Value) {
  // from_chars takes no leading plus, so it is skipped here: "+7" gives 7. "7a" and "99999999999"
  // fail, the latter because it does not fit 32 bits.
  if (Text.empty()) return false;
  std::size_t start = 0;
  if (Text[0] == '+') start = 1;
  if (start == Text.size()) return false;
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data() + start, end, Value);
  return ec == std::errc() && ptr == end;
}

// "<n>" -> n.
bool IndexForm(std::string_view Text, int& Value) {
  // "<3>" gives 3. "<>" passes the length check but leaves an empty text, which WholeNumber turns
  // down.
  return Text.size() >= 2 && Text.front() == '<' && Text.back() == '>' && WholeNumber(Text.substr(1, Text.size() - 2), Value);
}

bool SameAscii(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string Format(const char* Pattern, int A, int B) {
  char text[128];
  std::snprintf(text, sizeof text, Pattern, A, B);
  return text;
}

// The sources that hold their lock for a batch on this thread (BeginUpdates to EndUpdates).
thread_local std::vector<const void*> tBatchLocks;

}  // namespace

std::vector<std::string> SchemaTableNames(const platform::odbc::TOdbcTable& Schema, bool IncludeSystem) {
  std::vector<std::string> names;
  for (const auto& row : Schema.Rows) {
    // The columns follow the ODBC table catalogue: index 2 is the table's name and index 3 its
    // type. Shorter rows cannot be judged and are skipped.
    if (row.size() < 4) continue;
    if (!IncludeSystem && (SameAscii(row[3], "SYSTEM TABLE") || SameAscii(row[3], "SYSTEM VIEW"))) continue;
    names.push_back(row[2]);
  }
  return names;
}

TvoADODBTableSourceQuill::TvoADODBTableSourceQuill(TADODialogRunner DialogRunner)
    : TQuillanSourceBase("ADODB Quillan Source"),
      FClient([this](bool IsError, const std::string& Text) { FLink.Log(IsError, Text); }),
      FDialogRunner(std::move(DialogRunner)) {}

TvoADODBTableSourceQuill::~TvoADODBTableSourceQuill() {
  // The thread is stopped before FLock is taken. A refresh in progress needs that lock, so joining
  // while holding it would never return.
  StopRefresh();
  std::lock_guard lock(FLock);
  FClient.Close();
}

// --- plain operations --------------------------------------------------------------------

std::int32_t TvoADODBTableSourceQuill::GetRepresentMode() { return contract::rmGrid; }

std::string TvoADODBTableSourceQuill::GetConfigDescription() {
  std::lock_guard lock(FLock);
  return platform::odbc::MaskConnectionString(FSettings.ConnectionString);
}

bool TvoADODBTableSourceQuill::BeginGetData() { return true; }
void TvoADODBTableSourceQuill::EndGetData() {}
void TvoADODBTableSourceQuill::BeforeDelete() { StopRefresh(); }
void TvoADODBTableSourceQuill::BeforeShutdown() { StopRefresh(); }

TADOSettings TvoADODBTableSourceQuill::Settings() {
  std::lock_guard lock(FLock);
  return FSettings;
}

// --- settings ----------------------------------------------------------------------------

void TvoADODBTableSourceQuill::SaveToXML(IXML* xml) {
  TADOSettings settings;
  std::string stored;
  bool unprotected = false;
  {
    std::lock_guard lock(FLock);
    // FSettings is what the source runs with, FStored what it last could save. Only a fully
    // protected connection string moves the first into the second, and the string and its settings
    // always change together.
    if (ProtectSecrets(FSettings.ConnectionString, stored)) {
      FStored = FSettings;
      FStoredConnectionString = stored;
      FHasStored = true;
    } else {
      // Neither an empty password nor one in the clear: the last stored settings stand.
      unprotected = true;
    }
    settings = FStored;
    stored = FStoredConnectionString;
  }
  if (unprotected)
    FLink.Log(true, "The connection string's password could not be protected (no data protection key): the "
                    "changed settings were not saved.");
  SaveADOSettings(settings, stored, xml);
}

void TvoADODBTableSourceQuill::LoadFromXML(IXML* xml) {
  TADOSettings loaded;
  std::string stored;
  LoadADOSettings(loaded, xml, &stored);
  {
    std::lock_guard lock(FLock);
    // A password given in the clear (a client's, an older file's) is not stored yet.
    const std::string storable = ProtectedSecretsOnly(stored);
    // Settings without a plain secret become the stored ones at once. With a plain secret they do
    // so only if nothing was stored before, and then without that secret; otherwise the earlier
    // stored settings stay until SaveToXML manages to protect the new ones.
    if (storable == stored || !FHasStored) {
      FStored = loaded;
      FStoredConnectionString = storable;
      FHasStored = true;
    }
  }
  ApplySettings(loaded);
}

void TvoADODBTableSourceQuill::ApplySettings(const TADOSettings& Settings) {
  // Must be called without FLock held, because StopRefresh waits for a thread that may itself be
  // waiting for FLock.
  StopRefresh();
  {
    std::lock_guard lock(FLock);
    FSettings = Settings;
    FSettings.UseLocalCache = Settings.UseLocalCache && Settings.FixedTable;
    // Closing makes the next call connect with the new connection string, even when the connection
    // is persistent.
    FClient.Close();
    // Copies of three settings that the lookups read without taking FLock, to choose between cache
    // and database and to wrap row numbers.
    FCacheMode = FSettings.CacheMode();
    FFixedTable = FSettings.FixedTable;
    FWrapIndices = FSettings.WrapIndices;
  }
  StartRefresh();
}

bool TvoADODBTableSourceQuill::Configure() {
  if (!FDialogRunner) return false;
  // The dialog edits a copy, so a false result from it leaves the running settings and the refresh
  // thread alone.
  TADOSettings edited = Settings();
  if (!FDialogRunner(edited)) return false;
  ApplySettings(edited);
  return true;
}

// --- refresh thread ----------------------------------------------------------------------

bool TvoADODBTableSourceQuill::RefreshRunning() {
  std::lock_guard lock(FRefreshLock);
  return FRefreshThread.joinable();
}

void TvoADODBTableSourceQuill::StartRefresh() {
  // The old thread has to be gone first: assigning to a std::thread that is still joinable ends
  // the program.
  StopRefresh();
  std::int64_t period;
  bool cacheMode;
  {
    std::lock_guard lock(FLock);
    period = FSettings.RefreshMilliseconds();
    cacheMode = FSettings.CacheMode();
  }
  if (period <= 0) return;
  std::lock_guard lock(FRefreshLock);
  FRefreshStop = false;
  FRefreshThread = std::thread([this, period, cacheMode] { RefreshLoop(period, cacheMode); });
}

void TvoADODBTableSourceQuill::StopRefresh() {
  std::thread thread;
  {
    std::lock_guard lock(FRefreshLock);
    FRefreshStop = true;
    // The handle is moved out under the lock and joined outside it, since the loop needs
    // FRefreshLock to wake up and see the stop flag. Of two callers at once, only one gets a
    // joinable thread.
    thread = std::move(FRefreshThread);
  }
  FRefreshSignal.notify_all();
  // A call made on the refresh thread itself must not join, because a thread waiting for its own
  // end never finishes.
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  else if (thread.joinable()) thread.detach();
}

void TvoADODBTableSourceQuill::RefreshLoop(std::int64_t PeriodMs, bool CacheMode) {
  pthread_setname_np(pthread_self(), "ADODBRefresh");
  // The cache is filled once at the start: a cached source serves from its first moment.
  if (CacheMode) RefreshCacheOnce();
  for (;;) {
    {
      std::unique_lock lock(FRefreshLock);
      // True means stop was requested, false that the period ran out. The predicate also covers a
      // stop set before the wait began, and wake-ups without cause. The period counts from the end
      // of one round, so a 5 second period with a 2 second fill refreshes about every 7 seconds.
      if (FRefreshSignal.wait_for(lock, std::chrono::milliseconds(PeriodMs), [&] { return FRefreshStop; })) return;
    }
    if (CacheMode)
      RefreshCacheOnce();
    else
      FLink.DataChanged("");
  }
}

void TvoADODBTableSourceQuill::RefreshCacheOnce() {
  bool changed = false;
  std::string table;
  // Nothing may escape from here: an exception would skip UnlockFactory and, on leaving the
  // thread's function, end the program.
  const auto fill = [&] {
    try {
      std::lock_guard lock(FLock);
      table = FSettings.TableName;
      UpdateLocalCache(changed);
    } catch (...) {
      FLink.Log(false, "Exception in Updating Local Cache");
    }
  };
  // The factory lock before FLock, released after it.
  const bool linked = FLink.Call([&](IQuillanWrapper& Wrapper) {
    // Waiting for the factory lock can last as long as another source's refresh. With FLock taken
    // first, the calls on this source that need it would be held up for that time too.
    const bool locked = Wrapper.LockFactory();
    fill();
    if (locked) Wrapper.UnlockFactory();
  });
  if (!linked) fill();
  // Reported with no lock of ours held.
  if (changed) FLink.DataChanged(table);
}

bool TvoADODBTableSourceQuill::UpdateLocalCache(bool& Changed) {
  Changed = false;
  std::lock_guard lock(FLock);
  bool result = false;
  try {
    if (FClient.Connected() || FClient.Open(FSettings)) {
      // A fresh context has MultiRequest false, so UpdateData always runs a statement here.
      TRequestContext context;
      // Cache mode requires a fixed table, and for that BuildCommand sets no fetch limit, so the
      // 2000 does not cut the cached rows.
      if (FClient.UpdateData(FSettings, FSettings.TableName, 2000, context)) {
        // Fetched aside; the cache swaps the rows in only now, and a failed fetch never
        // reaches it.
        Changed = FDataCache.FillDataCache(FClient.TakeDataSet());
        result = true;
      }
    }
  } catch (const std::exception&) {
    FLink.Log(true, "Error in updating local cache for ADODB connection");
  }
  // The refresh does not keep its connection, whatever UsePersistentConnection says; the cache
  // serves lookups without one.
  FClient.Close();
  return result;
}

// --- lookups -----------------------------------------------------------------------------

template <class Body>
bool TvoADODBTableSourceQuill::WithClient(Body&& Run) {
  // Runs Run with FLock held and the client connected. Only the call that opened the connection
  // closes it, so nested calls, as from ReadIndexed down to ReadRecord, share one. Closing also
  // drops the rows, so Run must copy out what it wants to keep.
  std::lock_guard lock(FLock);
  bool opened = false;
  if (!FClient.Connected()) {
    if (!FClient.Open(FSettings)) return false;
    opened = true;
  }
  const bool result = Run();
  if (opened && !FSettings.UsePersistentConnection) FClient.Close();
  return result;
}

bool TvoADODBTableSourceQuill::ReadRecord(std::string_view Table, int Row, TRequestContext& Context,
                                          const std::function<int(const platform::odbc::TOdbcTable&)>& FieldIndex,
                                          std::string& Value) {
  return WithClient([&] {
    // Row doubles as the fetch limit: to read record 7, no more than 7 rows are needed where a
    // limit applies.
    if (!FClient.UpdateData(FSettings, Table, Row, Context)) return false;
    const auto& data = FClient.DataSet();
    const int count = static_cast<int>(data.Rows.size());
    // Rows count from 1. With 3 rows, a request for 5 logs "Received Row 3 When Requesting Row 5",
    // and one for 0 logs row 1 as received.
    if (Row < 1 || Row > count) {
      FLink.Log(false, Format("Received Row %d When Requesting Row %d", count == 0 ? 0 : Row < 1 ? 1 : count, Row));
      return false;
    }
    const int field = FieldIndex(data);
    if (field < 0 || field >= static_cast<int>(data.Columns.size())) return false;
    Value = data.Rows[static_cast<std::size_t>(Row - 1)][static_cast<std::size_t>(field)];
    return true;
  });
}

bool TvoADODBTableSourceQuill::SetPosition1(std::string_view Table, int Column, int Row, TRequestContext& Context,
                                            std::string& Value) {
  try {
    if (FCacheMode) return FDataCache.GetValue(Column - 1, Row - 1, Value);
    return ReadRecord(Table, Row, Context, [&](const platform::odbc::TOdbcTable&) { return Column; }, Value);
  } catch (const std::exception&) {
    FLink.Log(true, "Error in setting position one for ADODB connection, Table: " + std::string(Table));
    return false;
  }
}

bool TvoADODBTableSourceQuill::SetPosition3(std::string_view Table, std::string_view Column, int Row,
                                            TRequestContext& Context, std::string& Value) {
  const std::string failure = "Error in setting position three for ADODB connection, Table: " + std::string(Table);
  try {
    if (FCacheMode) return FDataCache.GetValue(Column, Row - 1, Value);
    return ReadRecord(Table, Row, Context, [&](const platform::odbc::TOdbcTable& Data) {
      // Names match without regard to ASCII case, and the first of several equal names wins. The
      // -1 for an unknown name makes ReadRecord return false.
      auto it = std::find_if(Data.Columns.begin(), Data.Columns.end(), [&](const std::string& c) { return SameAscii(c, Column); });
      if (it != Data.Columns.end()) return static_cast<int>(it - Data.Columns.begin());
      FLink.Log(true, failure);  // an unknown field name
      return -1;
    }, Value);
  } catch (const std::exception&) {
    FLink.Log(true, failure);
    return false;
  }
}

namespace {

// The wrapped record number of an index form: ((n - 1) mod Count) + 1 with the sign of n - 1.
int WrapIndex(int N, int Count, bool Wrap) {
  // An empty result has nothing to wrap around, and the remainder by 0 must not be reached.
  if (!Wrap || Count <= 0) return N;
  // With 3 rows, 5 gives 4 % 3 + 1 = 2 and 3 stays 3, while 0 gives -1 % 3 + 1 = 0, which
  // ReadRecord then rejects. The 64-bit step keeps N - 1 from overflowing at the smallest int.
  return static_cast<int>((static_cast<std::int64_t>(N) - 1) % Count + 1);
}

}  // namespace

bool TvoADODBTableSourceQuill::ReadIndexed(std::string_view Table, std::string_view Row, TRequestContext& Context,
                                           const char* Position, const std::function<bool(int Record)>& Read) {
  int n = 0;
  if (!IndexForm(Row, n)) return false;
  try {
    if (FCacheMode) return Read(WrapIndex(n, FDataCache.Count(), FWrapIndices));
    return WithClient([&] {
      // This statement serves to count the rows for wrapping. In a single request, Read then runs
      // a second one for the record itself; in a several-values request it finds the same rows
      // still open.
      if (!FClient.UpdateData(FSettings, Table, 2000, Context)) return false;
      return Read(WrapIndex(n, static_cast<int>(FClient.DataSet().Rows.size()), FWrapIndices));
    });
  } catch (const std::exception&) {
    FLink.Log(true, std::string("Error in setting position ") + Position + " for ADODB connection, Table: " + std::string(Table));
    return false;
  }
}

bool TvoADODBTableSourceQuill::SetPosition2(std::string_view Table, int Column, std::string_view Row,
                                            TRequestContext& Context, std::string& Value) {
  return ReadIndexed(Table, Row, Context, "two", [&](int Record) { return SetPosition1(Table, Column, Record, Context, Value); });
}

bool TvoADODBTableSourceQuill::SetPosition4(std::string_view Table, std::string_view Column, std::string_view Row,
                                            TRequestContext& Context, std::string& Value) {
  return ReadIndexed(Table, Row, Context, "four", [&](int Record) { return SetPosition3(Table, Column, Record, Context, Value); });
}

bool TvoADODBTableSourceQuill::Lookup(std::string_view Table, std::string_view Column, std::string_view Row,
                                      TRequestContext& Context, std::string& Value) {
  int column = 0, row = 0;
  // Column "2" with row "<3>" goes to SetPosition2, and column "Name" with row "4" to
  // SetPosition3. Only rows have the index form: a column "<2>" is looked up as a field name.
  const bool columnNumber = WholeNumber(Column, column), rowNumber = WholeNumber(Row, row);
  if (columnNumber && rowNumber) return SetPosition1(Table, column, row, Context, Value);
  if (columnNumber) return SetPosition2(Table, column, Row, Context, Value);
  if (rowNumber) return SetPosition3(Table, Column, row, Context, Value);
  return SetPosition4(Table, Column, Row, Context, Value);
}

bool TvoADODBTableSourceQuill::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  if (Request == nullptr || Request->Current() == nullptr) return false;
  const foundation::TXMLElement* request = Request->Current();
  const std::string row = contract::ResolveRequestKey(AttributeOf(request, "r"), Request);
  const std::string column = contract::ResolveRequestKey(AttributeOf(request, "c"), Request);
  // The second pass works on the output of the first, for a parameter whose value brings in
  // another.
  const std::string table = contract::ReplaceParams(contract::ReplaceParams(AttributeOf(request, "t"), Request), Request);
  // With a fixed table BuildCommand takes the table or query from the settings, so the request may
  // leave the name out.
  if (!FFixedTable && table.empty()) return false;
  TRequestContext context;
  std::string value;
  if (!Lookup(table, column, row, context, value)) return false;
  Data = std::move(value);
  return true;
}

bool TvoADODBTableSourceQuill::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  if (Request == nullptr || Request->Current() == nullptr) return false;
  const foundation::TXMLElement* request = Request->Current();
  const std::string table = contract::ReplaceParams(contract::ReplaceParams(AttributeOf(request, "t"), Request), Request);
  if (!FFixedTable && table.empty()) return false;
  // Both flags start true: the first cell's UpdateData clears FirstMultiRequest and runs the
  // statement without a fetch limit, because a later cell may ask for a higher row.
  TRequestContext context{true, true};
  bool found = false;
  const auto cells = [&] {
    std::size_t index = 0;
    for (int i = 0; i < request->Count(); ++i) {
      const foundation::TXMLElement* cell = request->GetElement(i);
      if (cell == nullptr || cell->Name() != "mr") continue;
      // Parameters and N come from the request element, where the cursor stands.
      const std::string row = contract::ResolveRequestKey(AttributeOf(cell, "r"), Request);
      const std::string column = contract::ResolveRequestKey(AttributeOf(cell, "c"), Request);
      std::string value;
      found = Lookup(table, column, row, context, value);
      // A cell that fails leaves its entry as the caller set it, and the index still moves on, so
      // results stay in step with the "mr" elements. Cells beyond the size of Data are looked up
      // but not stored.
      if (found && index < Data.size()) Data[index] = std::move(value);
      ++index;
    }
    return found;
  };
  if (FCacheMode) return cells();
  // One lock for all cells: the rows of the first cell's statement serve the rest.
  return WithClient(cells);
}

bool TvoADODBTableSourceQuill::BeginUpdates() {
  if (FCacheMode) return true;
  // The lock stays held after the return, so EndUpdates must run on this same thread. Calls
  // through WithClient in between find the connection open and leave it so.
  FLock.lock();
  tBatchLocks.push_back(this);
  // A failed connection does not end the batch: each later WithClient tries to open it again.
  if (!FClient.Connected()) FClient.Open(FSettings);
  return true;
}

void TvoADODBTableSourceQuill::EndUpdates() {
  // The thread's own list decides, not FCacheMode: a batch begun in cache mode took no lock and
  // has no entry, so there is nothing to release.
  auto it = std::find(tBatchLocks.rbegin(), tBatchLocks.rend(), this);
  if (it == tBatchLocks.rend()) return;
  // base() of a reverse iterator points one past its element, so the step forward makes erase hit
  // the entry that was found.
  tBatchLocks.erase(std::next(it).base());
  if (!FSettings.UsePersistentConnection) FClient.Close();
  FLock.unlock();
}

// --- tables, browse, lists ---------------------------------------------------------------

bool TvoADODBTableSourceQuill::GetTables(IXML* xml) {
  std::lock_guard lock(FLock);
  const bool wasOpen = FClient.Connected();
  bool result = false;
  try {
    platform::odbc::TOdbcTable schema;
    std::string error;
    // The catalogue is read even for a fixed table, whose list does not use it, so a connection
    // that does not work is reported in both cases.
    if ((wasOpen || FClient.Open(FSettings)) && FClient.Connection().Tables(schema, error)) {
      if (FSettings.FixedTable)
        contract::WriteUnnamedTable(xml);
      else
        contract::WriteTableList(xml, SchemaTableNames(schema, FSettings.IncludeSystemTables));
      result = true;
    } else {
      FLink.Log(true, "Error in getting tables for ADODB connection" + (error.empty() ? std::string() : " (" + error + ")"));
    }
  } catch (const std::exception&) {
    FLink.Log(true, "Error in getting tables for ADODB connection");
  }
  // The connection stays open only if it was open before and is meant to persist.
  if (!wasOpen || !FSettings.UsePersistentConnection) FClient.Close();
  return result;
}

// Reads the client's rows in place, so it has to run inside WithClient after a successful
// UpdateData.
void TvoADODBTableSourceQuill::WriteGrid(IXML* xml, std::size_t MaxRows) {
  const auto& data = FClient.DataSet();
  xml->CreateElement("columns");
  for (const auto& name : data.Columns) xml->WriteElement("v", name);
  xml->CloseElement();
  xml->CreateElement("rows");
  // The fetch limit does not apply to every command, so the count is enforced here too. A fixed
  // table of 500 rows is fetched whole, and with MaxBrowseRecords at 200 the browse grid ends
  // after 200.
  for (std::size_t r = 0; r < data.Rows.size() && r < MaxRows; ++r) {
    xml->CreateElement("row");
    for (const auto& cell : data.Rows[r]) xml->WriteElement("v", cell);
    xml->CloseElement();
  }
  xml->CloseElement();
}

bool TvoADODBTableSourceQuill::GetBrowseData(TXMLUnicode*, std::string_view Table, IXML* xml) {
  try {
    WithClient([&] {
      TRequestContext context;
      if (FClient.UpdateData(FSettings, Table, FSettings.MaxBrowseRecords, context))
        WriteGrid(xml, static_cast<std::size_t>(std::max(0, FSettings.MaxBrowseRecords)));
      return true;
    });
  } catch (const std::exception&) {
    FLink.Log(true, "Error in getting browse data for ADODB connection, Table: " + std::string(Table));
  }
  return false;
}

bool TvoADODBTableSourceQuill::GetListData(std::string_view, std::string_view, std::string_view Table, IXML* xml) {
  try {
    WithClient([&] {
      TRequestContext context;
      // MaxBrowseRecords acts only as the fetch limit here. Where no limit applies, as with a
      // fixed table, up to 2000 rows are written.
      if (FClient.UpdateData(FSettings, Table, FSettings.MaxBrowseRecords, context)) WriteGrid(xml, 2000);
      return true;
    });
  } catch (const std::exception&) {
    FLink.Log(true, "Error in getting list data for ADODB connection, Table: " + std::string(Table));
  }
  return false;
}

}  // namespace quillan::plugins::adodb
