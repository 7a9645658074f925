#pragma once

// The JSON file source: serves values from local JSON files through the document model's
// JSON bridge, in single-file or table-preset mode.

#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/FileSourceKit/configured_file_source.h"
#include "plugins/FileSourceKit/file_source_factory.h"
#include "plugins/JSONQuill/json_config.h"

namespace quillan::plugins::json {

inline constexpr const char* kJSONSourceName = "JSON Quillan Source";

class TJSONSource final : public filesource::TConfiguredFileSource<TQNConfig> {
 public:
  TJSONSource();
  ~TJSONSource() override;

  std::string GetConfigDescription() override;

 protected:
  filesource::TInputSettings InputSettings() const override;
  filesource::TBuildResult BuildDocument(const filesource::TFilePreset& File, filesource::TReadPurpose Purpose,
                                         bool SingleFile) override;

 private:};

class TJSONSourceFactory final : public filesource::TFileSourceFactory {
 public:
  // DialogRunner: the setup dialog its sources show (none: Configure does nothing).
  explicit TJSONSourceFactory(contract::ui::TSetupDialogRunner DialogRunner = {});

 protected:
  filesource::TFileSource* NewSource() override;
};

}  // namespace quillan::plugins::json
