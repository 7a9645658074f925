/*
 * Builds the one protocol description a Sportech source is constructed with: its texts, its buffer
 * size, a parser maker and the checks for a raw frame. The checks hold no state; they read fixed
 * byte positions and leave the checksum to the parser's static ChecksumOf. The description is
 * built on the first call and shared by later ones.
 */
#include "plugins/SportechQuill/sportech_source.h"

#include "plugins/SportechQuill/sportech_parser.h"

namespace quillan::plugins::sportech {

namespace {

class TSportechChecks final : public tote::IToteFrameChecks {
 public:
  std::size_t MinFrameLength() const override { return kMinFrameLength; }
  bool Checksum(std::string_view Frame, bool ExtraLog, const tote::TToteLog& Log) const override {
    return TSportechParser::ChecksumOf(Frame, ExtraLog, Log);
  }
  std::string Version(std::string_view Frame) const override {
    // A frame under 63 bytes gives an empty text here, so substr never starts past its end.
    return Frame.size() > 62 ? std::string(Frame.substr(1, 3)) : std::string();
  }
  std::string MeetName(std::string_view Frame) const override {
    return Frame.size() > 62 ? std::string(Frame.substr(12, 30)) : std::string();
  }
};

}  // namespace

const tote::TToteProtocol& SportechProtocol() {
  static const tote::TToteProtocol protocol = [] {
    tote::TToteProtocol p;
    p.Word = "Sportech";
    p.DefaultName = kSportechName;
    p.DialogCaption = "Sportech Quill - Configuration";
    p.VersionNames.assign(std::begin(GameTypeVersionText), std::end(GameTypeVersionText));
    p.EndInFrame = false;
    p.HasFrameChecks = true;
    p.BufferSize = kRxBufferSize;
    p.NewParser = [](std::int32_t GameFeed) -> std::unique_ptr<tote::IToteParser> { return NewSportechParser(GameFeed); };
    p.Checks = std::make_shared<TSportechChecks>();
    return p;
  }();
  return protocol;
}

}  // namespace quillan::plugins::sportech
