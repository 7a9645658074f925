/*
 * Carries the source's settings between three forms: the TQNConfig in use, the stored XML
 * elements, and the setup dialog's TSetupSettings. Each direction handles the XML-specific fields
 * here and leaves the shared ones to the filesource helpers. A new field therefore has to be added
 * to all four conversions, or it is lost on a save or a dialog round trip.
 */
#include "plugins/XMLQuill/xml_config.h"

#include "plugins/FileSourceKit/file_source_config.h"

namespace quillan::plugins::xml {

using filesource::TFileEncoding;

TFileEncoding FileEncodingOf(std::uint8_t Encoding) {
  switch (Encoding) {
    case encodeAuto: return TFileEncoding::feAuto;
    case encodeUTF8: return TFileEncoding::feUTF8;
    case encodeUTF16BE: return TFileEncoding::feUTF16BE;
    case encodeUTF16LE: return TFileEncoding::feUTF16LE;
    case encodeISO8859: return TFileEncoding::feISO8859_9;
    // UCS-2 shares the little-endian UTF-16 reading, so two stored values give one result and the
    // mapping can't be reversed.
    case encodeUCS2: return TFileEncoding::feUTF16LE;
    case encodeASCII: return TFileEncoding::feASCII;
    // A stored number outside the known set is read as UTF-8 instead of being rejected.
    default: return TFileEncoding::feUTF8;
  }
}

void SaveConfig(const TQNConfig& Config, contract::IXML* xml) {
  xml->WriteElement("xmlfilename", Config.XMLFileName);
  xml->WriteElement("xslfilename", Config.XSLTFileName);
  filesource::SaveCommonConfig(Config, xml);
  xml->WriteElementBool("ignoreempty", Config.IgnoreEmpty);
  filesource::SaveTablePresets(Config.TablePresets, xml, [&](const auto& preset) {
    xml->AddAttrib("tablename", preset.TableName);
    xml->AddAttrib("xmlfilepath", preset.XMLFilePath);
    xml->AddAttrib("xsltfilepath", preset.XSLTFilePath);
  });
}

void LoadConfig(TQNConfig& Config, contract::IXML* xml) {
  // Presence decides, not content: an empty "filename" still wins over a filled "xmlfilename".
  // SaveConfig writes only the latter, so saving moves old settings to the new name.
  if (xml->ElementExists("filename"))
    Config.XMLFileName = xml->TextByName("filename")->AsString("");
  else
    Config.XMLFileName = xml->TextByName("xmlfilename")->AsString("");
  Config.XSLTFileName = xml->TextByName("xslfilename")->AsString("");
  // Without a stored encoding the file's own mark decides (UTF-8 without one); reading
  // such files as ASCII would turn every non-ASCII character into "?".
  filesource::LoadCommonConfig(Config, xml, encodeAuto);
  Config.IgnoreEmpty = xml->TextByName("ignoreempty")->AsBool(true);
  // Presets are added one by one below, so without clearing, loading into a used Config would keep
  // the earlier tables too.
  Config.TablePresets.Clear();
  filesource::LoadTablePresets(xml, [&] {
    Config.TablePresets.Add(xml->GetAttrib("tablename")->AsString(""), xml->GetAttrib("xmlfilepath")->AsString(""),
                            xml->GetAttrib("xsltfilepath")->AsString(""));
  });
}

contract::ui::TSetupSettings ToSetup(const TQNConfig& Config) {
  contract::ui::TSetupSettings s;
  s.Variant = contract::ui::TSetupVariant::svXML;
  s.FileName = Config.XMLFileName;
  s.XSLTFileName = Config.XSLTFileName;
  filesource::CommonConfigToSetup(Config, s);
  s.IgnoreEmpty = Config.IgnoreEmpty;
  for (const auto& p : Config.TablePresets.Items()) s.Presets.push_back({p->TableName, p->XMLFilePath, p->XSLTFilePath});
  return s;
}

// Replaces the whole preset list with the dialog's rows, in their order.
void FromSetup(const contract::ui::TSetupSettings& s, TQNConfig& Config) {
  Config.XMLFileName = s.FileName;
  Config.XSLTFileName = s.XSLTFileName;
  filesource::CommonConfigFromSetup(s, Config);
  Config.IgnoreEmpty = s.IgnoreEmpty;
  Config.TablePresets.Clear();
  for (const auto& p : s.Presets) Config.TablePresets.Add(p.Name, p.FilePath, p.XSLTFilePath);
}

}  // namespace quillan::plugins::xml
