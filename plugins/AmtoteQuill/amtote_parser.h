#pragma once

// The AmTote tote message parser: one framed message (STX, two type letters, "|", fields
// separated by "|", groups ended by "\", the ETX counted in Len) applied to the feed
// document rooted at "Amtote", one section per message type.
//
// The parser keeps no state between messages and takes no lock: the owner runs
// ParseMessage and GenerateSampleData under the lock that guards the document.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/export.h"
#include "plugins/ToteSourceKit/tote_protocol.h"

namespace quillan::plugins::amtote {

using foundation::TXMLElement;
using foundation::TXMLUnicode;
using TLogEvent = tote::TToteLog;

// TGameType: the one protocol version (its ordinal is stored).
enum TGameType : std::int32_t { gt_serial = 0, gtNumOfGameType = 1 };
inline constexpr const char* GameTypeVersionText[gtNumOfGameType] = {"Third Party TV Protocol"};

// The receive buffer: STX .. ETX of at most 8193 bytes (as the other tote source's).
inline constexpr std::size_t kRxBufferSize = 8193;
// The sample generator's frame buffer.
inline constexpr std::size_t kSampleBufferSize = 8192;

// Value texts of codes; unknown codes stay as they are.
QUILLAN_API std::string ProbableTypeText(std::string_view Code);
QUILLAN_API std::string PoolNameText(std::string_view Code);
QUILLAN_API std::string TrackConditionText(std::string_view Code);
// Feed text as an element name: ASCII letters lowered; blanks, white space, control
// characters and the characters that end a tag, an attribute or a name ("<", ">", quotes,
// "&", "=", "/", "?", "!") become "_"; an empty text gives "_".
QUILLAN_API std::string ElementNameOf(std::string_view Text);

class QUILLAN_API TAmtoteParser final : public tote::IToteParser {
 public:
  void SetOnLog(TLogEvent Log) override { FOnLog = std::move(Log); }
  // Empties the document and creates the root "Amtote".
  void InitDataFeed(TXMLUnicode& FeedData) override;
  // Frame: STX through ETX (Len = its size).
  bool ParseMessage(std::string_view Frame, TXMLUnicode& FeedData, bool ExtraLog) override;
  // Parses the thirteen sample messages; MeetName is not used.
  void GenerateSampleData(std::string_view MeetName, TXMLUnicode& FeedData) override;
  // The sample messages' texts (without STX and ETX), in order.
  static const std::vector<std::string>& SampleTexts();

 private:
  TLogEvent FOnLog;
};

}  // namespace quillan::plugins::amtote
