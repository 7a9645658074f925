#pragma once

// The factory of a device plug-in: fixed type code and texts, a new source per call.

#include <cstdint>
#include <functional>
#include <string>

#include "contract/quillan_interfaces.h"

namespace quillan::plugins::device {

class TDeviceSourceFactory : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  using TMakeSource = std::function<contract::IQuillan*()>;
  TDeviceSourceFactory(std::uint32_t UID, std::string Name, std::string Description, TMakeSource Make)
      : FUID(UID), FName(std::move(Name)), FDescription(std::move(Description)), FMake(std::move(Make)) {}

  std::uint32_t GetUID() override { return FUID; }
  std::string GetName() override { return FName; }
  std::string GetDescription() override { return FDescription; }
  bool CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) override {
    try {
      Quillan = contract::TInterfacePtr<contract::IQuillan>(FMake());
      return Quillan != nullptr;
    } catch (const std::exception& e) {
      FLastError = e.what();
    } catch (...) {
      FLastError = "Cannot create a source";
    }
    return false;
  }
  std::string GetLastError() override { return std::exchange(FLastError, std::string()); }
  bool FactoryLock() override { return true; }
  bool FactoryUnlock() override { return true; }

 private:
  std::uint32_t FUID;
  std::string FName;
  std::string FDescription;
  TMakeSource FMake;
  std::string FLastError;
};

}  // namespace quillan::plugins::device
