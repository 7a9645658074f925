/*
 * Keeps the latest WebSocket message as an XML document and answers lookups from it. The client's
 * callbacks build a new document for each message, swap it in and announce the change, while host
 * calls read it. FCommLock serializes starting and stopping the client; FLock guards the settings,
 * the document and the lookup result. Where both are needed FCommLock is taken first, and FLock is
 * not held while the client is stopped, since a message in progress may need it to finish. A
 * settings change stops the client, stores the values and starts it again.
 */
#include "plugins/WebSocketQuill/websocket_source.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "contract/log_text.h"
#include "contract/quillan_utils.h"
#include "contract/document_browse.h"
#include "platform/url_redaction.h"
#include "platform/xslt.h"

namespace quillan::plugins::websocket {

namespace {

// A message or transform result that is not a whole XML document.
class EXMLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A style sheet that cannot be read, or a transform that fails.
class EXSLTError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The type name of an exception without its namespaces, as log lines prefix it.
std::string ClassName(const std::exception& E) {
  const char* mangled = typeid(E).name();
  int status = 0;
  // The demangled name is allocated with malloc, hence the free below, which also accepts null. If
  // demangling fails, the raw name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  // For example, std::runtime_error becomes runtime_error.
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// A document whose root element was closed: text cut short leaves elements open.
bool IsComplete(const TXMLUnicode& Document) { return Document.Root() != nullptr && Document.Eof(); }

std::unique_ptr<TXMLUnicode> NewDocument() {
  auto document = std::make_unique<TXMLUnicode>();
  // Set before any text is loaded, because text frames are UTF-8 whatever an XML declaration
  // inside them says.
  document->SetForcedEncoding(platform::TTextEncoding::teUTF8);
  return document;
}

// Parses XML text into a new document; EXMLError when it is not one whole document.
std::unique_ptr<TXMLUnicode> ParseXML(std::string_view Text) {
  auto document = NewDocument();
  document->LoadFromString(Text);
  // Loading alone does not prove the text whole: a message cut off before its root is closed is
  // refused here, as is an empty one with no root.
  if (!IsComplete(*document)) throw EXMLError("The text is not a complete XML document.");
  return document;
}

bool ReadFile(const std::string& Path, std::string& Bytes) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal; only a real read error counts as failure.
  return !in.bad();
}

std::string AttributeOf(const foundation::TXMLElement* Element, std::string_view Name) {
  // A missing attribute and an empty one both give an empty string.
  const auto* attribute = Element->Attributes().Find(Name);
  return attribute == nullptr ? std::string() : attribute->Value();
}

}  // namespace

contract::TWebSocketClientOptions TWebSocketSource::DefaultClientOptions() {
  contract::TWebSocketClientOptions options;
  options.ThreadName = "WebSocketQuill";
  return options;
}

TWebSocketSource::TWebSocketSource(TWebSocketDialogRunner DialogRunner, contract::TWebSocketClientOptions ClientOptions)
    : TSettingsSource(kWebSocketSourceName), FWSClient(std::move(ClientOptions)) {
  SetDialogRunner(std::move(DialogRunner));
  // The state changes before the line that tells of it, so whoever reads the line finds it.
  FWSClient.OnConnected = [this] {
    FConnected.store(true);
    FLink.Log(false, "Connected.");
  };
  FWSClient.OnDisconnected = [this] {
    FConnected.store(false);
    FLink.Log(false, "Disconnected.");
  };
  FWSClient.OnError = [this](const std::string& Text) { FLink.Log(true, Text); };
  FWSClient.OnText = [this](std::string&& Text) {
    // ProcessMessage only views the text, so it is still intact for the log line after it.
    ProcessMessage(Text);
    // FActive is read without a lock: InitComm replaces it after DeInitComm has stopped the
    // client, so no message is being handled then.
    if (FActive.Logging) FLink.Log(false, contract::EscapeControlCharacters(Text));
  };
}

TWebSocketSource::~TWebSocketSource() {
  // The callbacks capture this, so the client has to stop before the members they use are
  // destroyed.
  std::lock_guard comm(FCommLock);
  DeInitComm();
}

// ---- wrapper -------------------------------------------------------------------------

void TWebSocketSource::UnlinkWrapper() {
  // The client's thread calls the wrapper: it ends first, and starts no more.
  std::lock_guard comm(FCommLock);
  FWSClient.Stop();
  FConnected.store(false);
  {
    // Set while FCommLock is still held, so a settings load that was waiting for that lock finds
    // the flag in InitComm and does not start the client again.
    std::lock_guard lock(FLock);
    FUnlinked = true;
  }
  FLink.Unlink();
}

// ---- simple operations ---------------------------------------------------------------

std::int32_t TWebSocketSource::GetRepresentMode() { return contract::rmTree; }

bool TWebSocketSource::GetBrowseData(TXMLUnicode*, std::string_view, IXML* xml) {
  std::lock_guard lock(FLock);
  // There is nothing to browse before the first good message or after Clear Data.
  if (!FXML || FXML->Root() == nullptr) return false;
  contract::WriteBrowseElement(FXML->Root(), xml, false);
  return true;
}

void TWebSocketSource::SaveToXML(IXML* xml) { SaveConfig(Settings(), xml); }

// ---- connection ----------------------------------------------------------------------

void TWebSocketSource::InitComm() {
  // The caller holds FCommLock and has stopped the client. The settings are copied so that logging
  // and starting run without FLock.
  TQNConfig config;
  {
    std::lock_guard lock(FLock);
    if (FUnlinked) return;
    config = FSettings;
  }
  FActive = config;
  if (config.HostURL.empty()) return;  // nothing to connect to: "Host not defined."
  // The log gets the URL with its query values hidden, while the client below gets it in full.
  FLink.Log(false, "Connecting to host. URL: " + platform::RedactURL(config.HostURL, {}, platform::TQueryRedaction::qrEveryValue));
  try {
    FWSClient.Start(config.HostURL, config.EnableTLS);
  } catch (const std::exception& e) {
    // A failed start is only logged; the settings stay loaded.
    FLink.Log(true, ClassName(e) + "Error activating the websocket client. " + e.what());
  }
}

void TWebSocketSource::DeInitComm() {
  // Returning early keeps the log quiet when nothing was started, as on the first load.
  if (!FWSClient.Running()) return;
  FLink.Log(false, "Disconnecting...");
  FWSClient.Stop();
  FConnected.store(false);
}

void TWebSocketSource::LoadFromXML(IXML* xml) {
  std::lock_guard comm(FCommLock);
  // The old connection ends before the settings change. The document is left alone, so lookups
  // still answer from the last message until a new one arrives.
  DeInitComm();
  {
    std::lock_guard lock(FLock);
    LoadConfig(FSettings, xml);
  }
  InitComm();
}

std::string TWebSocketSource::GetConfigDescription() {
  std::string url;
  {
    // Held just for the copy. FCommLock is not taken at all, so asking for the description does
    // not wait for a connection being stopped.
    std::lock_guard lock(FLock);
    url = FSettings.HostURL;
  }
  if (url.empty()) return "Host not defined.";
  url = platform::RedactURL(url, {}, platform::TQueryRedaction::qrEveryValue);
  if (FConnected.load()) return "Connected to host: " + url;
  // Another attempt only when none runs or waits; the caller never waits for it.
  FWSClient.RequestAttempt();
  return "Not connect to host: " + url;
}

bool TWebSocketSource::Configure() {
  TWebSocketDialogRunner runner;
  TQNConfig copy;
  // The dialog works on a copy with no lock held, so messages and lookups go on while it is open,
  // and Cancel leaves the running connection untouched.
  TakeDialog(runner, copy);
  if (!runner) return false;
  // Reset first, so that only a press in this showing of the dialog clears the data.
  copy.ClearData = false;
  if (!runner(copy)) return false;
  std::lock_guard comm(FCommLock);
  DeInitComm();
  std::unique_ptr<TXMLUnicode> cleared;
  {
    std::lock_guard lock(FLock);
    FSettings.Assign(copy);
    FSettings.ClearData = false;
    // Only the pointer moves under FLock; the tree itself is freed below, outside it. The client
    // is already stopped, so no message can refill FXML in between, and lookups fail until the
    // next one arrives.
    if (copy.ClearData) cleared = std::move(FXML);
  }
  if (copy.ClearData) {
    cleared.reset();
    FLink.Log(false, "Table data cleared.");
  }
  InitComm();
  return true;
}

// ---- messages ------------------------------------------------------------------------

std::unique_ptr<TXMLUnicode> TWebSocketSource::TransformMessage(std::string_view XMLText, const std::string& XSLTFile) {
  try {
    // Parsed only as a check, and the result is dropped: the transform works on the text. This way
    // a broken message is reported as bad data before the style sheet is touched.
    ParseXML(XMLText);
  } catch (const std::exception& e) {
    FLink.Log(true, ClassName(e) + "Error loading XML Data. " + e.what());
    return nullptr;
  }
  std::string result;
  try {
    std::string style, error;
    if (!ReadFile(XSLTFile, style)) throw EXSLTError("Cannot read the file " + XSLTFile);
    if (!platform::TransformXMLText(XMLText, "", style, XSLTFile, result, error, true)) {
      // Which of the two failed: the style sheet against a trivial document tells.
      std::string probe, probeError;
      // A sheet with a syntax error fails on the probe too and is reported as an XSL error; one
      // that handles the probe points to the message as the cause.
      if (platform::TransformXMLText("<probe/>", "", style, XSLTFile, probe, probeError, true)) {
        FLink.Log(true, ClassName(EXSLTError(error)) + "Error loading XML Data. " + error);
        return nullptr;
      }
      // Thrown to reach the catch below, which logs it in the same way as an unreadable file.
      throw EXSLTError(error);
    }
  } catch (const std::exception& e) {
    FLink.Log(true, ClassName(e) + "Error loading XSL document." + e.what());
    return nullptr;
  }
  try {
    // A transform can succeed and still produce plain text, so its output must also pass as a
    // whole document.
    return ParseXML(result);
  } catch (const std::exception& e) {
    FLink.Log(true, ClassName(e) + "Error processing XML Data. " + e.what());
    return nullptr;
  }
}

// Returns null once a failure has been logged. The root made here is used for simple text and
// transformed XML; plain XML and JSON return documents of their own.
std::unique_ptr<TXMLUnicode> TWebSocketSource::BuildDocument(std::string_view Data) {
  auto document = NewDocument();
  document->CreateElement("root");
  switch (FActive.DataFormat) {
    case dfXML: {
      std::error_code ec;
      // A path that does not exist is passed over and the message is parsed untransformed. A file
      // that exists but cannot be read makes TransformMessage fail. The error code form keeps the
      // check from throwing.
      if (!FActive.XSLTFile.empty() && std::filesystem::exists(FActive.XSLTFile, ec)) {
        auto transformed = TransformMessage(Data, FActive.XSLTFile);
        if (!transformed) return nullptr;
        document->Root()->Merge(transformed->Root(), true);
        return document;
      }
      try {
        return ParseXML(Data);
      } catch (const std::exception& e) {
        FLink.Log(true, ClassName(e) + "Error processing XML Data. " + e.what());
        return nullptr;
      }
    }
    case dfJSON: {
      auto json = NewDocument();
      if (!json->LoadJSONFromBuffer(Data.data(), Data.size())) {
        FLink.Log(true, "Error parsing JSON data. " + json->LastError());
        return nullptr;
      }
      // The bridge builds under an element "root" already: the document is the merged one,
      // but for the text of a message that is a bare value, which merging leaves out.
      if (json->Root() != nullptr) json->Root()->Text().SetValue("");
      return json;
    }
    default:
      // Simple text becomes one attribute: after the message 42, an empty column with row "data"
      // yields 42. Format numbers outside the known ones, such as -1, also end up here.
      document->AddAttrib("data", Data);
      return document;
  }
}

void TWebSocketSource::ProcessMessage(std::string_view Data) {
  // Messages handed over before OnConnected or after OnDisconnected are dropped.
  if (!FConnected.load()) return;
  try {
    // Parsing and transforming run outside FLock, so a large message does not hold up lookups. On
    // null the previous document stays in place.
    std::unique_ptr<TXMLUnicode> document = BuildDocument(Data);
    if (!document) return;
    {
      std::lock_guard lock(FLock);
      FXML.swap(document);
    }
    try {
      document.reset();  // the replaced one, freed outside the lock
    } catch (...) {
    }
    // Sent after the swap and without FLock, so a receiver that looks up values at once finds the
    // new document and does not block.
    FLink.DataChanged("");
  } catch (const std::exception& e) {
    FLink.Log(true, ClassName(e) + " : " + e.what());
  }
}

// ---- lookups -------------------------------------------------------------------------

bool TWebSocketSource::FindValue(const std::string& Column, const std::string& Row) {
  if (!FXML || FXML->Root() == nullptr) return false;
  try {
    const foundation::TXMLElement* element =
        Column.empty() ? FXML->Root() : FXML->SetPathIndexed(Column, FSettings.WrapIndices);
    if (element == nullptr) return false;
    // An empty row asks for the element's text, any other row for the attribute of that name.
    if (Row.empty()) {
      FData = element->Text().AsString("");
    } else {
      const auto* attribute = element->Attributes().Find(Row);
      if (attribute == nullptr) return false;
      FData = attribute->AsString("");
    }
    return true;
  } catch (const std::exception& e) {
    FLink.Log(true, std::string("SetPosition Exception: ") + e.what());
    return false;
  }
}

bool TWebSocketSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  try {
    std::lock_guard lock(FLock);
    std::string row, column;
    contract::ParseFieldRequest(Request, &row, &column, nullptr);
    if (!FindValue(std::string(contract::StripAngleBrackets(column)), std::string(contract::StripAngleBrackets(row)))) return false;
    // Copied while FLock is still held, because the next lookup overwrites FData.
    Data = FData;
    return true;
  } catch (...) {
    FLink.Log(true, "Exception in GetDataFromXML");
    return false;
  }
}

bool TWebSocketSource::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  if (Request == nullptr || Request->Current() == nullptr) return false;
  // Held for the whole loop, so all cells are answered from the same document even if a message
  // arrives meanwhile.
  std::lock_guard lock(FLock);
  const foundation::TXMLElement* request = Request->Current();
  bool result = false;
  std::size_t index = 0;
  for (int i = 0; i < request->Count(); ++i) {
    const foundation::TXMLElement* cell = request->GetElement(i);
    if (cell == nullptr || cell->Name() != "mr") continue;
    // Parameters and N come from the request element, where the cursor stands.
    const std::string row(contract::StripAngleBrackets(contract::ResolveRequestKey(AttributeOf(cell, "r"), Request)));
    const std::string column(
        contract::StripAngleBrackets(contract::ResolveRequestKey(AttributeOf(cell, "c"), Request)));
    result = FindValue(column, row);
    // The index counts mr elements, not hits: if the second of three is not found, slots 0 and 2
    // are filled and slot 1 keeps its content. Cells beyond the size of Data are looked up but not
    // stored.
    if (result && index < Data.size()) Data[index] = FData;
    ++index;
  }
  // This is the outcome of the last mr cell, or false when there was none.
  return result;
}

// ---- factory -------------------------------------------------------------------------

TWebSocketSourceFactory::TWebSocketSourceFactory(TWebSocketDialogRunner DialogRunner)
    : TClearingSourceFactory(contract::MakeQuillanUID("WSQN"), kWebSocketSourceName,
                             "Provides access to data over WebSocket.",
                             [DialogRunner = std::move(DialogRunner)]() -> IQuillan* {
                               // The runner is copied, not moved, so the factory can create any
                               // number of sources from it.
                               return new TWebSocketSource(DialogRunner);
                             }) {}

}  // namespace quillan::plugins::websocket
