/*
 * Carries the settings of a JSON source between the struct, its stored XML and the setup dialog's
 * form. The file name and table presets are handled here, while the FileSourceKit helpers take the
 * settings shared with other file sources. Both directions into TQNConfig replace the preset list.
 */
#include "plugins/JSONQuill/json_config.h"

#include "plugins/FileSourceKit/file_source_config.h"

namespace quillan::plugins::json {

using filesource::TFileEncoding;

// UCS2 is read as little-endian UTF-16, so 3 and 5 give the same result. Values outside the list,
// 255 among them, select detection.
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
  filesource::SaveCommonConfig(Config, xml);
  filesource::SaveTablePresets(Config.TablePresets, xml, [&](const auto& preset) {
    xml->AddAttrib("tablename", preset.Name);
    xml->AddAttrib("filepath", preset.FilePath);
  });
}

void LoadConfig(TQNConfig& Config, contract::IXML* xml) {
  Config.FileName = xml->TextByName("filename")->AsString("");
  // Without a stored encoding the bytes decide; ASCII would turn every non-ASCII
  // character into "?".
  filesource::LoadCommonConfig(Config, xml, encodeAuto);
  // Add appends, so without the clear a second load would keep the old presets beside the new
  // ones.
  Config.TablePresets.Clear();
  filesource::LoadTablePresets(xml, [&] {
    Config.TablePresets.Add(xml->GetAttrib("tablename")->AsString(""), xml->GetAttrib("filepath")->AsString(""));
  });
}

contract::ui::TSetupSettings ToSetup(const TQNConfig& Config) {
  contract::ui::TSetupSettings s;
  s.Variant = contract::ui::TSetupVariant::svJSON;
  s.FileName = Config.FileName;
  filesource::CommonConfigToSetup(Config, s);
  // The third preset field has no counterpart in the JSON settings and stays empty.
  for (const auto& p : Config.TablePresets.Items()) s.Presets.push_back({p->Name, p->FilePath, ""});
  return s;
}

void FromSetup(const contract::ui::TSetupSettings& s, TQNConfig& Config) {
  Config.FileName = s.FileName;
  filesource::CommonConfigFromSetup(s, Config);
  Config.TablePresets.Clear();
  for (const auto& p : s.Presets) Config.TablePresets.Add(p.Name, p.FilePath);
}

}  // namespace quillan::plugins::json
