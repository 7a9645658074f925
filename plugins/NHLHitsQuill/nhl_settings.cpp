/*
 * Stores a source's settings as XML, reads them back, and turns the stored folder text into a
 * folder on this machine. Reading hands each field's present value over as the default, so a
 * missing key leaves that value standing.
 */
#include "plugins/NHLHitsQuill/nhl_settings.h"

#include <cctype>

#include "contract/source_storage.h"

namespace quillan::plugins::nhl {

void WriteConfig(contract::IXML* xml, const TNHLHITSConfig& c) {
  device::WriteComModeTransport(xml, c.Mode, c.Serial, c.NetPort);
  xml->WriteElement("datafolder", c.DataFolder);
  xml->WriteElementBool("recordgame", c.RecordGame);
  xml->WriteElementInt("hourstoreset", c.HoursToReset);
}

TNHLHITSConfig ReadConfig(contract::IXML* xml) {
  TNHLHITSConfig c;
  c.Mode = sgmTCP;            // when the key is missing
  c.Serial.FlowControl = 0;  // hardware when the key is missing
  device::ReadComModeTransport(xml, c.Mode, c.Serial, c.NetPort);
  c.DataFolder = xml->TextByName("datafolder")->AsString(c.DataFolder);
  c.RecordGame = xml->TextByName("recordgame")->AsBool(c.RecordGame);
  c.HoursToReset = xml->TextByName("hourstoreset")->AsInteger(c.HoursToReset);
  return c;
}

std::string ResolveDataFolder(const std::string& Stored, const std::string& DataRoot) {
  std::string path = Stored;
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  bool absolute = !path.empty() && path[0] == '/';
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':') {
    // "C:/x" becomes "/x"; its leading slash then yields only an empty segment, which is skipped.
    path.erase(0, 2);  // a drive letter names a folder inside the data folder
    absolute = false;
  }
  std::string result = absolute ? "/" : DataRoot;
  if (!result.empty() && result.back() != '/') result += '/';
  std::size_t at = 0;
  // The bound includes path.size() and at then steps past it: "a/b" gives "a" at 0, "b" at 2, and
  // ends with at = 4.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string segment = path.substr(at, end - at);
    // The path is refused whole, not shortened: "a/../b" gives an empty result, which callers test
    // for.
    if (segment == "..") return {};
    if (!segment.empty() && segment != ".") result += segment + "/";
    at = end + 1;
  }
  return result;
}

std::string ServerDataRoot() { return contract::SourceDataFolder(); }

}  // namespace quillan::plugins::nhl
