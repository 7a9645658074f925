/*
 * Serves JSON files by supplying the format-specific parts of the configured file source.
 * InputSettings names the files to follow, and BuildDocument turns one of them into a document or
 * a failure status. JSONRules sets the exception texts and retry behaviour handed to the base
 * class. The factory creates these sources under the UID made from "JSON".
 */
#include "plugins/JSONQuill/json_source.h"

#include "plugins/FileSourceKit/file_reading.h"
#include "plugins/FileSourceKit/file_source_config.h"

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
  // The five delays add up to 1550 ms.
  rules.RetryDelaysMs = {50, 100, 200, 400, 800};
  rules.StopRetryWhenMissing = true;
  rules.MultiAlwaysTrue = true;
  return rules;
}

}  // namespace

TJSONSource::TJSONSource() : TConfiguredFileSource(kJSONSourceName, JSONRules()) {}

// Input stops while the object is still a TJSONSource; once this destructor has finished, virtual
// calls no longer reach its BuildDocument and InputSettings.
TJSONSource::~TJSONSource() { StopInput(); }

TInputSettings TJSONSource::InputSettings() const {
  TInputSettings s = CommonInputSettings(FConfig);
  s.MainFile = FConfig.FileName;
  for (const auto& p : FConfig.TablePresets.Items()) s.Presets.push_back({p->Name, p->FilePath, ""});
  return s;
}

std::string TJSONSource::GetConfigDescription() {
  // Works on one copy, so the mode and the file name come from the same settings.
  const TQNConfig config = Config();
  if (config.UseTables) return "Monitoring multiple files.";
  return config.FileName.empty() ? "<unknown>" : config.FileName;
}

// Reads, decodes and parses one file. Failures come back as a status, exceptions included, and the
// log wording depends on whether the file is the polled single one, a watched one or a preset.
TBuildResult TJSONSource::BuildDocument(const TFilePreset& File, TReadPurpose Purpose, bool SingleFile) {
  TBuildResult result;
  bool logging;
  std::uint8_t encoding;
  {
    // The lock covers just the copying of two fields, so it is not held during the file read and
    // the parse.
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
    // An empty path counts as missing without a read being tried.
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
      std::string text;
      auto document = DocumentForFileText(bytes, FileEncodingOf(encoding), text);
      // A parse that succeeds but leaves no root element is treated as a failed load.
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
    // Drops whatever was filled in before the exception, so no partial result is returned.
    result = TBuildResult{};
  }
  if (polledSingle && logging)
    AddLog(false, result.Status == TBuildStatus::bsLoaded ? "Reading file completed." : "Error reading file.");
  return result;
}

// ---- factory -------------------------------------------------------------------------

TJSONSourceFactory::TJSONSourceFactory(contract::ui::TSetupDialogRunner DialogRunner)
    : TFileSourceFactory(contract::MakeQuillanUID("JSON"), kJSONSourceName, "Provides access to JSON data files.", std::move(DialogRunner)) {}

TFileSource* TJSONSourceFactory::NewSource() { return new TJSONSource(); }

}  // namespace quillan::plugins::json
