// The Bodet Scorepad framer and decoders over any byte stream, in chunks of 1..97 bytes.
// Every frame handed out must begin with the byte before STX, then STX, end with ETX and
// the check byte, and fit the buffer; every message text is decoded by each sport's
// decoder, which must stay within the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "plugins/BodetScorepadQuill/bodet_sports.h"
#include "plugins/DeviceKit/soh_framers.h"

using namespace quillan::plugins;

namespace {

struct TDecoders {
  std::vector<std::unique_ptr<bodet::TBodetSport>> Sports;
  std::vector<bodet::TGameData> Tables;
  TDecoders() {
    for (const auto game : {bodet::gtVolleyball, bodet::gtTennis, bodet::gtHandball, bodet::gtBasketball, bodet::gtIceHockey}) {
      Sports.push_back(bodet::MakeDecoder(game));
      Tables.emplace_back(Sports.back()->RowNames());
    }
    for (std::size_t i = 0; i < Sports.size(); ++i) Sports[i]->Bind(Tables[i]);
  }
};

struct TCheckingSink final : device::IFrameSink {
  TDecoders Decoders;
  void FrameReceived(std::string_view Frame) override {
    if (Frame.size() < 4 || Frame.size() > 4096 + 2) std::abort();
    if (static_cast<std::uint8_t>(Frame[1]) != device::kSTX) std::abort();
    if (static_cast<std::uint8_t>(Frame[Frame.size() - 2]) != device::kETX) std::abort();
    if (Frame.size() < 6) return;
    const std::string_view text = Frame.substr(3, Frame.size() - 5);
    for (std::size_t i = 0; i < Decoders.Sports.size(); ++i) {
      Decoders.Sports[i]->Process(text, Decoders.Tables[i]);
      (void)Decoders.Sports[i]->LastError();
    }
  }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view Held) override {
    if (Held.size() > 4096) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TCheckingSink sink;
  device::TSohStxEtxFramer framer(4096);
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 97 + 1)
    framer.Feed(stream.substr(at, step), sink);
  return 0;
}
