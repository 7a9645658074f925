#pragma once

// The settings every file source keeps under the same names: how its files are watched or
// polled, read and logged, stored as the same elements and shown by the same dialog fields.
// TConfig is a source's own settings record with the members Polled, PollingTime, Encoding,
// WrapIndices, UseTables, Logging, ClearData and TableNameChanged.

#include <cstdint>

#include "contract/ui/setup_settings.h"
#include "contract/xml_interfaces.h"
#include "plugins/FileSourceKit/file_source.h"

namespace quillan::plugins::filesource {

// Written at the cursor, in this order.
template <class TConfig>
void SaveCommonConfig(const TConfig& Config, contract::IXML* xml) {
  xml->WriteElementBool("polled", Config.Polled);
  xml->WriteElementInt("polltime", Config.PollingTime);
  xml->WriteElementInt("encoding", Config.Encoding);
  xml->WriteElementBool("wrap", Config.WrapIndices);
  xml->WriteElementBool("usetables", Config.UseTables);
  xml->WriteElementBool("logging", Config.Logging);
}

// Read from the children of the cursor element; missing ones take their defaults, a missing
// "encoding" DefaultEncoding.
template <class TConfig>
void LoadCommonConfig(TConfig& Config, contract::IXML* xml, std::uint8_t DefaultEncoding) {
  Config.Polled = xml->TextByName("polled")->AsBool(false);
  Config.PollingTime = xml->TextByName("polltime")->AsInteger(5);
  Config.Encoding = static_cast<std::uint8_t>(xml->TextByName("encoding")->AsInteger(DefaultEncoding));
  Config.WrapIndices = xml->TextByName("wrap")->AsBool(false);
  Config.UseTables = xml->TextByName("usetables")->AsBool(false);
  Config.Logging = xml->TextByName("logging")->AsBool(false);
}

// The "tablepresets" element at the cursor with one "item" per preset; WriteItem adds the
// attributes of one.
template <class TPresets, class TWriteItem>
void SaveTablePresets(const TPresets& Presets, contract::IXML* xml, TWriteItem WriteItem) {
  xml->CreateElement("tablepresets");
  for (const auto& preset : Presets.Items()) {
    xml->CreateElement("item");
    WriteItem(*preset);
    xml->CloseElement();
  }
  xml->CloseElement();
}

// ReadItem is called on each "item" of the "tablepresets" child of the cursor element (if
// any), with the cursor on it; the cursor is restored afterwards.
template <class TReadItem>
void LoadTablePresets(contract::IXML* xml, TReadItem ReadItem) {
  xml->PushBookMark();
  if (xml->MoveTo("tablepresets", false) && xml->Next("item")) {
    do {
      ReadItem();
    } while (xml->Next("item"));
  }
  xml->PopBookMark();
}

// What the input machinery needs of these settings; the files are the source's to add.
template <class TConfig>
TInputSettings CommonInputSettings(const TConfig& Config) {
  TInputSettings s;
  s.UseTables = Config.UseTables;
  s.Polled = Config.Polled;
  s.PollingTime = Config.PollingTime;
  s.WrapIndices = Config.WrapIndices;
  return s;
}

template <class TConfig>
void CommonConfigToSetup(const TConfig& Config, contract::ui::TSetupSettings& s) {
  s.Encoding = Config.Encoding;
  s.Polled = Config.Polled;
  s.PollingTime = Config.PollingTime;
  s.WrapIndices = Config.WrapIndices;
  s.UseTables = Config.UseTables;
  s.Logging = Config.Logging;
  s.ClearData = Config.ClearData;
  s.TableNameChanged = Config.TableNameChanged;
}

template <class TConfig>
void CommonConfigFromSetup(const contract::ui::TSetupSettings& s, TConfig& Config) {
  Config.Encoding = static_cast<std::uint8_t>(s.Encoding);
  Config.Polled = s.Polled;
  Config.PollingTime = s.PollingTime;
  Config.WrapIndices = s.WrapIndices;
  Config.UseTables = s.UseTables;
  Config.Logging = s.Logging;
  Config.ClearData = s.ClearData;
  Config.TableNameChanged = s.TableNameChanged;
}

}  // namespace quillan::plugins::filesource
