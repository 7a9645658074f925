// AmTote frames into the feed document. The first byte picks the way in: one message of a
// known type (the second byte) with the rest as its fields, parsed twice so the replace
// rules run on kept elements, or the rest as a byte stream through the device framer with
// the ETX in the frame. Every frame reaches the parser as an exact copy, so a read past its
// ETX is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/AmtoteQuill/amtote_parser.h"
#include "plugins/DeviceKit/frame_assembler.h"

using namespace quillan::plugins;
using namespace quillan::plugins::amtote;

namespace {

constexpr const char* kTypes[] = {"TM", "OD", "PB", "PL", "DV", "WP", "JC", "TT", "FO", "FP", "ZZ"};

void ParseExact(TAmtoteParser& Parser, quillan::foundation::TXMLUnicode& Doc, std::string_view Frame) {
  std::unique_ptr<char[]> copy(new char[Frame.size() + 1]);
  std::memcpy(copy.get(), Frame.data(), Frame.size());
  Parser.ParseMessage(std::string_view(copy.get(), Frame.size()), Doc, false);
}

struct TSink final : device::IFrameSink {
  TAmtoteParser* Parser;
  quillan::foundation::TXMLUnicode* Doc;
  void FrameReceived(std::string_view Frame) override { ParseExact(*Parser, *Doc, Frame); }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view) override {}
};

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
    device::TFramerOptions options;
    options.Start = 0x02;
    options.End = 0x03;
    options.EndInFrame = true;
    options.Capacity = kRxBufferSize;
    device::TStartEndFramer framer(options);
    TSink sink;
    sink.Parser = &parser;
    sink.Doc = &doc;
    const std::size_t cut = data[1] % (rest.size() + 1);
    framer.Feed(rest.substr(0, cut), sink);
    framer.Feed(rest.substr(cut), sink);
  }
  return 0;
}
