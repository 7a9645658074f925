#pragma once

// The Sportech tote message parser: one framed message (STX, 63-byte header, data, five
// checksum digits; the ETX not counted) applied to the feed document. The base class holds
// the frame checks, the header step, the document rules and the fifteen message types both
// protocol versions share; one subclass per supported version adds the eleven that differ.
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

class QUILLAN_API TSportechParser : public tote::IToteParser {
 public:
  TSportechParser();
  ~TSportechParser() override;

  void SetOnLog(TLogEvent Log) override { FOnLog = std::move(Log); }
  const TLogEvent& OnLog() const { return FOnLog; }

  // Empties the document and creates the root "Sportech" (the subclasses add "version").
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

 protected:
  void WriteLog(bool IsError, std::string_view Msg) const {
    if (FOnLog) FOnLog(IsError, Msg);
  }

  // The version-dependent message types.
  virtual bool ParseFeatureProbables(TMessage& M) = 0;
  virtual bool ParseWPSProbables(TMessage& M) = 0;
  virtual bool ParseTopNFeatureProbables(TMessage& M) = 0;
  virtual bool ParseFinish(TMessage& M) = 0;
  virtual bool ParseResult(TMessage& M) = 0;
  virtual bool ParseWillpays(TMessage& M) = 0;
  virtual bool ParsePoolScore123(TMessage& M) = 0;
  virtual bool ParseTwoLeggedPoolOdds(TMessage& M) = 0;
  virtual bool ParseTripleValues(TMessage& M) = 0;
  virtual bool ParsePoolGuarantees(TMessage& M) = 0;
  virtual bool ParsePickNLiveMoney(TMessage& M) = 0;

 private:
  bool DispatchMessage(std::string_view Type, TMessage& M);
  int SampleRandom(int Modulus);  // Random(Modulus): 0 .. Modulus - 1

  TLogEvent FOnLog;
  std::mt19937 FRandom;
  bool FSeeded = false;  // else seeded from the system on first use
};

class QUILLAN_API TSportechParser_v6_5 final : public TSportechParser {
 public:
  void InitDataFeed(TXMLUnicode& FeedData) override;

 protected:
  bool ParseFeatureProbables(TMessage& M) override;
  bool ParseWPSProbables(TMessage& M) override;
  bool ParseTopNFeatureProbables(TMessage& M) override;
  bool ParseFinish(TMessage& M) override;
  bool ParseResult(TMessage& M) override;
  bool ParseWillpays(TMessage& M) override;
  bool ParsePoolScore123(TMessage& M) override;
  bool ParseTwoLeggedPoolOdds(TMessage& M) override;
  bool ParseTripleValues(TMessage& M) override;
  bool ParsePoolGuarantees(TMessage& M) override;
  bool ParsePickNLiveMoney(TMessage& M) override;
};

class QUILLAN_API TSportechParser_v5_0 final : public TSportechParser {
 public:
  void InitDataFeed(TXMLUnicode& FeedData) override;

 protected:
  bool ParseFeatureProbables(TMessage& M) override;
  bool ParseWPSProbables(TMessage& M) override;
  bool ParseTopNFeatureProbables(TMessage& M) override;
  bool ParseFinish(TMessage& M) override;
  bool ParseResult(TMessage& M) override;
  bool ParseWillpays(TMessage& M) override;
  bool ParsePoolScore123(TMessage& M) override;
  bool ParseTwoLeggedPoolOdds(TMessage& M) override;
  bool ParseTripleValues(TMessage& M) override;
  bool ParsePoolGuarantees(TMessage& M) override;
  bool ParsePickNLiveMoney(TMessage& M) override;
};

// The parser of a version; null for 6.3 and anything unknown.
QUILLAN_API std::unique_ptr<TSportechParser> NewSportechParser(std::int32_t GameType);

}  // namespace quillan::plugins::sportech
