/*
 * Supplies the XML-specific parts of a configured file source: retry rules, the files to watch, a
 * description, and the step from file bytes to document. BuildDocument copies the settings it
 * needs, reads the whole file, then runs the style sheet or hands the bytes to ParseDocument. Both
 * paths end in the same completeness check, and a document accompanies the status bsLoaded only.
 */
#include "plugins/XMLQuill/xml_source.h"

#include "platform/xslt.h"
#include "plugins/FileSourceKit/file_reading.h"
#include "plugins/FileSourceKit/file_source_config.h"

namespace quillan::plugins::xml {

using namespace filesource;

namespace {

TFileSourceRules XMLRules() {
  TFileSourceRules rules;
  rules.SetPositionException = "SetPosition Exception: ";
  rules.GetDataException = "Exception in GetDataFromXML";
  rules.ChangedException = "Exception in Changed";
  // Nine attempts after sleeps of 50, 150, ... 850 ms.
  for (int delay = 50; delay <= 900; delay += 100) rules.RetryDelaysMs.push_back(delay);
  rules.MultiResolvesTable = true;
  return rules;
}

// A document whose root element was closed: a file cut short while it was written leaves
// elements open, and such a document is not served.
bool IsComplete(const foundation::TXMLUnicode& Document) { return Document.Root() != nullptr && Document.Eof(); }

}  // namespace

TXMLSource::TXMLSource() : TConfiguredFileSource(kXMLSourceName, XMLRules()) {}

// Input stops in this body because, once it ends, virtual calls no longer reach this class's
// InputSettings and BuildDocument.
TXMLSource::~TXMLSource() { StopInput(); }

// Takes no lock itself, so FConfig must not change during the call. The main file and the presets
// are both passed on, whatever UseTables says.
TInputSettings TXMLSource::InputSettings() const {
  TInputSettings s = CommonInputSettings(FConfig);
  s.MainFile = FConfig.XMLFileName;
  s.MainStyle = FConfig.XSLTFileName;
  for (const auto& p : FConfig.TablePresets.Items()) s.Presets.push_back({p->TableName, p->XMLFilePath, p->XSLTFilePath});
  return s;
}

// Works on one copy of the settings, so test and text agree. File "a.xml" with style "b.xsl" gives
// "a.xml (xslt: b.xsl)"; table mode hides both names.
std::string TXMLSource::GetConfigDescription() {
  const TQNConfig config = Config();
  if (config.UseTables) return "Monitoring multiple files.";
  if (config.XMLFileName.empty()) return "<unknown>";
  if (config.XSLTFileName.empty()) return config.XMLFileName;
  return config.XMLFileName + " (xslt: " + config.XSLTFileName + ")";
}

std::unique_ptr<foundation::TXMLUnicode> TXMLSource::ParseDocument(const std::string& Bytes,
                                                                   const std::string& FileName,
                                                                   std::uint8_t Encoding) {
  std::string text;
  auto document = DocumentForFileText(Bytes, FileEncodingOf(Encoding), text);
  if (!document->LoadFromBuffer(text.data(), text.size()) || !IsComplete(*document)) {
    AddLog(true, "Error parsing XML file: " + FileName);
    return nullptr;
  }
  return document;
}

// A result returned without setting a status keeps the default one: empty path, failed or unstable
// read, parse error, failed table transform.
TBuildResult TXMLSource::BuildDocument(const TFilePreset& File, TReadPurpose, bool SingleFile) {
  TBuildResult result;
  bool logging, ignoreEmpty;
  std::uint8_t encoding;
  {
    // Held only for the copy, so file reading, transforming and logging run without this lock.
    std::lock_guard lock(Lock());
    logging = FConfig.Logging;
    ignoreEmpty = FConfig.IgnoreEmpty;
    encoding = FConfig.Encoding;
  }
  const std::string& path = File.FilePath;
  if (path.empty()) return result;
  try {
    if (logging) AddLog(false, "Loading data from file: " + path);
    std::string bytes, error;
    switch (ReadWholeFile(path, bytes, error)) {
      case TFileReadStatus::frsRead:
        break;
      case TFileReadStatus::frsMissing:
        AddLog(true, "XML file not found for reading: " + path);
        result.Status = TBuildStatus::bsMissing;
        return result;
      case TFileReadStatus::frsOpenFailed:
        AddLog(true, "Error opening XML file for reading: " + path + " (" + error + ")");
        return result;
      case TFileReadStatus::frsUnstable:
        AddLog(true, "XML file kept changing while it was read: " + path);
        return result;
    }
    // With IgnoreEmpty off, zero bytes go on to the transform or the parser like other content.
    if (ignoreEmpty && bytes.empty()) {
      AddLog(false, "Ignoring empty file: " + path);
      result.Status = TBuildStatus::bsIgnored;
      return result;
    }
    // A style path that names no existing file counts as no style, in table mode too, and is not
    // logged.
    if (!File.StylePath.empty() && FileExists(File.StylePath)) {
      std::string transformed;
      // Takes the bytes as read: the encoding setting matters only to ParseDocument.
      if (platform::TransformXMLWithFile(bytes, path, File.StylePath, transformed, error, true)) {
        auto document = std::make_unique<foundation::TXMLUnicode>();
        if (document->LoadFromBuffer(transformed.data(), transformed.size()) && IsComplete(*document)) {
          result.Status = TBuildStatus::bsLoaded;
          result.Document = std::move(document);
          return result;
        }
        // The transform itself succeeded here, so the shared log line below needs its own reason.
        error = "the result is not an XML document";
      }
      AddLog(true, "Error transforming XML file: " + path + " (xslt: " + File.StylePath + ") " + error);
      // The single file falls back to its untransformed text; a table keeps what it has.
      if (!SingleFile) return result;
    }
    result.Document = ParseDocument(bytes, path, encoding);
    if (result.Document) result.Status = TBuildStatus::bsLoaded;
  } catch (const std::exception&) {
    AddLog(true, "Exception while loading XML file: " + path);
    // Drops whatever was filled in before the exception, so no partial result gets out.
    result = TBuildResult{};
  }
  return result;
}

// ---- factory -------------------------------------------------------------------------

TXMLSourceFactory::TXMLSourceFactory(contract::ui::TSetupDialogRunner DialogRunner)
    : TFileSourceFactory(contract::MakeQuillanUID("XMLP"), kXMLSourceName, "Provides access to XML data files.", std::move(DialogRunner)) {}

TFileSource* TXMLSourceFactory::NewSource() { return new TXMLSource(); }

}  // namespace quillan::plugins::xml
