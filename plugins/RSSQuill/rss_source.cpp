/*
 * Serves cells, batches and browse data from one HTTP source. A polled body goes to
 * RSSThreadDataHDL, which copies the settings it needs under FLock, parses without the lock, swaps
 * the result in through SetRSSObject or SetTextRows and then reports the change. GetDataFromXML,
 * GetMultiDataFromXML and GetBrowseData read that shared state under FLock, or turn to the result
 * cache in the table modes. LoadFromXML and Configure stop polling, write the settings under
 * FRefreshLock and then FLock, and start the timer and polling again.
 */
#include "plugins/RSSQuill/rss_source.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <typeinfo>
#include <utility>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "contract/response_file.h"
#include "foundation/string_tools.h"
#include "foundation/xml_conversions.h"
#include "platform/http_client.h"
#include "platform/url_redaction.h"
#include "platform/xslt.h"
#include "plugins/RSSQuill/rss_url.h"

namespace quillan::plugins::rss {

namespace {

// Through the base reference typeid still gives the thrown class, as std::exception is
// polymorphic. With the Itanium ABI "St13runtime_error" becomes "std::runtime_error"; if
// demangling fails, the raw name is returned.
std::string ExceptionClassName(const std::exception& E) {
  const char* mangled = typeid(E).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = (status == 0 && name != nullptr) ? name : mangled;
  // The demangler allocates its result with malloc, so it is freed here once copied; free accepts
  // the null of a failed call.
  std::free(name);
  return out;
}

// A missing attribute and an empty one both read as empty text. The result is only a view, so the
// request must stay unchanged while it is used.
std::string_view AttributeOf(const foundation::TXMLElement* Element, std::string_view Name) {
  const auto* attribute = Element->Attributes().Find(Name);
  return attribute == nullptr ? std::string_view() : std::string_view(attribute->Value());
}

// Names of request elements and attributes are a few characters: compared in place.
bool SameShortText(const std::string& A, std::string_view B) noexcept {
  // Equal sizes are settled first, which keeps A[i] in range for every index of B.
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < B.size(); ++i)
    if (A[i] != B[i]) return false;
  return true;
}

// The "c" and "r" attributes of a cell in one pass.
void CellAddress(const foundation::TXMLElement* Cell, std::string_view& Column, std::string_view& Row) {
  Column = Row = std::string_view();
  const auto& attributes = Cell->Attributes();
  for (int i = 0; i < attributes.Count(); ++i) {
    const foundation::TXMLAttribute* a = attributes.GetValue(i);
    if (SameShortText(a->Name(), "c")) {
      // A null data pointer means "not seen yet", so the first "c" wins, and an empty one still
      // counts as seen.
      if (Column.data() == nullptr) Column = a->Value();
    } else if (SameShortText(a->Name(), "r")) {
      if (Row.data() == nullptr) Row = a->Value();
    }
  }
}

// The request-key substitution of Text, in Storage when it changes anything; a text
// without "%" or "<" has nothing to substitute, so the common plain cell of a batch costs
// neither a walk over the request's parameters nor a copy.
std::string_view ResolveKey(std::string_view Text, const TXMLUnicode* Request, std::string& Storage) {
  for (const char c : Text) {
    if (c == '%' || c == '<') {
      // The returned view points into Storage, so the next substitution with the same Storage
      // overwrites it. Callers therefore keep separate strings for table, column and row.
      Storage = contract::ResolveRequestKey(Text, Request);
      return Storage;
    }
  }
  return Text;
}

}  // namespace

bool LoadXMLBody(TXMLUnicode& Document, std::string_view Body, TRSSEncoding Encoding, const std::string& XSLTFileName,
                 std::string& Error) {
  Error.clear();
  std::error_code ec;
  // With no file name, or a name that is no regular file, the body is loaded directly. The
  // error_code overload keeps a failing file check from throwing.
  if (!XSLTFileName.empty() && std::filesystem::is_regular_file(XSLTFileName, ec)) {
    // The transform reads the body as UTF-8 and writes UTF-8.
    std::string result, error;
    bool success = false;
    if (platform::TransformXMLWithFile(DecodeBody(Body, encodeUTF8), std::string(), XSLTFileName, result, error,
                                       true)) {
      Document.SetForcedEncoding(platform::TTextEncoding::teUTF8);
      success = Document.LoadFromBuffer(result.data(), result.size()) && Document.Root() != nullptr;
      if (!success) error = "the result is not an XML document";
    }
    // Error is filled on the transform path only. A direct load that fails leaves it empty, and
    // callers use that to tell the two cases apart.
    if (!success) Error = "Error applying XSLT file. Value: " + result + " ETransformError : " + error;
    return success;
  }
  // Decoded here, so every encoding (and its byte-order mark) reads the same way.
  const std::string text = DecodeBody(Body, Encoding);
  // The text is UTF-8 by now, whatever encoding its XML declaration names, so the encoding is
  // forced before loading.
  Document.SetForcedEncoding(platform::TTextEncoding::teUTF8);
  // An empty document is no data.
  return Document.LoadFromBuffer(text.data(), text.size()) && Document.Root() != nullptr;
}

TRSSQuill::TRSSQuill(platform::TTickClock& Clock)
    : THttpFeedSource(kRSSSourceName, Clock),
      FCryptKey(RSSCryptKey()),
      FRSS(std::make_unique<TXMLUnicode>()),
      FRSSTXT(std::make_unique<TTextRows>()) {
  // Fills FTextFormat from the default settings before any row can be split with it.
  UpdateQuoteSettings();
  contract::THttpQueueOptions options;
  options.UserAgent = TRSSPollThread::kUserAgent;
  options.FailureDataFormat = ftXML;
  // The queue asks for the secrets when it needs them, so tokens obtained later are covered too;
  // the lock is taken here because Secrets() takes none.
  options.LogSecrets = [this] {
    std::lock_guard lock(FLock);
    return Secrets();
  };
  FHTTPThreadPool = std::make_unique<contract::THttpQueueManager>(*FCache, std::move(options));
  FHTTPThreadPool->OnLog = [this](std::string_view Msg, bool IsError) { Log(Msg, IsError); };
  FHTTPThreadPool->OnData = [this](const contract::THttpDownload& D) { QueueDataHDL(D); };
  FCache->OnDataChange = [this] { CacheDataChanged(); };
  FDelayedDataChangeTimer = std::make_unique<foundation::TTimerThread>("RSSChangeTimer", Clock);
  // The handler is set before Start, so the timer thread cannot run without it.
  FDelayedDataChangeTimer->OnTimer = [this] { DelayedChangeTick(); };
  FDelayedDataChangeTimer->Start();
  // ApplyHTTPSettings comes last because it needs both the queue and the cache, and it expects the
  // caller to hold the lock.
  std::lock_guard lock(FLock);
  ApplyHTTPSettings();
}

TRSSQuill::~TRSSQuill() {
  EndRefreshing();
  StopPolling();
  FHTTPThreadPool.reset();  // aborts running downloads; their stores end before the cache goes
  // Ended after the queue, because a store by a finishing download can still reach
  // CacheDataChanged, which uses this timer.
  FDelayedDataChangeTimer->Shutdown();
}

void TRSSQuill::EndRefreshing() {
  // Set before FTimerLock is taken. A concurrent StartRefreshTimer either has its timer in FTimer
  // already, where it is picked up below, or sees the flag under that lock and makes none.
  FShutDown.store(true);
  {
    std::lock_guard lock(FTokenClientLock);
    // Cuts short a token request under way, so that a refresh tick waiting for its response can
    // end.
    if (FTokenClient != nullptr) FTokenClient->Abort();
  }
  std::unique_ptr<foundation::TTimerThread> timer;
  {
    std::lock_guard lock(FTimerLock);
    // Moved out so that Shutdown runs without FTimerLock. A second call, as from the destructor
    // after BeforeShutdown, finds no timer and skips this step.
    timer = std::move(FTimer);
  }
  if (timer) timer->Shutdown();
}

// ---- simple operations ------------------------------------------------------------------

std::int32_t TRSSQuill::GetRepresentMode() {
  std::lock_guard lock(FLock);
  // Text shows as a grid, XML and JSON as a tree. In the table modes the format follows the cached
  // result read last.
  return FCurrentDataFormat == ftTEXT ? contract::rmGrid : contract::rmTree;
}

std::string TRSSQuill::GetLastError() {
  std::lock_guard lock(FLock);
  // Reading the error also clears it, so a second call returns an empty string until something
  // fails again.
  return std::exchange(FLastError, std::string());
}

bool TRSSQuill::BeginGetData() {
  std::lock_guard lock(FLock);
  FRawFieldData.clear();
  return true;
}

void TRSSQuill::BeforeDelete() { BeforeShutdown(); }

void TRSSQuill::BeforeShutdown() {
  // Nothing downloads or asks for tokens once the source is going.
  StopPolling();
  EndRefreshing();
  // Only idles the change timer; its thread ends in the destructor.
  FDelayedDataChangeTimer->ResetTimer(0, false);
  FHTTPThreadPool->Clear();
}

TDataFormat TRSSQuill::CurrentDataFormat() {
  std::lock_guard lock(FLock);
  return FCurrentDataFormat;
}

void TRSSQuill::SetFetchLimits(std::int32_t ConnectTimeoutMs, std::int32_t LowSpeedTimeSeconds,
                               std::size_t MaxBodyBytes) {
  std::lock_guard lock(FLock);
  FConnectTimeoutMs = ConnectTimeoutMs;
  FLowSpeedTimeSeconds = LowSpeedTimeSeconds;
  FMaxBodyBytes = MaxBodyBytes;
}

// Returns copies, so a caller can redact a URL after it has let go of the lock. Call it with the
// lock held.
std::vector<std::string> TRSSQuill::Secrets() {
  return {FSettings.AuthPassword, FSettings.OAuth2BasicAuthPassword, FSettings.OAuth2APIKeyAuthValue,
          FAccessTokenValue, FRefreshTokenValue};
}

// Builds the new format aside and compares it with the old one, so the static rows are reformatted
// only when a delimiter, quote, escape or newline really differs.
void TRSSQuill::UpdateQuoteSettings() {
  TTextFormat format;
  format.UpdateQuoteSettings(FSettings.QuoteChar, FSettings.EscapeType);
  format.SetDelimiterCode(static_cast<std::uint32_t>(FSettings.Delimiter));
  format.Newline = FSettings.Newline;
  const bool changed = format.Delimiter != FTextFormat.Delimiter || format.Quote != FTextFormat.Quote ||
                       format.EscapeQuote != FTextFormat.EscapeQuote || format.Newline != FTextFormat.Newline;
  FTextFormat = format;
  // Raised even when the format is the same: CachedRows also applies IgnoreEmptyRow, and a new
  // stamp is what makes it split cached texts again after any settings change.
  ++FTextFormatStamp;
  if (changed && FRSSTXT && FRSSTXT->Count() > 0) FRSSTXT->Reformat(FTextFormat);
}

// ---- settings ---------------------------------------------------------------------------

void TRSSQuill::SaveToXML(IXML* xml) {
  std::lock_guard lock(FLock);
  SaveRSSSettings(xml, FSettings, FCryptKey);
}

void TRSSQuill::LoadFromXML(IXML* xml) {
  // Polling stops before the locks are taken, since the poll thread needs FLock to deliver a body.
  StopPolling();
  std::string url;
  std::vector<std::string> secrets;
  {
    // Waits for a refresh tick under way, so the settings and the token cannot change in the
    // middle of it. FRefreshLock comes before FLock here as everywhere.
    std::lock_guard refresh(FRefreshLock);
    std::lock_guard lock(FLock);
    LoadRSSSettings(xml, FSettings, FCryptKey);
    FCurrentDataFormat = FSettings.DataFormat;
    UpdateQuoteSettings();
    SettingsChanged();
    url = FSettings.URL;
    if (url.empty()) FLastError = "No RSS address set..";
    secrets = Secrets();
  }
  // Called after both locks are released, because it takes FLock and then FTimerLock itself.
  StartRefreshTimer();
  if (!url.empty()) StartPolling();
  Log("URL: " + platform::RedactURL(url, secrets));
}

bool TRSSQuill::Configure() {
  TRSSDialogRunner runner;
  TRSSSettings edited;
  // Without a dialog to run nothing has been stopped yet, so polling simply goes on.
  if (!TakeDialog(runner, edited)) return false;
  StopPolling();
  // The dialog works on the separate copy with no lock held, so requests are still answered while
  // it is open.
  const bool ok = RunDialog(runner, edited);
  std::string url;
  std::vector<std::string> secrets;
  {
    std::lock_guard refresh(FRefreshLock);
    std::lock_guard lock(FLock);
    if (ok) {
      FSettings = std::move(edited);
      // Forgets the last body. Otherwise the next poll, bringing the same bytes, would be dropped
      // as unchanged and never be parsed under the new settings.
      FCurrentData.clear();
      FLogContentTypeInfo = true;
      FCurrentDataFormat = FSettings.DataFormat;
      UpdateQuoteSettings();
      // Also without a URL: table presets may hold whole URLs.
      SettingsChanged();
      if (FSettings.URL.empty()) FLastError = "No RSS address set.";
    }
    url = FSettings.URL;
    secrets = Secrets();
  }
  if (ok) {
    if (!url.empty()) Log("URL: " + platform::RedactURL(url, secrets));
    StartRefreshTimer();
  }
  // Runs after a cancelled dialog as well, since polling was stopped before it opened. The refresh
  // timer was not stopped, so it is restarted only on OK.
  if (!url.empty()) StartPolling();
  return ok;
}

// ---- polling ----------------------------------------------------------------------------

std::unique_ptr<contract::THttpPollThread> TRSSQuill::NewPollThread(TRSSPollSettings Settings) {
  return std::make_unique<TRSSPollThread>(std::move(Settings), FClock);
}

void TRSSQuill::HandleThreadError(const std::string& Message) {
  {
    std::lock_guard lock(FLock);
    FLastError = Message;
  }
  Log(Message, true);
}

std::string TRSSQuill::GetSaveFolder() { return contract::ResponseFolder(FLink, "RSSData"); }

// ---- received data ----------------------------------------------------------------------

void TRSSQuill::SetRSSObject(std::unique_ptr<TXMLUnicode> Document) {
  {
    std::lock_guard lock(FLock);
    // Requests use FRSS only under the lock, so after the swap none of them still reads the old
    // document.
    FRSS.swap(Document);
  }
  try {
    // Frees the old document outside the lock, so requests need not wait for a large tree to go.
    Document.reset();
  } catch (const std::exception& e) {
    Log("SetRSSObject: Excpetion: " + ExceptionClassName(e) + " : " + e.what(), true);
  }
}

void TRSSQuill::SetTextRows(std::unique_ptr<TTextRows> Rows) {
  {
    std::lock_guard lock(FLock);
    FRSSTXT.swap(Rows);
  }
  Rows.reset();  // the old rows, freed outside the lock
}

void TRSSQuill::RSSThreadDataHDL(std::string Body, const std::string& ContentType) {
  bool logInfo;
  TRSSSettings settings;
  TTextFormat textFormat;
  {
    std::lock_guard lock(FLock);
    // FCurrentData starts empty, so an empty first body also counts as unchanged and ends here
    // without a report.
    if (Body == FCurrentData) {
      FLogContentTypeInfo = false;
      return;
    }
    // Remembered before parsing: a body that fails to load is not tried again until a different
    // one arrives or Configure clears this field.
    FCurrentData = Body;
    logInfo = FLogContentTypeInfo;
    // Only the four fields needed below are copied; the others in this local object keep their
    // defaults and must not be read.
    settings.DataFormat = FSettings.DataFormat;
    settings.Encoding = FSettings.Encoding;
    settings.XSLTFileName = FSettings.XSLTFileName;
    settings.IgnoreEmptyRow = FSettings.IgnoreEmptyRow;
    textFormat = FTextFormat;
  }
  auto setFormat = [this](TDataFormat Format) {
    std::lock_guard lock(FLock);
    FCurrentDataFormat = Format;
  };
  auto document = std::make_unique<TXMLUnicode>();
  try {
    if (logInfo) Log("Content Type: " + ContentType);
    TDataFormat detected;
    const TDataFormat format = ContentTypeToDataFormat(settings.DataFormat, ContentType, detected);
    // A mismatch is only logged, once per configuration. Loading goes on with the format that
    // ContentTypeToDataFormat returned.
    if (format != detected && logInfo)
      Log("Mismatch in Content Data Format and Data Format set in Config. Error loading data.", true);
    TRSSEncoding detectedEncoding;
    const TRSSEncoding encoding = CharsetToEncoding(settings.Encoding, ContentType, detectedEncoding);
    if (!IsKnownEncoding(encoding) && logInfo) Log("Default encoding is set. Encoding: " + EncodingName(encoding));
    if (encoding != detectedEncoding && logInfo)
      Log("Warning: Mismatch in Data Content Encoding and RSS Encoding set in Config. Data might not be encoded "
          "properly and may not load.");

    bool success = false;
    if (format == ftJSON) {
      setFormat(ftJSON);
      // JSON is loaded from the raw bytes; the encoding chosen above is not applied to it.
      success = document->LoadJSONFromBuffer(Body.data(), Body.size());
    } else if (format == ftTEXT) {
      setFormat(ftTEXT);
      // An empty body leaves the earlier rows in place, yet counts as success and is reported as a
      // change.
      if (Body.empty()) {
        Log("No text data received from host.");
      } else {
        auto rows = std::make_unique<TTextRows>(SplitRows(DecodeBody(Body, encoding)), textFormat);
        if (settings.IgnoreEmptyRow) rows->StripEmptyRows();
        SetTextRows(std::move(rows));
      }
      success = true;
    } else {
      setFormat(ftXML);
      std::string error;
      success = LoadXMLBody(*document, Body, encoding, settings.XSLTFileName, error);
      if (!success && !error.empty()) Log(error, true);
    }
    // Only a loaded document replaces the old one, so after a failure FRSS keeps its last good
    // content. Text rows were already swapped in above.
    if (success && format != ftTEXT) SetRSSObject(std::move(document));
  } catch (const std::exception& e) {
    Log("RSSThreadDataHDL: " + ExceptionClassName(e) + " : " + e.what(), true);
  }
  document.reset();
  // Called without the lock, and after a failed load too.
  NotifyDataChanged();
  std::lock_guard lock(FLock);
  FLogContentTypeInfo = false;
}

// ---- requests ---------------------------------------------------------------------------

bool TRSSQuill::FindXMLValue(const TXMLUnicode* Document, std::string_view Column, std::string& Value,
                             std::string_view Row) {
  // GetDataFromXML and others call this with FLock already held, so the lock must stay re-entrant.
  std::lock_guard lock(FLock);
  try {
    if (!contract::DocumentCellValue(Document, Column, Row, FSettings.WrapIndices, Value)) return false;
    FRawFieldData = Value;
    return true;
  } catch (const std::exception&) {
    Log("Error in setting position four for RSS connection", true);
    return false;
  }
}

bool TRSSQuill::TextValue(const TTextRows& Rows, std::string_view Table, std::string_view Column, std::string_view Row,
                          std::string& Value) {
  TTextLookup out;
  const bool found = TextLookup(Rows, {FSettings.HeaderRow, FSettings.WrapIndices}, Column, Row, out);
  // The lookup may leave a line to log even when it finds a value.
  if (!out.ErrorLine.empty()) Log(out.ErrorLine, true);
  if (found) {
    Value = out.Value();
    return true;
  }
  // The message passes through FLastError straight into the log line below, which empties the
  // field, so GetLastError does not return it afterwards. For column "title", row "3" and no table
  // the line starts "Error fetching data. Table: Column:title Row:3. ".
  if (!out.LastError.empty()) FLastError = out.LastError;
  Log("Error fetching data. Table:" + std::string(Table) + " Column:" + std::string(Column) + " Row:" +
          std::string(Row) + ". " + std::exchange(FLastError, std::string()),
      true);
  return false;
}

bool TRSSQuill::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  std::string row, column, table;
  contract::ParseFieldRequest(Request, &row, &column, &table);
  // Handed over before the lock is taken: an on-demand request waits for its download, and that
  // download's data step needs FLock.
  if (IsTableMode()) return TableModeValue(Request, table, column, row, Data);
  std::lock_guard lock(FLock);
  if (FCurrentDataFormat != ftTEXT) return FindXMLValue(FRSS.get(), column, Data, row);
  if (!TextValue(*FRSSTXT, table, column, row, Data)) return false;
  FRawFieldData = Data;
  return true;
}

bool TRSSQuill::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  std::lock_guard lock(FLock);
  // A batch is refused when the URL is built per request, as this method holds FLock throughout
  // and could not wait for downloads.
  if (FSettings.DynamicURL) return false;
  if (Request == nullptr || Request->Current() == nullptr) return true;
  const foundation::TXMLElement* request = Request->Current();
  // The table text reads the same for every cell: parameters and N come from the request
  // element, where the cursor stands.
  std::string tableStorage, columnStorage, rowStorage;
  const std::string_view table = ResolveKey(AttributeOf(request, "t"), Request, tableStorage);
  bool result = true;
  // SIZE_MAX stands for "nothing found" and fails the final range check, whatever the size of
  // Data.
  std::size_t index = 0, lastFound = SIZE_MAX;
  std::string value;
  // Table presets: every cell reads the request's table, whose entry is held and locked
  // across the batch (a store into the cache waits that long).
  const bool presets = FSettings.UseTables;
  contract::TCachedItem* item = nullptr;
  if (presets) {
    const std::string url = BuildURL(FSettings, table, Request, nullptr);
    if (foundation::IsBlankText(url)) return true;
    item = AcquireStored(contract::MakeCacheKey(url));
    if (item == nullptr) return true;
  }
  // Releases the entry on every way out. It is declared before itemLock, so the cache mutex is
  // unlocked first and Release runs without it.
  struct TRelease {
    contract::TCachedItem* Item;
    ~TRelease() {
      if (Item != nullptr) Item->Release();
    }
  } release{item};
  std::unique_lock<std::mutex> itemLock;
  if (item != nullptr) itemLock = std::unique_lock<std::mutex>(FCache->Mutex());
  for (int i = 0; i < request->Count() && index < Data.size(); ++i) {
    const foundation::TXMLElement* cell = request->GetElement(i);
    // Other elements take no slot in Data. With the children "mr", "x", "mr" the two cells fill
    // Data[0] and Data[1].
    if (cell == nullptr || !SameShortText(cell->Name(), "mr")) continue;
    std::string_view columnText, rowText;
    CellAddress(cell, columnText, rowText);
    const std::string_view column = ResolveKey(columnText, Request, columnStorage);
    const std::string_view row = ResolveKey(rowText, Request, rowStorage);
    if (presets) {
      // False for RequireSuccess: a preset's stored document is read even if its response status
      // was not a success.
      const bool found = CachedValue(*item, false, table, column, row, Data[index]);
      if (found) lastFound = index;
      // As in static mode, text lookups decide the batch's result.
      if (item->DataValid && FCurrentDataFormat == ftTEXT) result = found;
      ++index;
      continue;
    }
    if (FCurrentDataFormat == ftTEXT) {
      // Each text cell overwrites result, so the last one decides what the batch returns; document
      // cells leave it as it is.
      result = TextValue(*FRSSTXT, table, column, row, Data[index]);
      if (result) lastFound = index;
    } else if (FindXMLValue(FRSS.get(), column, value, row)) {
      Data[index] = value;
    }
    // A cell without a value still uses up its slot, which keeps the later results in line with
    // their cells.
    ++index;
  }
  if (lastFound < Data.size()) FRawFieldData = Data[lastFound];
  return result;
}

std::vector<std::string> TRSSQuill::PresetNames() {
  std::vector<std::string> names;
  for (const auto& preset : FSettings.TablePresets.Items()) names.push_back(preset->Name);
  return names;
}

bool TRSSQuill::GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) {
  if (IsTableMode()) return TableModeBrowse(Request, Table, xml);
  // Held for the whole writing, since the poll thread could otherwise swap out the rows or the
  // document being read.
  std::lock_guard lock(FLock);
  if (FCurrentDataFormat == ftTEXT) {
    WriteTextBrowseData(*FRSSTXT, FSettings.HeaderRow, xml);
    return true;
  }
  if (FRSS == nullptr || FRSS->Root() == nullptr) return false;
  contract::WriteBrowseElement(FRSS->Root(), xml, true);
  return true;
}

}  // namespace quillan::plugins::rss
