#pragma once

// The factory of a file source plug-in: hands out new sources, each with the plug-in's
// setup dialog.

#include <cstdint>
#include <string>

#include "contract/quillan_interfaces.h"
#include "contract/ui/setup_settings.h"
#include "platform/export.h"
#include "plugins/FileSourceKit/file_source.h"

namespace quillan::plugins::filesource {

class QUILLAN_API TFileSourceFactory : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  // DialogRunner: the setup dialog its sources show (none: Configure does nothing).
  TFileSourceFactory(std::uint32_t UID, std::string Name, std::string Description,
                     contract::ui::TSetupDialogRunner DialogRunner);
  std::uint32_t GetUID() override;
  std::string GetName() override;
  std::string GetDescription() override;
  bool CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) override;
  std::string GetLastError() override;
  bool FactoryLock() override;
  bool FactoryUnlock() override;

 protected:
  virtual TFileSource* NewSource() = 0;

 private:
  std::uint32_t FUID;
  std::string FName;
  std::string FDescription;
  std::string FLastError;
  contract::ui::TSetupDialogRunner FDialogRunner;
};

}  // namespace quillan::plugins::filesource
