// Sportech frames into the feed document, both protocol versions. The first byte picks the
// version and the way in: a well-formed header of one of the message types (the second
// byte) over the rest as data, or the rest as a byte stream through the device framer,
// each frame checked and parsed. Every frame reaches the parser as an exact copy, so a
// read past it is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/DeviceKit/frame_assembler.h"
#include "plugins/SportechQuill/sportech_parser.h"

using namespace quillan::plugins;
using namespace quillan::plugins::sportech;

namespace {

constexpr const char* kTypes[] = {"RI", "BI", "WO", "PB", "SP", "TF", "WR", "PT", "RO", "TT", "JM", "FN", "RS", "WP",
                                  "RN", "PS", "L2", "L3", "SM", "CI", "CC", "O2", "TV", "PG", "NA", "PL", "FU", "ZZ"};

void ParseExact(TSportechParser& Parser, quillan::foundation::TXMLUnicode& Doc, std::string_view Frame) {
  std::unique_ptr<char[]> copy(new char[Frame.size() + 1]);
  std::memcpy(copy.get(), Frame.data(), Frame.size());
  const std::string_view exact(copy.get(), Frame.size());
  Parser.Checksum(exact, true);
  (void)TSportechParser::GetVersion(exact);
  (void)TSportechParser::GetMeetName(exact);
  Parser.ParseMessage(exact, Doc, (Frame.size() & 1) != 0);
}

struct TSink final : device::IFrameSink {
  TSportechParser* Parser;
  quillan::foundation::TXMLUnicode* Doc;
  void FrameReceived(std::string_view Frame) override { ParseExact(*Parser, *Doc, Frame); }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view) override {}
};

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
    device::TFramerOptions options;
    options.Start = 0x02;
    options.End = 0x03;
    options.Capacity = kRxBufferSize;
    device::TStartEndFramer framer(options);
    TSink sink;
    sink.Parser = parser.get();
    sink.Doc = &doc;
    const std::size_t cut = data[1] % (rest.size() + 1);
    framer.Feed(rest.substr(0, cut), sink);
    framer.Feed(rest.substr(cut), sink);
  }
  return 0;
}
