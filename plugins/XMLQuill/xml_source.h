#pragma once

// The XML file source: serves values from local XML files, each optionally run through an
// XSLT style sheet, in single-file or table-preset mode.

#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/FileSourceKit/file_source.h"
#include "plugins/XMLQuill/xml_config.h"

namespace quillan::plugins::xml {

inline constexpr const char* kXMLSourceName = "XML Quillan Source";

class TXMLSource final : public filesource::TFileSource {
 public:
  TXMLSource();
  ~TXMLSource() override;

  bool Configure() override;
  std::string GetConfigDescription() override;
  void SaveToXML(contract::IXML* xml) override;

  // A copy of the settings now in force.
  TQNConfig Config();

 protected:
  filesource::TInputSettings InputSettings() const override;
  void ReadSettings(contract::IXML* xml) override;
  filesource::TBuildResult BuildDocument(const filesource::TFilePreset& File, filesource::TReadPurpose Purpose,
                                         bool SingleFile) override;

 private:
  // The document of XML text read whole from FileName; none (logged) when it does not parse.
  std::unique_ptr<foundation::TXMLUnicode> ParseDocument(const std::string& Bytes, const std::string& FileName,
                                                         std::uint8_t Encoding);

  TQNConfig FConfig;  // under the source's lock
};

class TXMLSourceFactory final : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  // DialogRunner: the setup dialog its sources show (none: Configure does nothing).
  explicit TXMLSourceFactory(contract::ui::TSetupDialogRunner DialogRunner = {});
  std::uint32_t GetUID() override;
  std::string GetName() override;
  std::string GetDescription() override;
  bool CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) override;
  std::string GetLastError() override;
  bool FactoryLock() override;
  bool FactoryUnlock() override;

 private:
  std::string FLastError;
  contract::ui::TSetupDialogRunner FDialogRunner;
};

}  // namespace quillan::plugins::xml
