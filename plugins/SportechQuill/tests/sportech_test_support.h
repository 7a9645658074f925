#pragma once

// Sportech messages as a tote system sends them (header, data, computed checksum), a parser
// over a document that records its log lines, and a source under a fake clock with a
// recording host wrapper.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/xml_document.h"
#include "plugins/SportechQuill/sportech_parser.h"
#include "plugins/SportechQuill/sportech_source.h"
#include "plugins/ToteSourceKit/tests/tote_parser_record.h"
#include "plugins/ToteSourceKit/tests/tote_source_fixture.h"

namespace quillan::plugins::sportech::testing {

struct THeader {
  std::string Version = "6.5";
  std::string Source = "ES";
  std::string Session = "0001";
  std::string MeetName = "GAME PARK";  // padded to 30
  std::string MeetNumber = "00001";
  std::string MeetId = "GPK";
  std::string PerformanceNumber = "0001";
  std::string PerformanceType = "EVE ";
};

inline std::string Padded(std::string Text, std::size_t Width) {
  Text.resize(Width, ' ');
  return Text;
}

// The five checksum digits of a frame's bytes 1.. (STX excluded).
inline std::string ChecksumDigits(std::string_view Body) {
  unsigned long long sum = 0;
  for (std::size_t i = 1; i < Body.size(); ++i) sum += static_cast<unsigned char>(Body[i]);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05llu", sum & 0x7FFF);
  return digits;
}

// STX, header, data, checksum: the Len bytes the parser gets (no ETX).
inline std::string Frame(const std::string& Type, const std::string& Race, const std::string& Data,
                         const THeader& H = {}) {
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", Data.size() + 69);
  std::string body = "\x02" + H.Version + H.Source + H.Session + Type + Padded(H.MeetName, 30) + H.MeetNumber +
                     H.MeetId + H.PerformanceNumber + H.PerformanceType + Race + length + Data;
  return body + ChecksumDigits(body);
}

// The bytes on the wire: the frame and its ETX.
inline std::string Wire(const std::string& Frame) { return Frame + "\x03"; }

inline std::string Judges(const std::string& Race, const std::string& Code) { return Wire(Frame("JM", Race, Code)); }

// A card of ten races of ten runners: about 6 KB in one frame on the wire.
inline std::string CardOfTenRaces() {
  std::string card = Padded("GAME PARK", 20) + "06102018" + "10";
  for (int race = 1; race <= 10; ++race) {
    card += (race < 10 ? "0" : "") + std::to_string(race) + std::string(92, 'x') + "10";
    for (int r = 0; r < 10; ++r) card += "00" + std::to_string(r) + std::string(36, 'n') + "1201" "1200" "005";
  }
  return Wire(Frame("CI", "01", card));
}

struct TParserFixture : tote::testing::TParserRecord {
  std::unique_ptr<TSportechParser> Parser;

  explicit TParserFixture(std::int32_t Version = gt_v6_5) { Use(Version); }
  void Use(std::int32_t Version) {
    Parser = NewSportechParser(Version);
    Listen(*Parser);
  }
  bool Parse(const std::string& Frame, bool Extra = false) { return Parser->ParseMessage(Frame, Doc, Extra); }
  // The element at Path below the first meet (Path empty: the meet).
  const foundation::TXMLElement* At(const std::string& Path) const {
    return Doc.ByPathIndexed(Path.empty() ? std::string("meets\\meet") : "meets\\meet\\" + Path);
  }
  // Attribute (or, with an empty name, the text) at Path; "<none>" when missing.
  std::string Value(const std::string& Path, const std::string& Attribute = "") const {
    const auto* e = At(Path);
    if (e == nullptr) return "<none>";
    if (Attribute.empty()) return e->Text().Value();
    const auto* a = e->Attributes().Find(Attribute);
    return a == nullptr ? "<none>" : a->Value();
  }
};

using TSourceFixture = tote::testing::TToteSourceFixture<TSportechSource>;

}  // namespace quillan::plugins::sportech::testing
