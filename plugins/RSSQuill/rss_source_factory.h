#pragma once

// The factory of the RSS/HTTP source type "RSSF".

#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/RSSQuill/rss_source.h"

namespace quillan::plugins::rss {

class TRSSQuillFactory : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  // DialogRunner: the settings dialog its sources show (none: Configure changes nothing).
  explicit TRSSQuillFactory(TRSSDialogRunner DialogRunner = {}) : FDialogRunner(std::move(DialogRunner)) {}
  std::uint32_t GetUID() override { return contract::MakeQuillanUID("RSSF"); }
  std::string GetName() override { return kRSSSourceName; }
  std::string GetDescription() override { return "Provides access to RSS feeds or HTTP data sources."; }
  bool CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) override {
    try {
      auto* source = new TRSSQuill();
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
  TRSSDialogRunner FDialogRunner;
  std::string FLastError;
};

}  // namespace quillan::plugins::rss
