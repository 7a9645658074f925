#pragma once

// A file source that keeps its own settings record TConfig. The record's namespace provides
// what differs between sources: LoadConfig and SaveConfig (stored form), ToSetup and
// FromSetup (the setup dialog's form); the source itself adds InputSettings, BuildDocument
// and GetConfigDescription, and stops input in its own destructor (input threads call its
// BuildDocument, which is gone once a base destructor runs).

#include <mutex>
#include <string>
#include <utility>

#include "plugins/FileSourceKit/file_source.h"

namespace quillan::plugins::filesource {

template <class TConfig>
class TConfiguredFileSource : public TFileSource {
 public:
  using TFileSource::TFileSource;

  // A copy of the settings now in force.
  TConfig Config() {
    std::lock_guard lock(Lock());
    return FConfig;
  }

  void SaveToXML(IXML* xml) override {
    const TConfig config = Config();
    SaveConfig(config, xml);
  }

  // Shows the setup dialog on a copy of the settings and applies it on OK.
  bool Configure() override {
    auto runner = DialogRunner();
    if (!runner) return false;
    return ConfigureInput([&](bool& ClearData, bool& TableNameChanged) {
      TConfig copy = Config();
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

 protected:
  void ReadSettings(IXML* xml) override { LoadConfig(FConfig, xml); }

  TConfig FConfig;  // under the source's lock
};

}  // namespace quillan::plugins::filesource
