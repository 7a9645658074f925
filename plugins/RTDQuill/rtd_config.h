#pragma once

// The settings of an RTD source: transport, receive logging, a description and the
// user-defined fields that cut values out of the feed image. Start bytes follow from the
// lengths; the dialog edits a copy.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/xml_interfaces.h"
#include "platform/export.h"
#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::rtd {

enum TJustification : std::int32_t { jLeft = 0, jCenter = 1, jRight = 2 };
enum TComMode : std::int32_t { sgmSerial = 0, sgmTCP = 1, sgmUDP = 2 };

// A packet writes at an offset of five digits a text of at most 16360 bytes: no byte beyond
// this index + 1 can ever be written.
inline constexpr std::int64_t kMaxFeedSize = 99999 + 16360;

struct TRTDField {
  std::string Name;
  std::int32_t Length = 0;     // below 0 counts as 0
  std::int64_t StartByte = 0;  // 0-based position in the feed image
  bool Trim = false;
  TJustification Justify = jLeft;  // edited and stored, not applied to values
  std::string Sample;
  std::int32_t FieldNum = 0;  // index in the list
};

class QUILLAN_API TRTDConfig {
 public:
  std::int32_t Mode = sgmSerial;  // TComMode
  device::TSerialSettings Serial;
  std::int32_t NetPort = 7795;  // TCP and UDP
  std::uint8_t SOP = 0;         // stored; framing uses SYN and ETB
  std::uint8_t EOP = 0;
  std::int32_t LogMode = 0;  // device::TLogMode
  std::string Description;

  TRTDConfig() = default;
  TRTDConfig(const TRTDConfig& Other) { *this = Other; }
  TRTDConfig& operator=(const TRTDConfig& Other);

  void ClearFields();
  // Appends Item (its FieldNum set); a name already present keeps its first field.
  void AddField(const TRTDField& Item);
  const TRTDField* FieldByName(std::string_view Name) const;  // exact, case-sensitive
  const TRTDField* GetField(int Index) const;                 // 0-based; nullptr beyond the count
  TRTDField* GetField(int Index);
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  // Each field's start byte is the sum of the lengths before it.
  void Recalc();
  // The last field's start byte plus its length; 0 without fields.
  std::int64_t TotalLength() const { return FTotalLength; }
  // The feed image's size: TotalLength + 1024, at most kMaxFeedSize.
  std::size_t FeedSize() const;

  void SaveToXML(contract::IXML* xml) const;
  // Missing keys take the stored defaults (port 1, mode TCP, net port 7795, flow control 0).
  void LoadFromXML(contract::IXML* xml);

 private:
  std::vector<TRTDField> FFields;
  std::unordered_map<std::string, int> FHashedList;
  std::int64_t FTotalLength = 0;
};

}  // namespace quillan::plugins::rtd
