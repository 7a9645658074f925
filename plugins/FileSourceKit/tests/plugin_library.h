#pragma once

// Loads a built plug-in library the way the host does and hands out its factory.

#include <dlfcn.h>

#include <string>

#include "contract/quillan_interfaces.h"

namespace quillan::plugins::testing {

// The factory of bin/quillans/<Name>.qpl, holding the one reference the export gives;
// null (with Error) when the library or its export is missing. The library stays loaded.
inline contract::TInterfacePtr<contract::IQuillanFactory> LoadPluginFactory(const std::string& Name,
                                                                            std::string& Error) {
  const std::string path = std::string(QUILLAN_BIN_DIR) + "/quillans/" + Name + ".qpl";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    Error = dlerror();
    return nullptr;
  }
  auto create = reinterpret_cast<contract::TCreateQuillanFactory>(dlsym(library, contract::kCreateQuillanFactoryName));
  if (create == nullptr) {
    Error = "no CreateQuillanFactory in " + path;
    return nullptr;
  }
  contract::IQuillanFactory* factory = nullptr;
  create(&factory, nullptr);  // headless host: no application window
  return contract::TInterfacePtr<contract::IQuillanFactory>::Adopt(factory);
}

}  // namespace quillan::plugins::testing
