/*
 * Stores the settings of a tote source as XML elements, reads them back with a default for each
 * missing element, and splits comma text into items. The writer and the reader must use the same
 * element names and the same HasFrameChecks, or a stored value is silently replaced by its
 * default. CommaTextItems serves the stored FilterList.
 */
#include "plugins/ToteSourceKit/tote_settings.h"

namespace quillan::plugins::tote {

void WriteToteSettings(contract::IXML* xml, const TToteSettings& s, bool HasFrameChecks) {
  xml->WriteElementInt("GameFeed", s.GameFeed);
  xml->WriteElementBool("TrimText", s.TrimText);
  xml->WriteElementInt("ConnectionType", s.ConnectionType);
  xml->WriteElement("hostname", s.HostName);
  xml->WriteElementInt("UDPPort", s.NetPort);
  device::WriteSerialSettings(xml, s.Serial);
  if (HasFrameChecks) xml->WriteElementBool("IgnoreChksum", s.IgnoreChecksum);
  xml->WriteElementBool("SampleData", s.SampleData);
  if (HasFrameChecks) {
    xml->WriteElement("FilterList", s.FilterList);
    xml->WriteElementBool("IgnoreVersion", s.IgnoreVersion);
  }
  xml->WriteElementInt("LogMode", s.LogMode);
  // Written only when set; the reader takes a missing element as false, so nothing is lost by
  // leaving it out.
  if (HasFrameChecks && s.DebugTest) xml->WriteElementBool("DebugTest", s.DebugTest);
}

TToteSettings ReadToteSettings(contract::IXML* xml, bool HasFrameChecks) {
  TToteSettings s;
  s.GameFeed = xml->TextByName("GameFeed")->AsInteger(0);
  s.TrimText = xml->TextByName("TrimText")->AsBool(true);
  s.ConnectionType = xml->TextByName("ConnectionType")->AsInteger(ctUDP);
  // A missing element loads as "localhost", whereas a newly made TToteSettings has an empty host
  // name.
  s.HostName = xml->TextByName("hostname")->AsString("localhost");
  s.NetPort = xml->TextByName("UDPPort")->AsInteger(21000);
  device::ReadSerialSettings(xml, s.Serial);
  s.SampleData = xml->TextByName("SampleData")->AsBool(false);
  s.LogMode = xml->TextByName("LogMode")->AsInteger(0);
  if (HasFrameChecks) {
    s.IgnoreChecksum = xml->TextByName("IgnoreChksum")->AsBool(false);
    s.FilterList = xml->TextByName("FilterList")->AsString("");
    s.IgnoreVersion = xml->TextByName("IgnoreVersion")->AsBool(false);
    s.DebugTest = xml->TextByName("DebugTest")->AsBool(false);
  }
  return s;
}

std::vector<std::string> CommaTextItems(std::string_view Text) {
  std::vector<std::string> items;
  if (Text.empty()) return items;
  std::size_t i = 0;
  for (;;) {
    std::string item;
    if (i < Text.size() && Text[i] == '"') {
      ++i;
      // A quoted item whose closing quote is missing runs to the end of the text, commas included.
      while (i < Text.size()) {
        if (Text[i] == '"') {
          if (i + 1 < Text.size() && Text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          // Past the closing quote, characters up to the next comma still join the item, so "a"b
          // reads as ab.
          ++i;
          break;
        }
        item += Text[i++];
      }
      while (i < Text.size() && Text[i] != ',') item += Text[i++];
    } else {
      while (i < Text.size() && Text[i] != ',') item += Text[i++];
    }
    items.push_back(std::move(item));
    // After a comma at the very end, i equals the size but the loop runs once more and adds an
    // empty item: a, gives a and an empty one.
    if (i >= Text.size()) break;
    ++i;  // the comma
  }
  return items;
}

}  // namespace quillan::plugins::tote
