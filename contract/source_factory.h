#pragma once

// The factory of a plug-in's source type: fixed type code and texts, a new source per call
// from the plug-in's make function. GetLastError keeps its text (the server may ask for it
// more than once) unless a plug-in's factory clears it on reading.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "contract/quillan_interfaces.h"

namespace quillan::contract {

class TSourceFactory : public TInterfacedObject<IQuillanFactory> {
 public:
  using TMakeSource = std::function<IQuillan*()>;
  TSourceFactory(std::uint32_t UID, std::string Name, std::string Description, TMakeSource Make)
      : FUID(UID), FName(std::move(Name)), FDescription(std::move(Description)), FMake(std::move(Make)) {}

  std::uint32_t GetUID() override { return FUID; }
  std::string GetName() override { return FName; }
  std::string GetDescription() override { return FDescription; }
  bool CreateQuillan(TInterfacePtr<IQuillan>& Quillan) override {
    try {
      Quillan = TInterfacePtr<IQuillan>(FMake());
      return Quillan != nullptr;
    } catch (const std::exception& e) {
      FLastError = e.what();
    } catch (...) {
      FLastError = "Cannot create a source";
    }
    return false;
  }
  std::string GetLastError() override { return FLastError; }
  bool FactoryLock() override { return true; }
  bool FactoryUnlock() override { return true; }

 protected:
  std::string FLastError;

 private:
  std::uint32_t FUID;
  std::string FName;
  std::string FDescription;
  TMakeSource FMake;
};

// A factory whose last error is cleared once read.
class TClearingSourceFactory : public TSourceFactory {
 public:
  using TSourceFactory::TSourceFactory;
  std::string GetLastError() override { return std::exchange(FLastError, std::string()); }
};

// The make function of sources of TSource (made with no arguments) that show
// DialogRunner's settings dialog (none: Configure changes nothing).
template <class TSource, class TDialogRunner>
TSourceFactory::TMakeSource MakeSourceWithDialog(TDialogRunner DialogRunner) {
  return [DialogRunner = std::move(DialogRunner)]() -> IQuillan* {
    auto* source = new TSource();
    source->SetDialogRunner(DialogRunner);
    return source;
  };
}

}  // namespace quillan::contract
