#pragma once

// The XML file source: serves values from local XML files, each optionally run through an
// XSLT style sheet, in single-file or table-preset mode.

#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/FileSourceKit/configured_file_source.h"
#include "plugins/FileSourceKit/file_source_factory.h"
#include "plugins/XMLQuill/xml_config.h"

namespace quillan::plugins::xml {

inline constexpr const char* kXMLSourceName = "XML Quillan Source";

class TXMLSource final : public filesource::TConfiguredFileSource<TQNConfig> {
 public:
  TXMLSource();
  ~TXMLSource() override;

  std::string GetConfigDescription() override;

 protected:
  filesource::TInputSettings InputSettings() const override;
  filesource::TBuildResult BuildDocument(const filesource::TFilePreset& File, filesource::TReadPurpose Purpose,
                                         bool SingleFile) override;

 private:
  // The document of XML text read whole from FileName; none (logged) when it does not parse.
  std::unique_ptr<foundation::TXMLUnicode> ParseDocument(const std::string& Bytes, const std::string& FileName,
                                                         std::uint8_t Encoding);
};

class TXMLSourceFactory final : public filesource::TFileSourceFactory {
 public:
  // DialogRunner: the setup dialog its sources show (none: Configure does nothing).
  explicit TXMLSourceFactory(contract::ui::TSetupDialogRunner DialogRunner = {});

 protected:
  filesource::TFileSource* NewSource() override;
};

}  // namespace quillan::plugins::xml
