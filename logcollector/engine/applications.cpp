#include "logcollector/engine/applications.h"

#include "platform/installed_apps.h"
#include "platform/paths.h"

namespace quillan::logcollector {

std::string CommonVorpaneFolder() { return platform::CommonAppDataPath() + "/Kalvoro/Vorpane/"; }

void TApplications::ScanForApps() {
  for (const platform::TInstalledApp& app : platform::ReadInstalledApps()) {
    const auto folder = app.Value("AppPath");
    const auto publisher = app.Value("Publisher");
    if (!folder || !publisher || publisher->find("Kalvoro") == std::string::npos) continue;
    Add({app.Value("DisplayName").value_or(""), app.Value("DisplayVersion").value_or(""), *folder});
  }
  // Crash dumps of the system have no folder of their own here, so no such entry follows.
  Add({"Common Vorpane Folder", "", CommonVorpaneFolder()});
}

}  // namespace quillan::logcollector
