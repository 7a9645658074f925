#pragma once

// The settings every HTTP feed source keeps, what its requests and table-mode URLs are
// made from, and the stored form of those settings (one child element per key of the
// source's "settings" element).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "contract/http_download_queue.h"
#include "contract/name_value_pairs.h"
#include "contract/xml_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::contract {

struct QUILLAN_API THttpSourceSettings {
  std::string URL;
  std::int32_t Interval = 5000;
  bool WrapIndices = true;  // a new source wraps; a stored one without "wrap" does not
  bool UseAuthentication = false;
  std::string AuthName;
  std::string AuthPassword;
  bool UseProxy = false;
  std::string ProxyHost;
  std::int32_t ProxyPort = 80;
  bool SaveData = false;
  std::string XSLTFileName;
  bool UseTables = false;
  bool DynamicURL = false;
  std::int32_t CacheTimeout = 10000;
  std::int32_t DataTimeout = 2500;
  TNameValuePairs CustomHeaders;
  TNameValuePairs URLMacros;

  // On-demand wins when both table settings are on.
  bool IsTableMode() const noexcept { return DynamicURL || UseTables; }
  // Credentials, proxy and headers of every request (of the poll thread and the queue).
  void RequestSettings(THttpQueueSettings& Q) const;
};

// The URL of Table in the table modes (empty in static mode). On demand the URL setting is
// a template: "%table%" takes the table (or the value of the preset of that name), "%name%"
// the request's parameters (resolved against each other once, ParamPasses times over),
// then the URL macros apply. In table-preset mode the preset (Preset, else the one
// FindPreset names) gives the URL, or its part of the template; an unknown table names a
// URL that is only ever read from the cache, never fetched. Texts from the request are
// percent-encoded, so a request never changes the scheme, host or path structure; presets
// and macros are the operator's and go in as they stand. Request and Preset may be null.
QUILLAN_API std::string BuildTableURL(const THttpSourceSettings& Settings, std::string_view Table,
                                      const foundation::TXMLUnicode* Request, const std::string* Preset,
                                      const std::function<const std::string*(std::string_view Name)>& FindPreset,
                                      int ParamPasses);

// The stored form of the keys every feed source keeps, in the runs of the stored order they
// share: "url", "interval", "wrap", "useauth"; and from "encoding" (Encoding) to
// "datatimeout", with "filetype" (DataFormat).
QUILLAN_API void SaveHttpSourceHead(IXML* xml, const THttpSourceSettings& Settings);
QUILLAN_API void SaveHttpSourceModes(IXML* xml, const THttpSourceSettings& Settings, std::int32_t Encoding,
                                     std::int32_t DataFormat);
// Reads those keys, "authusername", "headers" and "macros" from the children of the cursor
// element; missing keys take their stored defaults (which differ from a new source's in
// "wrap"). The password is the source's: its cipher is.
QUILLAN_API void LoadHttpSourceSettings(IXML* xml, THttpSourceSettings& Settings, std::int32_t& Encoding,
                                        std::int32_t& DataFormat);

// The settings dialogs' line of what the URL may contain in the mode chosen.
QUILLAN_API std::string URLInfoLine(bool DynamicURL, bool UseTables);

}  // namespace quillan::contract
