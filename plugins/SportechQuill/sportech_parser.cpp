/*
 * Applies one framed message to the feed document. ParseMessage refuses frames too short for
 * header and checksum, then ParseHeader cuts the fixed-width header, finds or creates the meet it
 * names and stamps it. It fills a TMessage with the bytes between header and checksum, and
 * DispatchMessage hands that to the body parser chosen by the two type characters and, for some
 * types, by FV65. ChecksumOf stands apart: ParseMessage does not call it, so a caller that wants
 * the test runs it first.
 */
#include "plugins/SportechQuill/sportech_parser.h"

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/SportechQuill/sportech_document.h"
#include "plugins/ToteSourceKit/tote_stamp.h"

namespace quillan::plugins::sportech {

using device::EscapeReceivedBytes;

namespace {

// Offset counts from the STX at 0. Attribute names the field in the document, Display names it in
// the log line.
struct THeaderField {
  std::size_t Offset;
  std::size_t Width;
  const char* Attribute;
  const char* Display;
};
// The fields adjoin, each offset being the one before plus its width: 12 + 30 = 42, 42 + 5 = 47,
// up to 60 + 4 = 64, which is kHeaderLength. The order must match the enum below, whose values
// index this table.
constexpr THeaderField kHeader[] = {
    {1, 3, "version", "Protocol Version"},
    {4, 2, "source_id", "TRA Source ID"},
    {6, 4, "session", "Session Number"},
    {10, 2, "message_type", "Message Type"},
    {12, 30, "meet_name", "Meet Name"},
    {42, 5, "meet_number", "Meet Number"},
    {47, 3, "meet_id", "TRA Meet ID"},
    {50, 4, "performance_number", "Performance Number"},
    {54, 4, "performance_type", "Performance Type"},
    {58, 2, "race_number", "Race Number"},
    {60, 4, "length", "Length"},
};
// hfMeetName to hfPerfType must stay adjacent: ParseHeader loops over that range both to recognise
// a meet and to write its attributes.
enum { hfVersion, hfSource, hfSession, hfType, hfMeetName, hfMeetNumber, hfMeetId, hfPerfNumber, hfPerfType, hfRace };

// substr throws when the offset lies past the end, so such a field is returned empty; a field that
// starts inside the frame is cut to what is there.
std::string_view Field(std::string_view Frame, std::size_t Offset, std::size_t Width) {
  return Offset >= Frame.size() ? std::string_view() : Frame.substr(Offset, Width);
}

}  // namespace

TSportechParser::TSportechParser(bool V65) : FV65(V65) {}
TSportechParser::~TSportechParser() = default;

void TSportechParser::InitDataFeed(TXMLUnicode& FeedData) {
  FeedData.Clear();
  TXMLElement* root = FeedData.NewElement(nullptr, "Sportech");
  root->AddAttribute("version", FV65 ? "6.5" : "5.0");
  FeedData.SetCurrentElement(root);
}

bool TSportechParser::ChecksumOf(std::string_view Frame, bool ExtraLog, const TLogEvent& Log) {
  auto WriteLog = [&](bool IsError, const std::string& Msg) {
    if (Log) Log(IsError, Msg);
  };
  const std::size_t len = Frame.size();
  std::uint64_t sum = 0;
  // The sum skips the STX and stops before the five digits. Writing i + 5 < len, not i < len - 5,
  // keeps a frame under five bytes from wrapping the unsigned length.
  for (std::size_t i = 1; i + 5 < len; ++i) sum += static_cast<std::uint8_t>(Frame[i]);
  // Fifteen bits give at most 32767, so the sum always fits five digits; a raw sum of 40000
  // becomes 7232.
  sum &= 0x7FFF;
  const std::string_view digits = len >= 5 ? Frame.substr(len - 5) : std::string_view();
  bool passed = false;
  if (digits.size() == 5) {
    std::size_t i = 0;
    while (i < 5 && digits[i] == ' ') ++i;
    std::uint64_t value = 0;
    // Leading blanks count as padding, so "  123" reads as 123, but five blanks leave no digit and
    // fail.
    bool number = i < 5;
    for (; i < 5 && number; ++i) {
      if (digits[i] < '0' || digits[i] > '9') number = false;
      value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    }
    passed = number && value == sum;
  }
  if (!passed) WriteLog(false, "message checksum failed: *" + EscapeReceivedBytes(Frame) + "*");
  if (ExtraLog)
    WriteLog(false, "Extra Logging: checksum of *" + EscapeReceivedBytes(Frame) + "*, sum: " + std::to_string(sum) +
                        " vs check: " + EscapeReceivedBytes(digits));
  return passed;
}

std::string TSportechParser::GetMeetName(std::string_view Frame) {
  return Frame.size() > 62 ? platform::AnsiToUtf8(Field(Frame, 12, 30)) : std::string();
}

std::string TSportechParser::GetVersion(std::string_view Frame) {
  return Frame.size() > 62 ? platform::AnsiToUtf8(Field(Frame, 1, 3)) : std::string();
}

bool TSportechParser::ParseMessage(std::string_view Frame, TXMLUnicode& FeedData, bool ExtraLog) {
  // A frame without room for header and checksum has no data to read.
  if (Frame.size() < kMinFrameLength) {
    WriteLog(false, "Rx: message length too short, flushing current buffer [" + EscapeReceivedBytes(Frame) + "]");
    return false;
  }
  if (ExtraLog) WriteLog(false, "Extra Logging: Message Received [" + EscapeReceivedBytes(Frame) + "]");
  const bool result = ParseHeader(Frame, FeedData, ExtraLog);
  if (ExtraLog)
    WriteLog(false, "Extra Logging: Parse Message *" + EscapeReceivedBytes(Frame) + "* into *TXMLElement*");
  return result;
}

bool TSportechParser::ParseHeader(std::string_view Frame, TXMLUnicode& FeedData, bool ExtraLog) {
  // Data's length below is the frame size less kMinFrameLength, which would wrap for a shorter
  // frame.
  if (Frame.size() < kMinFrameLength) return false;
  // Only the header is tested here, as the fields need conversion only for their own bytes; the
  // data is tested separately for m.Ascii.
  const bool ascii = platform::IsAscii(Frame.substr(0, kHeaderLength));
  std::string fields[std::size(kHeader)];
  for (std::size_t i = 0; i < std::size(kHeader); ++i) {
    const std::string_view bytes = Field(Frame, kHeader[i].Offset, kHeader[i].Width);
    fields[i] = ascii ? std::string(bytes) : platform::AnsiToUtf8(bytes);
  }
  TXMLElement* root = FeedData.Root();
  if (root == nullptr) {
    InitDataFeed(FeedData);
    root = FeedData.Root();
  }
  TXMLElement* meets = root->Find("meets");
  TXMLElement* meet = nullptr;
  if (meets == nullptr) {
    meets = FeedData.NewElement(root, "meets");
  } else {
    // A meet is the same when all five attributes from meet_name to performance_type equal the
    // untrimmed fields. The race number is not part of the key, so messages for different races of
    // a performance share one meet element.
    for (int i = 0; i < meets->Count() && meet == nullptr; ++i) {
      TXMLElement* e = meets->GetElement(i);
      if (e->Name() != "meet") continue;
      bool same = true;
      for (int f = hfMeetName; f <= hfPerfType && same; ++f) {
        const auto* a = e->Attributes().Find(kHeader[f].Attribute);
        same = a != nullptr && a->Value() == fields[f];
      }
      if (same) meet = e;
    }
  }
  if (meet == nullptr) {
    meet = FeedData.NewElement(meets, "meet");
    for (int f = hfMeetName; f <= hfPerfType; ++f) meet->AddAttribute(kHeader[f].Attribute, fields[f]);
  }
  TMessage m(FeedData);
  m.Meet = meet;
  // Taken once per message, so the meet and the elements stamped later carry the same time. The
  // meet is stamped before dispatch, so even a type that ends in false updates it.
  m.Stamp = tote::LocalStamp();
  m.Stamp_(meet);
  if (ExtraLog) {
    std::string line = "Extra Logging: Parsed Header: ";
    for (std::size_t i = 0; i < std::size(kHeader); ++i)
      line += std::string(kHeader[i].Display) + "=\"" + fields[i] + "\"; ";
    WriteLog(false, line);
  }
  m.Race = fields[hfRace];
  // Drops the 64 header bytes and the 5 checksum digits: a 69-byte frame leaves empty data, a
  // 75-byte one leaves 6 bytes.
  m.Data = Frame.substr(kDataStart, Frame.size() - kMinFrameLength);
  m.ExtraLog = ExtraLog;
  m.Ascii = ascii && platform::IsAscii(m.Data);
  // Points at the parser's own handler, which outlives this local message.
  m.Log = &FOnLog;
  return DispatchMessage(Field(Frame, 10, 2), m);
}

bool TSportechParser::DispatchMessage(std::string_view Type, TMessage& M) {
  if (Type.size() == 2) {
    // Packs both characters into one integer so a switch can select on them: "RI" is 0x52 and
    // 0x49, giving 0x5249. A byte above 0x7F matches no label, whether char is signed or not.
    switch ((Type[0] << 8) | Type[1]) {
      case ('R' << 8) | 'I': return ParseRaceInformation(M);
      case ('B' << 8) | 'I': return ParseRaceBettingInformation(M);
      case ('W' << 8) | 'O': return ParseWinOdds(M);
      case ('P' << 8) | 'B': return ParseFeatureProbablesOf(M, FV65);
      case ('S' << 8) | 'P': return ParseWPSProbablesOf(M, FV65);
      case ('T' << 8) | 'F': return ParseTopNFeatureProbablesOf(M, FV65);
      case ('W' << 8) | 'R': return ParseWPSRunnerTotals(M);
      case ('P' << 8) | 'T': return ParsePoolTotal(M);
      case ('R' << 8) | 'O': return ParseRunningOrder(M);
      case ('T' << 8) | 'T': return ParseTeletimer(M);
      case ('J' << 8) | 'M': return ParseJudgesMessage(M);
      case ('F' << 8) | 'N': return ParseFinishOf(M, FV65);
      case ('R' << 8) | 'S': return ParseResultOf(M, FV65);
      case ('W' << 8) | 'P': return ParseWillpaysOf(M, FV65);
      case ('R' << 8) | 'N': return ParseScratchRunner(M);
      case ('P' << 8) | 'S': return ParseScratchPools(M);
      case ('L' << 8) | '2': return ParseTwoLeggedPool(M);
      case ('L' << 8) | '3': return ParseThreeLeggedPool(M);
      case ('S' << 8) | 'M': return FV65 ? ParsePoolScore123Of(M) : NotInV50("123 Pool Score");
      case ('C' << 8) | 'I': return ParseCardInformation(M);
      case ('C' << 8) | 'C': return ParseCardChange(M);
      case ('O' << 8) | '2': return FV65 ? ParseTwoLeggedPoolOddsOf(M) : NotInV50("2 Legged Pool");
      case ('T' << 8) | 'V': return FV65 ? ParseTripleValuesOf(M) : NotInV50("Triple Values");
      case ('P' << 8) | 'G': return FV65 ? ParsePoolGuaranteesOf(M) : NotInV50("Pool Guarantees");
      case ('N' << 8) | 'A': return ParseRunnerName(M);
      case ('P' << 8) | 'L': return FV65 ? ParsePickNLiveMoneyOf(M) : NotInV50("Pickn Live Money");
      // A known type with nothing to read: it returns false without the "not implemented" line
      // that default leads to.
      case ('F' << 8) | 'U': return false;
      default: break;
    }
  }
  WriteLog(true, "Message Type \"" + EscapeReceivedBytes(Type) + "\" is not implemented in this version.");
  return false;
}

bool TSportechParser::NotInV50(std::string_view Name) const {
  WriteLog(true, std::string(Name) + " message is not supported in protocol v5.0");
  return false;
}

std::unique_ptr<TSportechParser> NewSportechParser(std::int32_t GameType) {
  if (GameType == gt_v6_5) return std::make_unique<TSportechParser>(true);
  if (GameType == gt_v5_0) return std::make_unique<TSportechParser>(false);
  return nullptr;
}

}  // namespace quillan::plugins::sportech
