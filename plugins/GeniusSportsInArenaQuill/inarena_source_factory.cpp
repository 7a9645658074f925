// The plug-in's one export.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/GeniusSportsInArenaQuill/inarena_source.h"

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(genius::kInArenaUID, genius::kInArenaName, genius::kInArenaDescription, [] {
    return static_cast<quillan::contract::IQuillan*>(new genius::TGeniusSportsInArenaSource());
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
