#pragma once

// The JSON file source: serves values from local JSON files through the document model's
// JSON bridge, in single-file or table-preset mode.

#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/FileSourceKit/file_source.h"
#include "plugins/JSONQuill/json_config.h"

namespace quillan::plugins::json {

inline constexpr const char* kJSONSourceName = "JSON Quillan Source";

class TJSONSource final : public filesource::TFileSource {
 public:
  TJSONSource();
  ~TJSONSource() override;

  bool Configure() override;
  std::string GetConfigDescription() override;
  void SaveToXML(contract::IXML* xml) override;

  TQNConfig Config();

 protected:
  filesource::TInputSettings InputSettings() const override;
  void ReadSettings(contract::IXML* xml) override;
  filesource::TBuildResult BuildDocument(const filesource::TFilePreset& File, filesource::TReadPurpose Purpose,
                                         bool SingleFile) override;

 private:
  TQNConfig FConfig;  // under the source's lock
};

class TJSONSourceFactory final : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  // DialogRunner: the setup dialog its sources show (none: Configure does nothing).
  explicit TJSONSourceFactory(contract::ui::TSetupDialogRunner DialogRunner = {});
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

}  // namespace quillan::plugins::json
