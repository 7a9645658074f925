#include "plugins/JSONQuill/json_source.h"

#include "plugins/FileSourceKit/file_reading.h"

namespace quillan::plugins::json {

using namespace filesource;

namespace {

TFileSourceRules JSONRules() {
  TFileSourceRules rules;
  rules.SetPositionException = "Exception in SetPosition. ";
  rules.GetDataException = "Exception in GetDataFromXML. ";
  rules.GetDataExceptionMessage = true;
  rules.ChangedException = "Exception in Changed. TableName: ";
  rules.ChangedExceptionTable = true;
  rules.RetryDelaysMs = {50, 100, 200, 400, 800};
  rules.StopRetryWhenMissing = true;
  rules.MultiAlwaysTrue = true;
  return rules;
}

}  // namespace

TJSONSource::TJSONSource() : TFileSource(kJSONSourceName, JSONRules()) {}

TJSONSource::~TJSONSource() { StopInput(); }

TQNConfig TJSONSource::Config() {
  std::lock_guard lock(Lock());
  return FConfig;
}

TInputSettings TJSONSource::InputSettings() const {
  TInputSettings s;
  s.UseTables = FConfig.UseTables;
  s.Polled = FConfig.Polled;
  s.PollingTime = FConfig.PollingTime;
  s.WrapIndices = FConfig.WrapIndices;
  s.MainFile = FConfig.FileName;
  for (const auto& p : FConfig.TablePresets.Items()) s.Presets.push_back({p->Name, p->FilePath, ""});
  return s;
}

void TJSONSource::ReadSettings(contract::IXML* xml) { LoadConfig(FConfig, xml); }

void TJSONSource::SaveToXML(contract::IXML* xml) {
  const TQNConfig config = Config();
  SaveConfig(config, xml);
}

std::string TJSONSource::GetConfigDescription() {
  const TQNConfig config = Config();
  if (config.UseTables) return "Monitoring multiple files.";
  return config.FileName.empty() ? "<unknown>" : config.FileName;
}

bool TJSONSource::Configure() {
  auto runner = DialogRunner();
  if (!runner) return false;
  return ConfigureInput([&](bool& ClearData, bool& TableNameChanged) {
    TQNConfig copy = Config();
    contract::ui::TSetupSettings settings = ToSetup(copy);
    settings.ClearData = false;
    settings.TableNameChanged = false;
    if (!runner(settings)) return false;
    FromSetup(settings, copy);
    ClearData = copy.ClearData;
    TableNameChanged = copy.TableNameChanged;
    std::lock_guard lock(Lock());
    FConfig = copy;
    return true;
  });
}

TBuildResult TJSONSource::BuildDocument(const TFilePreset& File, TReadPurpose Purpose, bool SingleFile) {
  TBuildResult result;
  bool logging;
  std::uint8_t encoding;
  {
    std::lock_guard lock(Lock());
    logging = FConfig.Logging;
    encoding = FConfig.Encoding;
  }
  const std::string& path = File.FilePath;
  // The polled single file reports its reads when logging is on.
  const bool polledSingle = SingleFile && Purpose == TReadPurpose::rpPoll;
  if (polledSingle && logging) AddLog(false, "Reading File: " + path);
  try {
    std::string bytes, error;
    const TFileReadStatus status = path.empty() ? TFileReadStatus::frsMissing : ReadWholeFile(path, bytes, error);
    if (status != TFileReadStatus::frsRead) {
      if (status == TFileReadStatus::frsMissing) {
        result.Status = TBuildStatus::bsMissing;
        if (SingleFile && Purpose == TReadPurpose::rpWatch) AddLog(true, path + " does not exist.");
        if (polledSingle) AddLog(true, "Unable to open file " + path + ": file not found");
      } else if (polledSingle) {
        AddLog(true, "Unable to open file " + path + ": " + error);
      }
    } else {
      bool decoded = false;
      const std::string text = DecodeFileText(bytes, FileEncodingOf(encoding), decoded);
      auto document = std::make_unique<foundation::TXMLUnicode>();
      document->SetForcedEncoding(decoded ? platform::TTextEncoding::teUTF8 : platform::TTextEncoding::teNone);
      if (document->LoadJSONFromBuffer(text.data(), text.size()) && document->Root() != nullptr) {
        result.Status = TBuildStatus::bsLoaded;
        result.Document = std::move(document);
      } else if (polledSingle) {
        AddLog(true, "Error loading JSON file stream. File: " + path + " " + document->LastError());
      } else {
        AddLog(true, "Unable to load JSON File: " + path);
      }
    }
  } catch (const std::exception& e) {
    AddLog(true, "Error reading file: " + path + " " + e.what());
    result = TBuildResult{};
  }
  if (polledSingle && logging)
    AddLog(false, result.Status == TBuildStatus::bsLoaded ? "Reading file completed." : "Error reading file.");
  return result;
}

// ---- factory -------------------------------------------------------------------------

std::uint32_t TJSONSourceFactory::GetUID() { return contract::MakeQuillanUID("JSON"); }
std::string TJSONSourceFactory::GetName() { return kJSONSourceName; }
std::string TJSONSourceFactory::GetDescription() { return "Provides access to JSON data files."; }

TJSONSourceFactory::TJSONSourceFactory(contract::ui::TSetupDialogRunner DialogRunner) : FDialogRunner(std::move(DialogRunner)) {}

bool TJSONSourceFactory::CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) {
  auto* source = new TJSONSource();
  source->SetDialogRunner(FDialogRunner);
  Quillan = source;
  return true;
}

std::string TJSONSourceFactory::GetLastError() { return std::exchange(FLastError, std::string()); }
bool TJSONSourceFactory::FactoryLock() { return true; }
bool TJSONSourceFactory::FactoryUnlock() { return true; }

}  // namespace quillan::plugins::json
