#pragma once

// What the shared setup dialog of the file sources edits: a plain copy of a source's
// settings, so the sources need no widget library to hand them over. Header only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillan::contract::ui {

enum class TSetupVariant : std::uint8_t { svXML, svJSON };

// A table preset row; XSLTFilePath is used by the XML variant only.
struct TSetupPreset {
  std::string Name;
  std::string FilePath;
  std::string XSLTFilePath;
};

struct TSetupSettings {
  TSetupVariant Variant = TSetupVariant::svXML;
  std::string FileName;      // XML file (XML variant) or file path (JSON variant)
  std::string XSLTFileName;  // XML variant
  std::int32_t Encoding = 0; // the variant's encoding value
  bool Polled = false;
  std::int32_t PollingTime = 5;
  bool WrapIndices = false;
  bool UseTables = false;
  bool Logging = false;
  bool IgnoreEmpty = true;  // XML variant
  bool ClearData = false;
  bool TableNameChanged = false;
  std::vector<TSetupPreset> Presets;
};

// Shows the dialog modally on Settings; true (Settings written) on OK.
using TSetupDialogRunner = std::function<bool(TSetupSettings& Settings)>;

}  // namespace quillan::contract::ui
