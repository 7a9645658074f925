#include "plugins/JSONQuill/json_config.h"

namespace quillan::plugins::json {

using filesource::TFileEncoding;

TFileEncoding FileEncodingOf(std::uint8_t Encoding) {
  switch (Encoding) {
    case encodeAscii: return TFileEncoding::feASCII;
    case encodeUTF8: return TFileEncoding::feUTF8;
    case encodeUTF16BE: return TFileEncoding::feUTF16BE;
    case encodeUTF16LE: return TFileEncoding::feUTF16LE;
    case encodeISO8859: return TFileEncoding::feISO8859_9;
    case encodeUCS2: return TFileEncoding::feUTF16LE;
    default: return TFileEncoding::feAuto;
  }
}

void SaveConfig(const TQNConfig& Config, contract::IXML* xml) {
  xml->WriteElement("filename", Config.FileName);
  xml->WriteElementBool("polled", Config.Polled);
  xml->WriteElementInt("polltime", Config.PollingTime);
  xml->WriteElementInt("encoding", Config.Encoding);
  xml->WriteElementBool("wrap", Config.WrapIndices);
  xml->WriteElementBool("usetables", Config.UseTables);
  xml->WriteElementBool("logging", Config.Logging);
  xml->CreateElement("tablepresets");
  for (const auto& preset : Config.TablePresets.Items()) {
    xml->CreateElement("item");
    xml->AddAttrib("tablename", preset->Name);
    xml->AddAttrib("filepath", preset->FilePath);
    xml->CloseElement();
  }
  xml->CloseElement();
}

void LoadConfig(TQNConfig& Config, contract::IXML* xml) {
  Config.FileName = xml->TextByName("filename")->AsString("");
  Config.Polled = xml->TextByName("polled")->AsBool(false);
  Config.PollingTime = xml->TextByName("polltime")->AsInteger(5);
  // Without a stored encoding the bytes decide; ASCII would turn every non-ASCII
  // character into "?".
  Config.Encoding = static_cast<std::uint8_t>(xml->TextByName("encoding")->AsInteger(encodeAuto));
  Config.WrapIndices = xml->TextByName("wrap")->AsBool(false);
  Config.UseTables = xml->TextByName("usetables")->AsBool(false);
  Config.Logging = xml->TextByName("logging")->AsBool(false);
  Config.TablePresets.Clear();
  xml->PushBookMark();
  if (xml->MoveTo("tablepresets", false) && xml->Next("item")) {
    do {
      Config.TablePresets.Add(xml->GetAttrib("tablename")->AsString(""), xml->GetAttrib("filepath")->AsString(""));
    } while (xml->Next("item"));
  }
  xml->PopBookMark();
}

contract::ui::TSetupSettings ToSetup(const TQNConfig& Config) {
  contract::ui::TSetupSettings s;
  s.Variant = contract::ui::TSetupVariant::svJSON;
  s.FileName = Config.FileName;
  s.Encoding = Config.Encoding;
  s.Polled = Config.Polled;
  s.PollingTime = Config.PollingTime;
  s.WrapIndices = Config.WrapIndices;
  s.UseTables = Config.UseTables;
  s.Logging = Config.Logging;
  s.ClearData = Config.ClearData;
  s.TableNameChanged = Config.TableNameChanged;
  for (const auto& p : Config.TablePresets.Items()) s.Presets.push_back({p->Name, p->FilePath, ""});
  return s;
}

void FromSetup(const contract::ui::TSetupSettings& s, TQNConfig& Config) {
  Config.FileName = s.FileName;
  Config.Encoding = static_cast<std::uint8_t>(s.Encoding);
  Config.Polled = s.Polled;
  Config.PollingTime = s.PollingTime;
  Config.WrapIndices = s.WrapIndices;
  Config.UseTables = s.UseTables;
  Config.Logging = s.Logging;
  Config.ClearData = s.ClearData;
  Config.TableNameChanged = s.TableNameChanged;
  Config.TablePresets.Clear();
  for (const auto& p : s.Presets) Config.TablePresets.Add(p.Name, p.FilePath);
}

}  // namespace quillan::plugins::json
