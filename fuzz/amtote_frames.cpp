// AmTote frames into the feed document. The first byte picks the way in: one message of a
// known type (the second byte) with the rest as its fields, parsed twice so the replace
// rules run on kept elements, or the rest as a byte stream through the device framer with
// the ETX in the frame. Every frame reaches the parser as an exact copy, so a read past its
// ETX is caught.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/tote_frames.h"
#include "plugins/AmtoteQuill/amtote_parser.h"

using namespace quillan::plugins::amtote;

namespace {

constexpr const char* kTypes[] = {"TM", "OD", "PB", "PL", "DV", "WP", "JC", "TT", "FO", "FP", "ZZ"};

void ParseExact(TAmtoteParser& Parser, quillan::foundation::TXMLUnicode& Doc, std::string_view Frame) {
  quillan::fuzz::WithExactCopy(Frame, [&](std::string_view Exact) { Parser.ParseMessage(Exact, Doc, false); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TAmtoteParser parser;
  parser.SetOnLog([](bool, std::string_view) {});
  quillan::foundation::TXMLUnicode doc;
  parser.InitDataFeed(doc);
  if ((data[0] & 4) != 0) parser.GenerateSampleData("", doc);
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((data[0] & 1) == 0) {
    std::string frame = "\x02" + std::string(kTypes[data[1] % std::size(kTypes)]);
    for (const char c : rest)
      if (c != 0x02 && c != 0x03) frame += c;
    frame += '\x03';
    ParseExact(parser, doc, frame);
    ParseExact(parser, doc, frame);
  } else {
    quillan::fuzz::FeedFramed(rest, data[1] % (rest.size() + 1), true, kRxBufferSize,
                              [&](std::string_view Frame) { ParseExact(parser, doc, Frame); });
  }
  return 0;
}
