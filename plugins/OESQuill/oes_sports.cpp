/*
 * Translates the packets of eleven sports into feed images of fixed layout and builds the tables
 * that describe those layouts. SportTable hands out a table whose Convert function wraps the
 * packet in a TPacket, checks identifier and length, and writes the feed through a TWriter. The
 * writer blanks dark digits and raises Changed when it is destroyed. The offsets written by a
 * converter and the field widths listed in BuildTables describe the same bytes, so neither may
 * change without the other.
 */
#include "plugins/OESQuill/oes_sports.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillan::plugins::oes {

namespace {

// The packet as converters read it: bytes past its end read as zero, so no table can make a
// converter read beyond the packet.
struct TPacket {
  std::string_view Bytes;
  std::uint8_t operator[](int I) const {
    return I >= 0 && static_cast<std::size_t>(I) < Bytes.size() ? static_cast<std::uint8_t>(Bytes[I]) : 0;
  }
  int L() const { return static_cast<int>(Bytes.size()); }
  std::uint8_t Id() const { return (*this)[1]; }
  // Bit 7 carries a flag beside the digit: 0xB5 is the digit "5" with the flag set, and D gives
  // 0x35.
  std::uint8_t D(int I) const { return (*this)[I] & 0x7F; }
  bool B7(int I) const { return ((*this)[I] & 0x80) != 0; }
  char Star(int I) const { return B7(I) ? '*' : ' '; }
  char One(int I) const { return B7(I) ? '1' : ' '; }
  char Sep(int I, int J) const { return !B7(I) ? ' ' : (B7(J) ? ':' : '.'); }
  char Bit(int I, int B) const { return ((*this)[I] >> B) & 1 ? '*' : ' '; }
  // Every bit of M must be set, so one byte can satisfy several masks: 0x35 matches 0x31 and 0x34,
  // but not 0x38.
  char Mask(int I, std::uint8_t M) const { return ((*this)[I] & M) == M ? '*' : ' '; }
};

// Writes feed fields. The controller sends ":" for a dark digit: within the byte ranges
// named by Blank (before the writes) a ":" is written as a blank. Separators lie outside
// those ranges and keep their ":".
struct TWriter {
  const TPacket& R;
  TFeedImage& F;
  bool& Changed;                   // set on leaving when a write changed a byte
  // Collected by OR over all writes, which spares a branch per byte; it is not zero as soon as one
  // write altered a byte.
  std::uint8_t Diff = 0;           // the bits any write changed
  std::uint64_t Mask[2] = {0, 0};  // feed bytes 0..127

  // Changed is raised only here, when the converter returns, and is never cleared, so the caller
  // has to start it at false.
  ~TWriter() { Changed = Changed || Diff != 0; }

  [[gnu::always_inline]] void Blank(int From, int To) {
    // From and To are both included, and the range is cut at the word border. Blank(0, 71) sets
    // all 64 bits of word 0 and bits 0 to 7 of word 1. For Blank(47, 57) word 1 gets hi = -7 and
    // is skipped, which also keeps the shift counts in range.
    for (int word = 0; word < 2; ++word) {
      const int lo = std::max(From, word * 64) - word * 64;
      const int hi = std::min(To, word * 64 + 63) - word * 64;
      if (lo <= hi) Mask[word] |= (~std::uint64_t{0} >> (63 - (hi - lo))) << lo;
    }
  }
  [[gnu::always_inline]] void Put(int At, std::uint8_t Value) {
    // The test against 128 keeps the index into Mask at 0 or 1; from feed byte 128 on a ":" is
    // never blanked.
    const bool masked = At < 128 && ((Mask[At >> 6] >> (At & 63)) & 1) != 0;
    const std::uint8_t byte = masked && Value == ':' ? ' ' : Value;
    std::uint8_t& target = F[static_cast<std::size_t>(At)];
    // Compared after blanking: a dark digit over an existing blank is no change.
    Diff |= static_cast<std::uint8_t>(target ^ byte);
    target = byte;
  }
  [[gnu::always_inline]] void Put(int At, char Value) { Put(At, static_cast<std::uint8_t>(Value)); }
  void Copy(int At, int From, int Count) {
    // Bytes are taken raw, with bit 7, but still pass through Put. So 0x3A becomes a blank inside
    // a blanked range while 0xBA stays as it is.
    for (int i = 0; i < Count; ++i) Put(At + i, R[From + i]);
  }
  // D(a) D(a+1) SEP(a+2,a+1) D(a+2) D(a+3): the game time of most sports.
  [[gnu::always_inline]] void GameTime(int At, int A) {
    // Four packet bytes become five feed bytes: 0x31 0xB2 0xB3 0x34 gives "12:34", and with 0x32
    // as the second byte "12.34".
    Put(At, R.D(A));
    Put(At + 1, R.D(A + 1));
    Put(At + 2, R.Sep(A + 2, A + 1));
    Put(At + 3, R.D(A + 2));
    Put(At + 4, R.D(A + 3));
  }
  // Feed bytes 0-8 of most sports: STX, identifier, stoppage, game time, period.
  [[gnu::always_inline]] void TimeHead() {
    Copy(0, 0, 2);
    // Packet byte 2 is used twice: its flag is the stoppage, its low bits are the first digit of
    // the game time. The separator lands on feed byte 5, which is why the callers' Blank ranges
    // leave that byte out.
    Put(2, R.Star(2));
    GameTime(3, 2);
    Put(8, R[6]);
  }
  // D(a) SEP(a+1,a) D(a+1) and D(a+2), or R[a+2] raw: penalty and advantage times.
  [[gnu::always_inline]] void Clock4(int At, int A, bool LastRaw = false) {
    // Three packet bytes become four feed bytes, with the separator at At + 1. LastRaw keeps bit 7
    // of the last digit in the feed.
    Put(At, R.D(A));
    Put(At + 1, R.Sep(A + 1, A));
    Put(At + 2, R.D(A + 1));
    Put(At + 3, LastRaw ? R[A + 2] : R.D(A + 2));
  }
};

bool Football(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  // Another message type is no error: it is accepted without touching the feed, so the caller does
  // not report a wrong length.
  if (R.Id() != 'f') return true;
  // Counted without the closing CR: bytes 0 to 22 are data, and byte 23 is the checksum, which is
  // not copied to the feed.
  if (R.L() != 24) return false;
  TWriter w{R, Feed, Changed};
  w.Blank(2, 4), w.Blank(6, 26);
  w.TimeHead();
  // Scores have three places, the hundreds being the flag of the tens byte: 0xB1 0x32 gives "112",
  // 0x31 0x32 gives " 12".
  w.Put(9, R.One(7)), w.Put(10, R.D(7)), w.Put(11, R.D(8));
  w.Put(12, R.One(9)), w.Put(13, R.D(9)), w.Put(14, R.D(10));
  w.Copy(15, 11, 2);
  // The whole byte is compared here, so 0x38 without the flag shows no possession.
  w.Put(17, R[13] == 0xB8 ? '*' : ' ');
  w.Put(18, R[14] == 0xB8 ? '*' : ' ');
  w.Copy(19, 15, 8);
  return true;
}

bool Lacrosse(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  // The longer form carries four more bytes, 42 to 45, and everything behind them moves up by
  // four.
  if (R.L() != 46 && R.L() != 50) return false;
  const bool longer = R.L() == 50;
  TWriter w{R, Feed, Changed};
  w.Blank(2, 4), w.Blank(6, 27), w.Blank(29, 33), w.Blank(35, 39), w.Blank(41, 45);
  w.Blank(47, longer ? 57 : 53);
  w.TimeHead();
  w.Copy(9, 7, 4);
  // The flags of bytes 11 to 14 form a binary number with byte 11 as the highest bit: flags on 12
  // and 14 give 4 + 1 = 5. The digits in the same bytes are written separately below.
  const int shots = 8 * R.B7(11) + 4 * R.B7(12) + 2 * R.B7(13) + R.B7(14);
  w.Put(13, static_cast<std::uint8_t>(std::to_string(shots)[0]));
  for (int i = 0; i < 4; ++i) w.Put(14 + i, R.D(11 + i));
  w.Copy(18, 15, 9);  // segment, values, shot totals, home pen 1
  w.Clock4(27, 24);
  w.Copy(31, 27, 2);
  w.Clock4(33, 29);
  w.Copy(37, 32, 2);
  w.Clock4(39, 34);
  w.Copy(43, 37, 2);
  w.Clock4(45, 39);
  // The flag byte and the shot clock lie behind the extra bytes, so their positions depend on the
  // form; the feed positions do not.
  const int flags = longer ? 48 : 44;
  w.Copy(49, longer ? 46 : 42, 2);
  w.Put(51, R.Bit(flags, 0)), w.Put(52, R.Bit(flags, 2)), w.Put(53, R.Bit(flags, 3));
  // The shorter form has no corner kicks, and feed bytes 54 to 57 keep what they held.
  if (longer) w.Copy(54, 42, 4);
  return true;
}

bool Baseball7929(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  if (R.L() != 51) return false;
  TWriter w{R, Feed, Changed};
  // The packet already has the order of the fields and no built separators, so the full range can
  // be blanked and 50 bytes go across in one copy. The checksum, byte 50, stays behind.
  w.Blank(0, 49);
  w.Copy(0, 0, 50);
  return true;
}

bool Basketball(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  const std::uint8_t id = R.Id();
  // Known messages that carry nothing for the feed are accepted at any length.
  if (id == 'h' || id == 'g' || id == 'M') return true;
  // Each message has its own length: a short "t" would otherwise be read from the bytes
  // behind its end.
  const int expected = id == 't' ? 22 : (id == 's' || id == 'n') ? 10 : 0;
  // An unknown identifier is tolerated without a write if its length is one of the two in use;
  // otherwise it counts as a bad packet.
  if (expected == 0) return R.L() == 22 || R.L() == 10;
  if (R.L() != expected) return false;
  // The three messages own separate parts of the feed: "t" bytes 0 to 35, "s" 36 to 43 and "n" 44
  // to 56. Each leaves the other two parts as they were last received.
  TWriter w{R, Feed, Changed};
  if (id == 't') {
    w.Blank(2, 4), w.Blank(6, 35);
    w.TimeHead();
    // The hundreds flag may sit on either digit of the score.
    w.Put(9, R.B7(7) || R.B7(8) ? '1' : ' '), w.Put(10, R.D(7)), w.Put(11, R.D(8));
    w.Put(12, R.B7(9) || R.B7(10) ? '1' : ' '), w.Put(13, R.D(9)), w.Put(14, R.D(10));
    w.Put(15, R.D(11));
    // The count is in bits 2 and 3 of byte 16 and is valid only with the flag of byte 11: 0x38 >>
    // 2 is 14, and 14 & 3 gives "2". Bits 0 and 1 of the same byte are possession and bonus.
    w.Put(16, static_cast<std::uint8_t>(R.B7(11) ? '0' + ((R[16] >> 2) & 3) : '0'));
    w.Put(17, R.D(12));
    w.Put(18, static_cast<std::uint8_t>(R.B7(12) ? '0' + ((R[17] >> 2) & 3) : '0'));
    w.Put(19, R.One(13)), w.Put(20, R.D(13));
    w.Put(21, R.One(14)), w.Put(22, R.D(14));
    w.Put(23, R[15]);
    w.Put(24, R.Bit(16, 0)), w.Put(25, R.Bit(16, 1)), w.Put(26, R.Bit(17, 0)), w.Put(27, R.Bit(17, 1));
    // A flag on either digit means tenths: 0xB4 0x37 gives " 4.7", while 0x32 0x34 gives "24" and
    // two blanks. All four bytes are written both ways, so nothing of the other form is left.
    if (R.B7(18) || R.B7(19)) {
      w.Put(28, ' '), w.Put(29, R.D(18)), w.Put(30, '.'), w.Put(31, R.D(19));
    } else {
      w.Put(28, R.D(18)), w.Put(29, R.D(19)), w.Put(30, ' '), w.Put(31, ' ');
    }
    for (int b = 0; b < 4; ++b) w.Put(32 + b, R.Bit(20, b));
  } else if (id == 's') {
    w.Blank(36, 43);
    w.Copy(36, 1, 8);
  } else {
    // The break time's separator is feed byte 48, hence the gap between the ranges.
    w.Blank(46, 47), w.Blank(49, 52);
    w.Put(44, R[1]);
    w.Put(45, R.Star(2));
    w.GameTime(46, 2);
    w.Copy(51, 6, 2);
    for (int b = 0; b < 4; ++b) w.Put(53 + b, R.Bit(8, b));
  }
  return true;
}

bool Hockey(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  if (R.L() != 44) return false;
  TWriter w{R, Feed, Changed};
  w.Blank(2, 4), w.Blank(6, 22), w.Blank(24, 28), w.Blank(30, 34), w.Blank(36, 40), w.Blank(42, 46);
  w.TimeHead();
  w.Copy(9, 7, 4);
  // Packet bytes 11 to 14 are not used for this sport, so the copy resumes at byte 15.
  w.Copy(13, 15, 9);  // segment, values, shot totals, home pen 1 number
  // Unlike in lacrosse, the last digit of each penalty time goes into the feed with its bit 7.
  w.Clock4(22, 24, true);
  w.Copy(26, 27, 2);
  w.Clock4(28, 29, true);
  w.Copy(32, 32, 2);
  w.Clock4(34, 34, true);
  w.Copy(38, 37, 2);
  w.Clock4(40, 39, true);
  w.Put(44, R.Bit(42, 0)), w.Put(45, R.Bit(42, 2)), w.Put(46, R.Bit(42, 3));
  return true;
}

bool Soccer(std::string_view Packet, TFeedImage& Feed, THandlingFlags Flags, bool& Changed) {
  const TPacket R{Packet};
  if (R.L() != 31) return false;
  TWriter w{R, Feed, Changed};
  w.Blank(2, 4), w.Blank(6, 31);
  w.Copy(0, 0, 2);
  // For matches beyond 99 minutes the flag of byte 2 is the hundreds digit: 0xB0 0xB4 0xB1 0x35
  // gives "104:15" with the option set and " 04:15" without it.
  w.Put(2, (Flags & hfGameTimeOver99) != 0 && R.B7(2) ? '1' : ' ');
  w.Put(3, R.D(2)), w.Put(4, R.D(3));
  // Byte 3 switches the separator on and byte 4 selects ":", the reverse of GameTime, so that
  // helper cannot be used here.
  w.Put(5, R.Sep(3, 4));
  w.Put(6, R.D(4)), w.Put(7, R.D(5));
  w.Put(8, R[6]);
  w.Copy(9, 7, 23);
  return true;
}

bool Volleyball(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  const std::uint8_t id = R.Id();
  // As in basketball, each message has its own length.
  const int expected = id == 'v' ? 44 : id == 's' ? 11 : 0;
  // As in basketball, an unknown identifier passes without a write when its length is a known one.
  if (expected == 0) return R.L() == 44 || R.L() == 11;
  if (R.L() != expected) return false;
  TWriter w{R, Feed, Changed};
  if (id == 'v') {
    w.Blank(2, 4), w.Blank(6, 43);
    w.TimeHead();
    w.Copy(9, 7, 9);  // scores, TOLs, filler, segment
    w.Put(18, R[16] == '1' ? '*' : ' ');
    w.Put(19, R[17] == '1' ? '*' : ' ');
    w.Copy(20, 18, 24);  // games won, game scores, filler
    w.Put(44, R.Mask(42, 0x31)), w.Put(45, R.Mask(42, 0x34)), w.Put(46, R.Mask(42, 0x38));
  } else {
    // The "s" message has its own nine bytes of the feed, 47 to 55, and leaves the match data
    // alone.
    w.Blank(47, 55);
    w.Copy(47, 1, 9);
  }
  return true;
}

bool Wrestling(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  if (R.L() != 48) return false;
  TWriter w{R, Feed, Changed};
  w.Blank(2, 4), w.Blank(6, 29), w.Blank(31, 33), w.Blank(35, 37), w.Blank(43, 45), w.Blank(47, 57);
  w.TimeHead();
  w.Copy(9, 7, 9);  // scores, spare, segment
  // Two indicators are coded as one character counted from "1": "1" is neither, "2" the first, "3"
  // the second and "4" both. For "3", 0x33 - 0x31 = 2, so only bit 1 is set.
  const auto v = [&](int I) { return static_cast<std::int32_t>(R[I]) - 0x31; };
  w.Put(18, v(16) & 1 ? '*' : ' '), w.Put(19, v(16) & 2 ? '*' : ' ');
  w.Put(20, v(17) & 1 ? '*' : ' '), w.Put(21, v(17) & 2 ? '*' : ' ');
  w.Copy(22, 18, 7);  // team points, match
  // Five clocks in a row: each takes three packet bytes and fills four feed bytes.
  w.Clock4(29, 25), w.Clock4(33, 28), w.Clock4(37, 31), w.Clock4(41, 34), w.Clock4(45, 37);
  w.Copy(49, 40, 6);
  w.Put(55, R.Mask(46, 0x31)), w.Put(56, R.Mask(46, 0x34)), w.Put(57, R.Mask(46, 0x38));
  return true;
}

bool Baseball9000Std(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  const std::uint8_t id = R.Id();
  if (id == 'g' || id == 'h' || id == 's') return true;
  // Unlike in basketball, an unknown identifier is refused here whatever its length.
  if (id != 't' || (R.L() != 71 && R.L() != 74)) return false;
  const bool longer = R.L() == 74;
  // Only the longer form sends hundreds digits for the pitch counts. For the shorter one a blank
  // is written, so a digit from an earlier long packet does not remain.
  const auto hundreds = [&](int I) -> std::uint8_t { return longer ? R[I] : ' '; };
  TWriter w{R, Feed, Changed};
  w.Blank(0, 71);
  w.Copy(0, 0, 12);
  // The hundreds digits come at the packet's end, bytes 69 to 71, but belong in front of their
  // counts, so the copy is split at feed bytes 12, 17 and 22.
  w.Put(12, hundreds(71));
  w.Copy(13, 12, 4);
  w.Put(17, hundreds(69));
  w.Copy(18, 16, 4);
  w.Put(22, hundreds(70));
  w.Copy(23, 20, 49);
  // Read back after the copy, when a dark digit is already a blank and stays one. Of the rest, "1"
  // (0x31) becomes "H" and "2" (0x32) becomes "G".
  const std::uint8_t team = Feed[2];
  if ((team & 0x31) == 0x31)
    w.Put(2, 'H');
  else if (team != ' ')
    w.Put(2, 'G');
  const int flags = longer ? 72 : 69;
  w.Put(72, R.Mask(flags, 0x31)), w.Put(73, R.Mask(flags, 0x38));
  return true;
}

bool Baseball9000Pro(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  const std::uint8_t id = R.Id();
  if (id == 'g' || id == 'h' || id == 's') return true;
  if (id != 't' || R.L() != 116) return false;
  TWriter w{R, Feed, Changed};
  w.Blank(0, 113);
  w.Copy(0, 0, 114);
  // Packet byte 114 holds both flags and is spread over feed bytes 114 and 115. Packet byte 115 is
  // the checksum and is not copied.
  w.Put(114, R.Mask(114, 0x31)), w.Put(115, R.Mask(114, 0x38));
  return true;
}

bool FieldHockey(std::string_view Packet, TFeedImage& Feed, THandlingFlags, bool& Changed) {
  const TPacket R{Packet};
  if (R.L() != 35) return false;
  TWriter w{R, Feed, Changed};
  // There is no stoppage byte in this layout, so the time starts at feed byte 2 and its separator
  // is byte 4, one earlier than in TimeHead.
  w.Blank(2, 3), w.Blank(5, 36);
  w.Copy(0, 0, 2);
  w.GameTime(2, 2);
  w.Put(7, R[6]);
  w.Put(8, ' '), w.Put(9, R.B7(7) ? '1' : '0');
  // The same three-place score as in football, with the flag of the tens byte as the hundreds.
  w.Put(10, R.One(9)), w.Put(11, R.D(9)), w.Put(12, R[10]);
  w.Put(13, R.One(11)), w.Put(14, R.D(11)), w.Put(15, R[12]);
  w.Copy(16, 13, 20);
  w.Put(36, R.Bit(33, 0));
  return true;
}

using TFields = std::vector<std::pair<std::string, int>>;

// Descriptions n + suffix for each suffix, all of one width.
void AddSeries(TFields& Fields, const std::string& Prefix, const std::vector<std::string>& Suffixes,
               const std::string& After, int Width) {
  // Prefix "Home Game ", suffix "3" and After " Score" give the field "Home Game 3 Score".
  for (const auto& s : Suffixes) Fields.emplace_back(Prefix + s + After, Width);
}

const std::vector<std::string> kInnings = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "X"};
const std::vector<std::string> kFive = {"1", "2", "3", "4", "5"};

TSportTable Make(std::string Name, int NumFields, std::vector<int> Lengths, TFields Fields, TSPHandlingPtr Convert,
                 bool LastHasWidth = true) {
  TSportTable t;
  t.Name = std::move(Name);
  // Passed in, not counted: each table gives three fewer than it has descriptions, as Football
  // does with 15 for 18.
  t.NumFields = NumFields;
  // Each length is one less than the size its converter tests for: 23 here against 24 in Football.
  t.Lengths = std::move(Lengths);
  t.Convert = Convert;
  int offset = 0;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    t.Descriptions.push_back(Fields[i].first);
    // Without a last width, the final description gets neither width nor offset, so Descriptions
    // is one longer than the other two lists.
    if (i + 1 == Fields.size() && !LastHasWidth) break;
    t.Widths.push_back(Fields[i].second);
    // Offsets are the running sum of the widths, so the order of the fields is the layout of the
    // feed. In Football the widths 1, 1, 1 and 5 put "Quarter" at 8, where TimeHead writes the
    // period.
    t.Offsets.push_back(offset);
    offset += Fields[i].second;
  }
  // The total width, including fields no converter writes: 29 for Football, whose converter ends
  // at byte 26.
  t.Extent = static_cast<std::size_t>(offset);
  return t;
}

// Nine bytes in all, exactly those TimeHead fills; a changed width here would shift every field
// behind it.
const TFields kTimeHead = {{"Start of Msg (0x02)", 1}, {"Message Identifier", 1}, {"Stoppage", 1},
                           {"Game Time", 5},           {"Period", 1}};
// Both have a place in the layout, but no converter writes them.
const TFields kTail = {{"Checksum", 1}, {"End of Message (0x0D)", 1}};

TFields Join(std::initializer_list<TFields> Parts) {
  TFields all;
  for (const auto& p : Parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<TSportTable> BuildTables() {
  // The position in this vector is the sport's number, which is stored as GameFeed and used as the
  // index in SportTable. A new sport therefore goes at the end; inserting one earlier would change
  // what saved settings select.
  std::vector<TSportTable> t;
  t.push_back(Make("Football", 15, {23},
                   {{"STX (0x02)", 1}, {"Message Identifier", 1}, {"Stoppage", 1}, {"Game Time", 5}, {"Quarter", 1},
                    {"Home Team Score", 3}, {"Guest Team Score", 3}, {"Home Time Outs Left", 1},
                    {"Guest Time Outs Left", 1}, {"Home Possession Indicator", 1},
                    {"Guest Possession Indicator", 1}, {"Down", 1}, {"To Go", 2}, {"Ball On", 2},
                    {"Play Clock Time", 2}, {"Outputs", 1}, {"Checksum", 1}, {"CR (0x0D)", 1}},
                   Football));
  t.push_back(Make("Lacrosse", 28, {45, 49},
                   Join({kTimeHead,
                         {{"Home Score", 2}, {"Guest Score", 2}, {"Shots - Period", 1}, {"Home Shots (Period)", 2},
                          {"Guest Shots (Period)", 2}, {"Single segment Identifier", 1}, {"Home Values", 1},
                          {"Guest Values", 1}, {"Home Shots (Total)", 2}, {"Guest Shots (Total)", 2},
                          {"Home Pen 1", 2}, {"Home Pen 1 Time", 4}, {"Home Pen 2", 2}, {"Home Pen 2 Time", 4},
                          {"Guest Pen 1", 2}, {"Guest Pen 1 Time", 4}, {"Guest Pen 2", 2}, {"Guest Pen 2 Time", 4},
                          {"Shot Clock", 2}, {"Horn", 1}, {"End of Period", 1}, {"System Active", 1},
                          {"Home Corner Kicks (Total)", 2}, {"Guest Corner Kicks (Total)", 2}},
                         kTail}),
                   Lacrosse));
  {
    // Innings 1 to 3 stand in the head and the later ones behind the spare bytes, because the
    // fields follow the packet's order.
    TFields f = {{"Start of Msg (0x02)", 1},  {"Message Identifier", 1},  {"Guest Run - Inning 1", 1},
                 {"Guest Run - Inning 2", 1}, {"Guest Run - Inning 3", 1}, {"Home Run - Inning 1", 1},
                 {"Home Run - Inning 2", 1},  {"Home Run - Inning 3", 1},  {"Batter", 2},
                 {"Ball", 1},                 {"Spare", 6}};
    const std::vector<std::string> late = {"4", "5", "6", "7", "8", "9", "X"};
    AddSeries(f, "Guest Run - Inning ", late, "", 1);
    AddSeries(f, "Home Run - Inning ", late, "", 1);
    f = Join({f,
              {{"Strike", 1}, {"Spare", 1}, {"Guest Runs", 2}, {"Guest Hits", 2}, {"Guest Errors", 1},
               {"Home Runs", 2}, {"Home Hits", 2}, {"Home Errors", 1}, {"Out", 1}, {"Last Play Type", 1},
               {"Last Play Position", 1}, {"Pitch Speed", 3}, {"Outputs", 1}},
              kTail});
    t.push_back(Make("Baseball Model7929", 37, {50}, f, Baseball7929));
  }
  t.push_back(Make("Basketball", 32, {21, 9, 9},
                   Join({kTimeHead,
                         {{"Home Score", 3}, {"Guest Score", 3}, {"Home Full TOL", 1}, {"Home 20sec TOL", 1},
                          {"Guest Full TOL", 1}, {"Guest 20sec TOL", 1}, {"Home Team Fouls", 2},
                          {"Guest Team Fouls", 2}, {"Single segment Identifier", 1}, {"Home Possession", 1},
                          {"Home Bonus", 1}, {"Guest Possession", 1}, {"Guest Bonus", 1}, {"Shot Clock", 4},
                          {"Game Horn", 1}, {"Shot Clock Horn", 1}, {"End of Period", 1}, {"System Active", 1},
                          {"Message Identifyer (s)", 1}, {"Team", 1}, {"Floor Position", 1}, {"Player Number", 2},
                          {"Personal Fouls", 1}, {"Points", 2}, {"Message Identifyer (t)", 1}, {"Stoppage", 1},
                          {"Break Time", 5}, {"Reserved", 6}},
                         kTail}),
                   Basketball));
  t.push_back(Make("Hockey", 22, {43},
                   Join({kTimeHead,
                         {{"Home Score", 2}, {"Guest Score", 2}, {"Single segment Identifier", 1}, {"Home Values", 1},
                          {"Guest Values", 1}, {"Home Shots (Total)", 2}, {"Guest Shots (Total)", 2},
                          {"Home Pen 1 - Number", 2}, {"Home Pen 1 - Time", 4}, {"Home Pen 2 - Number", 2},
                          {"Home Pen 2 - Time", 4}, {"Guest Pen 1 - Number", 2}, {"Guest Pen 1 - Time", 4},
                          {"Guest Pen 2 - Number", 2}, {"Guest Pen 2 - Time", 4}, {"Game Horn", 1},
                          {"End of Period", 1}, {"System Active", 1}},
                         kTail}),
                   Hockey));
  // The game time is six wide for the third minutes digit and there is no stoppage field, so
  // kTimeHead does not fit.
  t.push_back(Make("Soccer", 15, {30},
                   {{"Start of Msg (0x02)", 1}, {"Message Identifier", 1}, {"Game Time", 6}, {"Half", 1},
                    {"Home Score", 2}, {"Guest Score", 2}, {"Home Shots", 2}, {"Home Saves", 2},
                    {"Home Corner Kicks", 2}, {"Home Penalties", 2}, {"Guest Shots", 2}, {"Guest Saves", 2},
                    {"Guest Corner Kicks", 2}, {"Guest Penalties", 2}, {"Blank Filler", 2}, {"Outputs", 1},
                    {"Checksum", 1}, {"End of Message (0x0D)", 0}},
                   Soccer, false));
  {
    TFields f = Join({kTimeHead,
                      {{"HomeScore", 2}, {"Guest Score", 2}, {"Home TOL", 1}, {"Guest TOL", 1}, {"Blank Filler", 2},
                       {"Single segment Identifier", 1}, {"Home Possession", 1}, {"Guest Possession", 1},
                       {"Home Games Won", 1}, {"Guest Games Won", 1}}});
    AddSeries(f, "Home Game ", kFive, " Score", 2);
    AddSeries(f, "Guest Game ", kFive, " Score", 2);
    f = Join({f,
              {{"Blank Filler", 2}, {"Horn", 1}, {"End of Period", 1}, {"System Active", 1},
               {"Message Identifyer (s)", 1}, {"Team", 1}, {"Floor Position", 1}, {"Player Number", 2},
               {"Stat 1", 2}, {"Stat 2", 2}},
              kTail});
    t.push_back(Make("Volleyball", 34, {43, 10}, f, Volleyball));
  }
  t.push_back(Make("Wrestling", 24, {47},
                   Join({kTimeHead,
                         {{"Home Score", 2}, {"Guest Score", 2}, {"Spare", 4}, {"Single Segment Identifier", 1},
                          {"Home - Advantage Time Running", 1}, {"Home - Advantage Time Greater", 1},
                          {"Guest - Advantage Time Running", 1}, {"Guest - Advantage Time Greater", 1},
                          {"Home Team Points", 2}, {"Guest Team Points", 2}, {"Match", 3},
                          {"Home Advantage Time", 4}, {"Guest Advantage Time", 4},
                          {"Difference In Advantage Time", 4}, {"Home Injury Time", 4}, {"Guest Injury Time", 4},
                          {"Spare", 6}, {"Horn", 1}, {"End of Period", 1}, {"System Active", 1}},
                         kTail}),
                   Wrestling));
  // Shared by both ISC9000 tables; a change to these lists moves the fields of both, and both
  // converters have to follow.
  const TFields isc = {{"Start of Msg (0x02)", 1}, {"Message Identifyer (t)", 1}, {"Team At Bat", 1},
                       {"Innings", 2}};
  const TFields iscPitch = {{"Batter", 2},          {"Batting Average", 3},    {"Pitcher Number", 2},
                            {"Pitcher Count", 3},   {"Guest Pitcher Number", 2}, {"Guest Pitcher Count", 3},
                            {"Home Pitcher Number", 2}, {"Home Pitcher Count", 3}, {"Pitch Speed", 3},
                            {"Ball", 1},            {"Strike", 1},             {"Out", 1},
                            {"Last Play Type", 1},  {"Last Play Position", 1}, {"Guest Runs", 2},
                            {"Guest hits", 2},      {"Guest Errors", 1},       {"Home Runs", 2},
                            {"Home Hits", 2},       {"Home Errors", 1}};
  const TFields iscEnd = {{"Pitch Clock", 3}, {"Rental Time Hours", 2}, {"Rental Time Minutes", 2},
                          {"Rental Time Seconds", 2}, {"Horn", 1}, {"System Active", 1}};
  {
    TFields f = Join({isc, iscPitch});
    AddSeries(f, "Guest Run/Inning ", kInnings, "", 1);
    AddSeries(f, "Home Run/Inning ", kInnings, "", 1);
    t.push_back(Make("Baseball ISC9000Std", 49, {70, 73}, Join({f, iscEnd, kTail}), Baseball9000Std));
  }
  {
    // This form has two bytes per inning and an extra row of inning headers, where the Std table
    // has one byte per inning and no headers.
    TFields f = Join({isc, {{"Innings Suffix", 2}}, iscPitch});
    AddSeries(f, "Inning ", kInnings, " Header", 2);
    AddSeries(f, "Guest Run/Inning ", kInnings, "", 2);
    AddSeries(f, "Home Run/Inning ", kInnings, "", 2);
    t.push_back(Make("Baseball ISC9000Pro", 60, {115}, Join({f, iscEnd, kTail}), Baseball9000Pro));
  }
  t.push_back(Make("Field Hockey", 16, {34},
                   {{"Start of Msg (0x02)", 1}, {"Message Identifyer ('t')", 1}, {"Game Time", 5},
                    {"single segment identifyer ('S')", 1}, {"Period", 2}, {"Home Score", 3}, {"Guest Score", 3},
                    {"Blank", 6}, {"Home Full TOL", 1}, {"Guest Full TOL", 1}, {"Home Saves", 2},
                    {"Guest Saves", 2}, {"Home Shots", 2}, {"Guest Shots", 2}, {"Home Corners", 2},
                    {"Guest Corners", 2}, {"Horn", 1}, {"Checksum", 1}, {"End of Message (0x0D)", 1}},
                   FieldHockey));
  return t;
}

const std::vector<TSportTable>& Tables() {
  // Built on the first call, which C++ makes safe between threads, and never changed afterwards,
  // so references into it stay valid. The first call must come after this file's constant lists
  // are constructed, so not from another file's static initializer.
  static const std::vector<TSportTable> tables = BuildTables();
  return tables;
}

}  // namespace

bool ValidGameType(std::int32_t Sport) noexcept { return Sport >= 0 && Sport < gtNumOfGameType; }

// A number outside the table throws std::out_of_range; a negative one turns into a huge index and
// throws as well. Check with ValidGameType first.
const TSportTable& SportTable(std::int32_t Sport) { return Tables().at(static_cast<std::size_t>(Sport)); }

std::string GameName(std::int32_t Sport) { return ValidGameType(Sport) ? SportTable(Sport).Name : std::string(); }

TFeedImage BlankFeed() {
  TFeedImage feed;
  // Fields that have not been received yet read as blanks, not as zero bytes.
  feed.fill(' ');
  return feed;
}

}  // namespace quillan::plugins::oes
