#include "plugins/XMLQuill/xml_config.h"

namespace quillan::plugins::xml {

using filesource::TFileEncoding;

TFileEncoding FileEncodingOf(std::uint8_t Encoding) {
  switch (Encoding) {
    case encodeAuto: return TFileEncoding::feAuto;
    case encodeUTF8: return TFileEncoding::feUTF8;
    case encodeUTF16BE: return TFileEncoding::feUTF16BE;
    case encodeUTF16LE: return TFileEncoding::feUTF16LE;
    case encodeISO8859: return TFileEncoding::feISO8859_9;
    case encodeUCS2: return TFileEncoding::feUTF16LE;
    case encodeASCII: return TFileEncoding::feASCII;
    default: return TFileEncoding::feUTF8;
  }
}

void SaveConfig(const TQNConfig& Config, contract::IXML* xml) {
  xml->WriteElement("xmlfilename", Config.XMLFileName);
  xml->WriteElement("xslfilename", Config.XSLTFileName);
  xml->WriteElementBool("polled", Config.Polled);
  xml->WriteElementInt("polltime", Config.PollingTime);
  xml->WriteElementInt("encoding", Config.Encoding);
  xml->WriteElementBool("wrap", Config.WrapIndices);
  xml->WriteElementBool("usetables", Config.UseTables);
  xml->WriteElementBool("logging", Config.Logging);
  xml->WriteElementBool("ignoreempty", Config.IgnoreEmpty);
  xml->CreateElement("tablepresets");
  for (const auto& preset : Config.TablePresets.Items()) {
    xml->CreateElement("item");
    xml->AddAttrib("tablename", preset->TableName);
    xml->AddAttrib("xmlfilepath", preset->XMLFilePath);
    xml->AddAttrib("xsltfilepath", preset->XSLTFilePath);
    xml->CloseElement();
  }
  xml->CloseElement();
}

void LoadConfig(TQNConfig& Config, contract::IXML* xml) {
  if (xml->ElementExists("filename"))
    Config.XMLFileName = xml->TextByName("filename")->AsString("");
  else
    Config.XMLFileName = xml->TextByName("xmlfilename")->AsString("");
  Config.XSLTFileName = xml->TextByName("xslfilename")->AsString("");
  Config.Polled = xml->TextByName("polled")->AsBool(false);
  Config.PollingTime = xml->TextByName("polltime")->AsInteger(5);
  // Without a stored encoding the file's own mark decides (UTF-8 without one); reading
  // such files as ASCII would turn every non-ASCII character into "?".
  const std::int32_t encoding = xml->TextByName("encoding")->AsInteger(encodeAuto);
  Config.Encoding = static_cast<std::uint8_t>(encoding);
  Config.WrapIndices = xml->TextByName("wrap")->AsBool(false);
  Config.UseTables = xml->TextByName("usetables")->AsBool(false);
  Config.Logging = xml->TextByName("logging")->AsBool(false);
  Config.IgnoreEmpty = xml->TextByName("ignoreempty")->AsBool(true);
  Config.TablePresets.Clear();
  xml->PushBookMark();
  if (xml->MoveTo("tablepresets", false)) {
    if (xml->Next("item")) {
      do {
        Config.TablePresets.Add(xml->GetAttrib("tablename")->AsString(""), xml->GetAttrib("xmlfilepath")->AsString(""),
                                xml->GetAttrib("xsltfilepath")->AsString(""));
      } while (xml->Next("item"));
    }
  }
  xml->PopBookMark();
}

contract::ui::TSetupSettings ToSetup(const TQNConfig& Config) {
  contract::ui::TSetupSettings s;
  s.Variant = contract::ui::TSetupVariant::svXML;
  s.FileName = Config.XMLFileName;
  s.XSLTFileName = Config.XSLTFileName;
  s.Encoding = Config.Encoding;
  s.Polled = Config.Polled;
  s.PollingTime = Config.PollingTime;
  s.WrapIndices = Config.WrapIndices;
  s.UseTables = Config.UseTables;
  s.Logging = Config.Logging;
  s.IgnoreEmpty = Config.IgnoreEmpty;
  s.ClearData = Config.ClearData;
  s.TableNameChanged = Config.TableNameChanged;
  for (const auto& p : Config.TablePresets.Items()) s.Presets.push_back({p->TableName, p->XMLFilePath, p->XSLTFilePath});
  return s;
}

void FromSetup(const contract::ui::TSetupSettings& s, TQNConfig& Config) {
  Config.XMLFileName = s.FileName;
  Config.XSLTFileName = s.XSLTFileName;
  Config.Encoding = static_cast<std::uint8_t>(s.Encoding);
  Config.Polled = s.Polled;
  Config.PollingTime = s.PollingTime;
  Config.WrapIndices = s.WrapIndices;
  Config.UseTables = s.UseTables;
  Config.Logging = s.Logging;
  Config.IgnoreEmpty = s.IgnoreEmpty;
  Config.ClearData = s.ClearData;
  Config.TableNameChanged = s.TableNameChanged;
  Config.TablePresets.Clear();
  for (const auto& p : s.Presets) Config.TablePresets.Add(p.Name, p.FilePath, p.XSLTFilePath);
}

}  // namespace quillan::plugins::xml
