#pragma once

// TFieldFeedSource: what the scoreboard sources that keep a feed image share (OES, White
// Way). Packets write into a fixed image; the selected table cuts fields out of it by offset
// and width and names them, served as one Description/Values grid (trimmed on the source's
// setting). A request after three seconds without packets reports stale data once; the next
// packet reports fresh data.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/device_source.h"
#include "plugins/DeviceKit/feed_timing.h"

namespace quillan::plugins::device {

inline constexpr std::size_t kFieldFeedSize = 1025;
using TFieldFeed = std::array<std::uint8_t, kFieldFeedSize>;

// The fields of the selected table: row i (0-based) is Widths[i] bytes at Offsets[i].
struct TFieldTable {
  int NumFields = 0;
  const std::vector<std::string>* Descriptions = nullptr;
  const std::vector<int>* Widths = nullptr;
  const std::vector<int>* Offsets = nullptr;
};

class QUILLAN_API TFieldFeedSource : public TDeviceSourceBase {
 public:
  void Init(contract::IQuillanWrapper* Wrapper) override;
  bool GetDataFromXML(foundation::TXMLUnicode* Request, std::string& Data) override;
  // Field Row's text as served (not trimmed).
  std::string FieldText(int Row);

 protected:
  TFieldFeedSource(std::string Name, platform::TTickClock& Clock, TFieldFeed Blank);

  // Under FLock: the selected table, and whether served texts are trimmed.
  virtual TFieldTable FieldTable() const = 0;
  virtual bool TrimText() const = 0;

  // A framed packet arrived at Now and its checksum Passed or not. It counts as fresh data
  // either way ("<name> received fresh data." when the feed was stale); a failed one is
  // logged ("<name> checksum failed: *<packet>*") and reported ("Rx: Checksum error,
  // flushing buffer [<packet>]"). Returns Passed.
  bool PacketChecked(std::string_view Packet, bool Passed, std::int64_t Now);

  platform::TTickClock& FClock;
  TFieldFeed FFeed;

 private:
  std::string FieldTextLocked(int Row) const;
  std::string DescriptionLocked(int Row) const;
  void WriteGrid(contract::IXML* xml) override;

  TStaleMonitor FStale{3000};
};

}  // namespace quillan::plugins::device
