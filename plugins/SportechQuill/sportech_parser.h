#pragma once

// The Sportech tote message parser: one framed message (STX, 63-byte header, data, five
// checksum digits; the ETX not counted) applied to the feed document: the frame checks, the
// header step and the message types of the protocol version it is made for (6.5 or 5.0:
// fifteen types alike in both, eleven that differ).
//
// The parser keeps no state between messages (all of it is in the document) and takes no
// lock: the owner runs ParseMessage and GenerateSampleData under the lock that guards the
// document. It never moves the document's cursor, so lookups and samples need no reset.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/export.h"
#include "plugins/ToteSourceKit/tote_protocol.h"

namespace quillan::plugins::sportech {

using foundation::TXMLElement;
using foundation::TXMLUnicode;

// TGameType: the protocol version a source is set to (ordinals are stored).
enum TGameType : std::int32_t { gt_v6_5 = 0, gt_v6_3 = 1, gt_v5_0 = 2, gtNumOfGameType = 3 };
inline constexpr const char* GameTypeVersionText[gtNumOfGameType] = {"6.5", "6.3 (not supported)", "5.0"};

inline constexpr std::size_t kHeaderLength = 64;
inline constexpr std::size_t kDataStart = 64;
inline constexpr std::size_t kTrailerLength = 5;
// The shortest frame with a header and the checksum: 64 + 5 bytes.
inline constexpr std::size_t kMinFrameLength = kHeaderLength + kTrailerLength;
// The receive buffer: STX .. ETX of at most 8193 bytes.
inline constexpr std::size_t kRxBufferSize = 8193;

using TLogEvent = tote::TToteLog;

// One message being parsed: its data and where its values go.
struct TMessage;

class QUILLAN_API TSportechParser final : public tote::IToteParser {
 public:
  // V65: the protocol 6.5 layouts, else 5.0.
  explicit TSportechParser(bool V65);
  ~TSportechParser() override;

  void SetOnLog(TLogEvent Log) override { FOnLog = std::move(Log); }
  const TLogEvent& OnLog() const { return FOnLog; }

  // Empties the document and creates the root "Sportech" with its "version".
  void InitDataFeed(TXMLUnicode& FeedData) override;
  // The 15-bit sum of bytes 1..Len-6 against the five digits at Len-5; false (logged)
  // when they differ or are not a number. Frame: the Len bytes before the ETX.
  bool Checksum(std::string_view Frame, bool ExtraLog) const { return ChecksumOf(Frame, ExtraLog, FOnLog); }
  static bool ChecksumOf(std::string_view Frame, bool ExtraLog, const TLogEvent& Log);
  // Frames under 63 bytes are refused with the too-short line.
  bool ParseMessage(std::string_view Frame, TXMLUnicode& FeedData, bool ExtraLog) override;
  // The untrimmed meet-name and version fields; empty for frames of 62 bytes or fewer.
  static std::string GetMeetName(std::string_view Frame);
  static std::string GetVersion(std::string_view Frame);
  // A sample meet from protocol 6.5 messages of every type but TV and NA.
  void GenerateSampleData(std::string_view MeetName, TXMLUnicode& FeedData) override;
  // The sample messages, in order, each framed STX .. checksum place ("99999").
  std::vector<std::string> SampleMessages(std::string_view MeetName);
  // The sample generator's random numbers (tests fix them).
  void SeedSamples(std::uint32_t Seed) {
    FRandom.seed(Seed);
    FSeeded = true;
  }

  // The header step and dispatch without the length test (the sample generator's way in).
  bool ParseHeader(std::string_view Frame, TXMLUnicode& FeedData, bool ExtraLog);

 private:
  void WriteLog(bool IsError, std::string_view Msg) const {
    if (FOnLog) FOnLog(IsError, Msg);
  }
  bool DispatchMessage(std::string_view Type, TMessage& M);
  // A 6.5-only type under 5.0: logged as Name + " message is not supported in protocol v5.0".
  bool NotInV50(std::string_view Name) const;
  int SampleRandom(int Modulus);  // Random(Modulus): 0 .. Modulus - 1

  bool FV65;
  TLogEvent FOnLog;
  std::mt19937 FRandom;
  bool FSeeded = false;  // else seeded from the system on first use
};

// The parser of a version; null for 6.3 and anything unknown.
QUILLAN_API std::unique_ptr<TSportechParser> NewSportechParser(std::int32_t GameType);

}  // namespace quillan::plugins::sportech
