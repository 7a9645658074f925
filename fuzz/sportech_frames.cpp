// Sportech frames into the feed document, both protocol versions. The first byte picks the
// version and the way in: a well-formed header of one of the message types (the second
// byte) over the rest as data, or the rest as a byte stream through the device framer,
// each frame checked and parsed. Every frame reaches the parser as an exact copy, so a
// read past it is caught.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/tote_frames.h"
#include "plugins/SportechQuill/sportech_parser.h"

using namespace quillan::plugins::sportech;

namespace {

constexpr const char* kTypes[] = {"RI", "BI", "WO", "PB", "SP", "TF", "WR", "PT", "RO", "TT", "JM", "FN", "RS", "WP",
                                  "RN", "PS", "L2", "L3", "SM", "CI", "CC", "O2", "TV", "PG", "NA", "PL", "FU", "ZZ"};

void ParseExact(TSportechParser& Parser, quillan::foundation::TXMLUnicode& Doc, std::string_view Frame) {
  quillan::fuzz::WithExactCopy(Frame, [&](std::string_view Exact) {
    Parser.Checksum(Exact, true);
    (void)TSportechParser::GetVersion(Exact);
    (void)TSportechParser::GetMeetName(Exact);
    Parser.ParseMessage(Exact, Doc, (Frame.size() & 1) != 0);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto parser = NewSportechParser((data[0] & 1) != 0 ? gt_v5_0 : gt_v6_5);
  parser->SetOnLog([](bool, std::string_view) {});
  parser->SeedSamples(1);
  quillan::foundation::TXMLUnicode doc;
  parser->InitDataFeed(doc);
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((data[0] & 2) == 0) {
    // One message of a known type: two of them, so the replace rules run on kept elements.
    std::string frame = "\x02" + std::string((data[0] & 1) != 0 ? "5.0" : "6.5") + "ES0001" +
                        kTypes[data[1] % std::size(kTypes)] + std::string(30, 'M') + "00001GPK0001EVE " + "01" +
                        "0000";
    frame += rest;
    frame += "00000";
    ParseExact(*parser, doc, frame);
    ParseExact(*parser, doc, frame);
  } else {
    quillan::fuzz::FeedFramed(rest, data[1] % (rest.size() + 1), false, kRxBufferSize,
                              [&](std::string_view Frame) { ParseExact(*parser, doc, Frame); });
  }
  return 0;
}
