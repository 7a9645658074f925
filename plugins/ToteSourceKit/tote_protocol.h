#pragma once

// What a tote plug-in adds to the tote source: its texts, its version list, how its frames
// end and are checked, and a parser per version that applies one frame to the feed document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_document.h"

namespace quillan::plugins::tote {

// The parser's log lines: (is-error, text).
using TToteLog = std::function<void(bool IsError, std::string_view Msg)>;

class IToteParser {
 public:
  virtual ~IToteParser() = default;
  // Set right after creation; every log line of the parser goes through it.
  virtual void SetOnLog(TToteLog Log) = 0;
  // Empties the document and creates its root.
  virtual void InitDataFeed(foundation::TXMLUnicode& Feed) = 0;
  // One framed message: true when it was read completely.
  virtual bool ParseMessage(std::string_view Frame, foundation::TXMLUnicode& Feed, bool ExtraLog) = 0;
  virtual void GenerateSampleData(std::string_view MeetName, foundation::TXMLUnicode& Feed) = 0;
};

// The checks a protocol runs on a frame before it is parsed (all pass by default).
class IToteFrameChecks {
 public:
  virtual ~IToteFrameChecks() = default;
  // Frames shorter than this are dropped before any check with the too-short line.
  virtual std::size_t MinFrameLength() const { return 0; }
  virtual bool Checksum(std::string_view /*Frame*/, bool /*ExtraLog*/, const TToteLog& /*Log*/) const { return true; }
  virtual std::string Version(std::string_view /*Frame*/) const { return {}; }
  virtual std::string MeetName(std::string_view /*Frame*/) const { return {}; }
};

struct TToteProtocol {
  std::string Word;         // in log texts: "Sportech TCP client connected: "
  std::string DefaultName;  // the source's name before the host names it
  std::string DialogCaption;
  std::vector<std::string> VersionNames;  // indexed by the stored GameFeed
  bool EndInFrame = false;  // the ETX is part of the frame handed to the parser
  // The checksum, version and meet-filter settings exist (with their dialog controls).
  bool HasFrameChecks = false;
  std::uint8_t Start = 0x02;
  std::uint8_t End = 0x03;
  std::size_t BufferSize = 8193;  // STX .. ETX
  std::int64_t GapMs = 2000;      // a frame left open longer is discarded
  // The parser of a version; null when the version is not supported.
  std::function<std::unique_ptr<IToteParser>(std::int32_t GameFeed)> NewParser;
  std::shared_ptr<const IToteFrameChecks> Checks = std::make_shared<IToteFrameChecks>();

  std::string VersionName(std::int32_t GameFeed) const {
    return GameFeed >= 0 && static_cast<std::size_t>(GameFeed) < VersionNames.size()
               ? VersionNames[static_cast<std::size_t>(GameFeed)]
               : std::string();
  }
};

}  // namespace quillan::plugins::tote
