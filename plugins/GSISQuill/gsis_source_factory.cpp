// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include <exception>
#include <string>

#include "contract/quillan_interfaces.h"
#include "plugins/GSISQuill/gsis_source.h"
#include "plugins/GSISQuill/ui/gsis_config_dialog.h"

namespace {

using namespace quillan::plugins;

// GetLastError keeps its text: the server may ask for it more than once.
class TGSISQuillFactory final : public quillan::contract::TInterfacedObject<quillan::contract::IQuillanFactory> {
 public:
  std::uint32_t GetUID() override { return gsis::kGSISUID; }
  std::string GetName() override { return gsis::kGSISName; }
  std::string GetDescription() override { return gsis::kGSISDescription; }
  bool CreateQuillan(quillan::contract::TInterfacePtr<quillan::contract::IQuillan>& Quillan) override {
    try {
      auto* source = new gsis::TGSISQuill();
      source->SetDialogRunner(gsis::ui::RunGSISConfigDialog);
      Quillan = quillan::contract::TInterfacePtr<quillan::contract::IQuillan>(source);
      return true;
    } catch (const std::exception& e) {
      FLastError = e.what();
    }
    return false;
  }
  std::string GetLastError() override { return FLastError; }
  bool FactoryLock() override { return true; }
  bool FactoryUnlock() override { return true; }

 private:
  std::string FLastError;
};

quillan::contract::IQuillanFactory* MakeFactory() { return new TGSISQuillFactory(); }

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
