// The plug-in's one export.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/GeniusQuill/genius_source.h"

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(genius::kLiveUID, genius::kLiveName, genius::kLiveDescription, [] {
    return static_cast<quillan::contract::IQuillan*>(new genius::TGeniusSource());
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
