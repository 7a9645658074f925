/*
 * Describes the AmTote protocol to the shared tote source: texts, framing rules, buffer size and a
 * parser maker. The description is built on the first call and shared afterwards.
 */
#include "plugins/AmtoteQuill/amtote_source.h"

#include "plugins/AmtoteQuill/amtote_parser.h"

namespace quillan::plugins::amtote {

const tote::TToteProtocol& AmtoteProtocol() {
  static const tote::TToteProtocol protocol = [] {
    tote::TToteProtocol p;
    p.Word = "Amtote";
    p.DefaultName = kAmtoteName;
    p.DialogCaption = "Amtote Quill - Configuration";
    p.VersionNames.assign(std::begin(GameTypeVersionText), std::end(GameTypeVersionText));
    p.EndInFrame = true;
    p.HasFrameChecks = false;
    p.BufferSize = kRxBufferSize;
    p.NewParser = [](std::int32_t GameFeed) -> std::unique_ptr<tote::IToteParser> {
      // Only ordinal 0 has a parser; any other feed gets null.
      if (GameFeed != gt_serial) return nullptr;
      return std::make_unique<TAmtoteParser>();
    };
    return p;
  }();
  return protocol;
}

}  // namespace quillan::plugins::amtote
