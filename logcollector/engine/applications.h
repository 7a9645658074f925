#pragma once

// The maker's applications found on this computer, whose folders the collector packs.

#include <string>
#include <vector>

#include "platform/export.h"

namespace quillan::logcollector {

struct QUILLAN_API TvoApplication {
  std::string FName;
  std::string FVersion;
  std::string FFolder;
};

class QUILLAN_API TApplications {
 public:
  // Every installed program whose manifest names its folder ("AppPath") and whose
  // publisher contains "Kalvoro", then the common folder of the maker's data.
  void ScanForApps();
  void Add(TvoApplication App) { FItems.push_back(std::move(App)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TvoApplication& GetItem(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }

 private:
  std::vector<TvoApplication> FItems;
};

// The common folder of the maker's data: the common application-data folder +
// "/Kalvoro/Vorpane/".
QUILLAN_API std::string CommonVorpaneFolder();

}  // namespace quillan::logcollector
