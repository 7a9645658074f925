/*
 * Returns the build's version macros in member order; PATCH lands in Release.
 */
#include "platform/version.h"

#include "platform/version_info.h"

namespace quillan::platform {

TVersionNumbers ProgramVersion() {
  return {QUILLAN_VERSION_MAJOR, QUILLAN_VERSION_MINOR, QUILLAN_VERSION_PATCH, QUILLAN_VERSION_BUILD};
}

}  // namespace quillan::platform
