#pragma once

// TGeniusSource: a thin IQuillan layer over one TGeniusConnection: settings, lookups into
// the stream's tables (table names by case, indexes always wrapped), browse, and the
// connection's log lines and change reports passed to the wrapper.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "contract/source_base.h"
#include "platform/export.h"
#include "plugins/GeniusQuill/genius_connection.h"

#ifndef QUILLAN_GENIUS_STREAM_URL
#define QUILLAN_GENIUS_STREAM_URL "https://live-stream.test.invalid/v2"
#endif
#ifndef QUILLAN_GENIUS_REST_URL
#define QUILLAN_GENIUS_REST_URL "https://rest.test.invalid/v1"
#endif
#ifndef QUILLAN_GENIUS_STREAM_URL_PRODUCTION
#define QUILLAN_GENIUS_STREAM_URL_PRODUCTION "https://live-stream.invalid/v2"
#endif
#ifndef QUILLAN_GENIUS_REST_URL_PRODUCTION
#define QUILLAN_GENIUS_REST_URL_PRODUCTION "https://rest.invalid/v1"
#endif

namespace quillan::plugins::genius {

using contract::IXML;
using contract::TQuillanCaps;
using foundation::TXMLUnicode;

inline constexpr const char* kLiveName = "Genius Live Stream Quillan Source";
inline constexpr const char* kLiveDescription = "Provides access to Genius API Sports Live Stream.";
inline constexpr std::uint32_t kLiveUID = contract::MakeQuillanUID("GENL");

// What the setup dialog edits.
struct TGeniusSetup {
  TGeniusParams Params;
  bool WrapIndices = false;
  bool ClearData = false;
};

// The settings of a source's "settings" element (the current one of xml); a text that is
// missing or blank gives its default.
QUILLAN_API TGeniusParams ReadGeniusParams(IXML* xml);

using TGeniusSetupRunner = std::function<bool(TGeniusSetup& Setup)>;
// Shows the status window of a connection (one per source).
using TGeniusStatusRunner = std::function<void(TGeniusConnection& Connection, void*& Window)>;
using TGeniusStatusFree = std::function<void(void* Window)>;

class QUILLAN_API TGeniusSource : public contract::TQuillanSourceBase {
 public:
  TGeniusSource();
  ~TGeniusSource() override;

  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool BeginGetData() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override;
  void GetCaps(TQuillanCaps& Caps) override;
  void ShowRuntime() override;

  void SetWindows(TGeniusSetupRunner Setup, TGeniusStatusRunner Status, TGeniusStatusFree Free);
  TGeniusConnection& Connection() { return FGenius; }
  void* StatusWindow() const { return FStatusWindow; }
  // Stops the stream, takes the parameters and requests the leagues again.
  void ApplySettings(const TGeniusParams& Params);

 private:
  std::string FData;
  TGeniusParams FParams{"", kDefaultMessageTypes, QUILLAN_GENIUS_STREAM_URL, QUILLAN_GENIUS_REST_URL, true};
  bool FWrapIndices = false;  // the dialog's choice, kept in memory only
  TGeniusSetupRunner FSetupRunner;
  TGeniusStatusRunner FStatusRunner;
  TGeniusStatusFree FStatusFree;
  void* FStatusWindow = nullptr;
  TGeniusConnection FGenius;
};

}  // namespace quillan::plugins::genius
