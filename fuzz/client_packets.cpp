// What the client library reads from a server: the bytes, cut into reads of a size taken
// from the first input byte, go through the framing, each document is parsed and handed
// to the server proxy (lists, type names, awaited replies).

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/packet_framer.h"
#include "client/quillan_server.h"
#include "foundation/xml_document.h"

using namespace quillan::client;

namespace {
class TOwner final : public IQuillanServerOwner {
 public:
  void StateChanged(TServerClientState) override {}
  void QuillsUpdated() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;
  TOwner owner;
  TQuillanServer server(owner);
  TPacketFramer framer;
  quillan::foundation::TXMLUnicode packet;
  bool open = true;
  for (std::size_t at = 0; at < size && open; at += chunk) {
    framer.Append(data + at, std::min(chunk, size - at));
    for (;;) {
      std::string_view bytes;
      const TPacketFramer::TResult r = framer.Next(bytes);
      if (r == TPacketFramer::TResult::rNeedMore) break;
      if (r != TPacketFramer::TResult::rPacket) {
        open = false;
        break;
      }
      packet.Clear();
      packet.LoadFromBuffer(bytes.data(), bytes.size());
      server.PacketReceived(packet);
    }
  }
  TQuillanItem item;
  server.FindQuill("a", item);
  server.GetQuill(0, item);
  std::string name;
  server.GetTypeName(0, name);
  return 0;
}
