// An OAuth2 token endpoint's answer: the JSON body read into a document, the three mapped
// fields looked up, and the lifetime text read as seconds or an ISO 8601 moment. The input
// is the body, a zero byte, then the field name to look up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "plugins/RSSQuill/rss_oauth2.h"

using namespace quillan::plugins::rss;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view body = input.substr(0, split);
  const std::string field(split == std::string_view::npos ? "expires_in" : input.substr(split + 1));
  quillan::foundation::TXMLUnicode document;
  if (!document.LoadJSONFromBuffer(body.data(), body.size())) return 0;
  for (const std::string& name : {field, std::string("access_token"), std::string("refresh_token")}) {
    const std::string value = FindTokenField(document, name);
    std::int64_t seconds = 0;
    ReadTokenLifetime(value, 1700000000, seconds);
  }
  return 0;
}
