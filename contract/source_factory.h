#pragma once

// The factory of a plug-in whose sources are made with no arguments and show the settings
// dialog the factory hands them: fixed type code and texts, a new source per call.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "contract/quillan_interfaces.h"

namespace quillan::contract {

// TSource: a source class with SetDialogRunner(TDialogRunner).
template <class TSource, class TDialogRunner>
class TDialogSourceFactory : public TInterfacedObject<IQuillanFactory> {
 public:
  // DialogRunner: the settings dialog its sources show (none: Configure changes nothing).
  TDialogSourceFactory(std::uint32_t UID, std::string Name, std::string Description, TDialogRunner DialogRunner)
      : FUID(UID),
        FName(std::move(Name)),
        FDescription(std::move(Description)),
        FDialogRunner(std::move(DialogRunner)) {}

  std::uint32_t GetUID() override { return FUID; }
  std::string GetName() override { return FName; }
  std::string GetDescription() override { return FDescription; }
  bool CreateQuillan(TInterfacePtr<IQuillan>& Quillan) override {
    try {
      auto* source = new TSource();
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
  std::uint32_t FUID;
  std::string FName;
  std::string FDescription;
  TDialogRunner FDialogRunner;
  std::string FLastError;
};

}  // namespace quillan::contract
