#pragma once

// The factory of the Stats Perform API source type "STAT".

#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/StatsPerformQuill/statsperform_source.h"

namespace quillan::plugins::statsperform {

class TStatsPerformQuillFactory : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  explicit TStatsPerformQuillFactory(TStatsPerformDialogRunner DialogRunner = {})
      : FDialogRunner(std::move(DialogRunner)) {}
  std::uint32_t GetUID() override { return contract::MakeQuillanUID("STAT"); }
  std::string GetName() override { return kStatsPerformSourceName; }
  std::string GetDescription() override { return "Provides access to Stats Perform data sources."; }
  bool CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) override {
    try {
      auto* source = new TStatsPerformQuill();
      source->SetDialogRunner(FDialogRunner);
      Quillan = source;
      return true;
    } catch (const std::exception& e) {
      FLastError = e.what();
      return false;
    }
  }
  std::string GetLastError() override { return FLastError; }
  bool FactoryLock() override { return true; }
  bool FactoryUnlock() override { return true; }

 private:
  TStatsPerformDialogRunner FDialogRunner;
  std::string FLastError;
};

}  // namespace quillan::plugins::statsperform
