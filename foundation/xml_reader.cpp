// The reader of TXMLUnicode: a tolerant state machine over UTF-8 text whose whole state
// lives in the document, so text can be fed in pieces and parsing picks up where it
// stopped. Input is decoded to UTF-8 once (TTextReader); the machine then scans runs of
// text, tags and sections with memchr-style searches and copies each run once.

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/byte_search.h"
#include "foundation/entity_codec.h"
#include "foundation/hash_table.h"
#include "foundation/short_copy.h"
#include "foundation/string_tools.h"
#include "foundation/text_reader.h"
#include "foundation/xml_document.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillan::foundation {

using platform::TTextEncoding;

namespace {

constexpr std::string_view kCDataStart = "![CDATA[";
constexpr std::string_view kCommentStart = "!--";
constexpr std::string_view kDocTypeStart = "!DOCTYPE";

// The blanks of the tag tests.
constexpr bool IsTagBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view TrimTagBlanks(std::string_view s) noexcept {
  while (!s.empty() && IsTagBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTagBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a single quote at At opens a value. As in XML, it does only where a value
// begins: after "=" and any blanks. [From, At) is the tag's text in hand, Before what came
// of it earlier. (A double quote opens a value anywhere in a tag, as it always did here.)
inline bool SingleQuoteOpens(std::string_view Before, const char* From, const char* At) noexcept {
  while (At > From && IsTagBlank(At[-1])) --At;
  if (At > From) return At[-1] == '=';
  while (!Before.empty() && IsTagBlank(Before.back())) Before.remove_suffix(1);
  return !Before.empty() && Before.back() == '=';
}

// The first a or b in [p, end), or nullptr.
inline const char* FindEither(const char* p, const char* end, char a, char b) noexcept {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return nullptr;
}

// The first c in [p, end), or nullptr. Inline, as the runs between markup are mostly short.
inline const char* Find(const char* p, const char* end, char c) noexcept {
#if defined(__SSE2__)
  const __m128i vc = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, vc));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// The references XML itself defines, when the entity table still gives them their usual
// characters (it always does unless a program redefined them).
bool XmlEntitiesStandard() {
  const THashTable& table = EntityTable();
  for (const auto& [name, code] : {std::pair<std::string_view, std::uintptr_t>{"amp", '&'},
                                   {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}) {
    const THashBucket* bucket = table.Lookup(name);
    if (bucket == table.DefaultBucket() || reinterpret_cast<std::uintptr_t>(bucket->Data()) != code) return false;
  }
  return true;
}

char XmlEntity(std::string_view Name) noexcept {
  switch (Name.size()) {
    case 2:
      if (Name[1] != 't') return 0;
      return Name[0] == 'l' ? '<' : Name[0] == 'g' ? '>' : 0;
    case 3:
      return Name == "amp" ? '&' : 0;
    case 4:
      return Name == "quot" ? '"' : Name == "apos" ? '\'' : 0;
    default:
      return 0;
  }
}

// The length of the reference at Amp when it is one of the five of XML itself (then C is
// its character), else 0.
inline std::size_t XmlReferenceAt(const char* Amp, const char* End, char& C) noexcept {
  const std::size_t left = static_cast<std::size_t>(End - Amp);
  if (left >= 4 && Amp[3] == ';' && Amp[2] == 't' && (Amp[1] == 'l' || Amp[1] == 'g')) {
    C = Amp[1] == 'l' ? '<' : '>';
    return 4;
  }
  if (left >= 5 && Amp[4] == ';' && Amp[1] == 'a' && Amp[2] == 'm' && Amp[3] == 'p') {
    C = '&';
    return 5;
  }
  if (left >= 6 && Amp[5] == ';') {
    if (std::memcmp(Amp + 1, "quot", 4) == 0) {
      C = '"';
      return 6;
    }
    if (std::memcmp(Amp + 1, "apos", 4) == 0) {
      C = '\'';
      return 6;
    }
  }
  return 0;
}

// When a numeric reference that stands for a character starts at Amp (on its "&#"), writes
// the character's UTF-8 form at W, never longer than the reference, and gives the
// reference's length; else 0, and the general way decides. Told as NumericReference tells
// it, without searching for ";" first.
inline std::size_t NumericReferenceAt(const char* Amp, const char* End, char*& W) noexcept {
  const char* p = Amp + 2;
  const bool hex = p < End && (*p == 'x' || *p == 'X' || *p == '$');
  if (hex) ++p;
  const char* const digits = p;
  // Seven digits at most: no sum overflows, and more are left to the general way.
  std::uint32_t value = 0;
  for (; p < End && p - digits < 7; ++p) {
    const unsigned c = static_cast<unsigned char>(*p);
    std::uint32_t digit;
    if (c - '0' < 10u) {
      digit = c - '0';
    } else if (hex && (c | 0x20) - 'a' < 6u) {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  if (p == digits || p == End || *p != ';' || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  W += platform::PutUTF8(W, value);
  return static_cast<std::size_t>(p + 1 - Amp);
}

// Writes Text with its character references decoded, as DecodeEntities decodes them, at
// W, which has room for Text's length: each reference is decoded on its own (a reference's
// result depends on nothing around it), the five of XML itself here, any other by
// ReferenceCode. A reference is no shorter than its character's UTF-8 form, except for an
// entity a program added under a one-letter name: for such a text nullptr, and the text
// goes the general way. Else the end of what was written. Amp: the first "&" of Text.
[[gnu::noinline]] char* DecodeFrom(char* W, std::string_view Text, const char* Amp) {
  const char* p = Text.data();
  const char* const end = p + Text.size();
  static const bool standard = XmlEntitiesStandard();
  char* w = W;
  const auto copy = [&w](const char* from, const char* to) {
    w = xml_detail::CopyShort(w, from, static_cast<std::size_t>(to - from));
  };
  for (const char* amp = Amp; amp != nullptr; amp = Find(p, end, '&')) {
    copy(p, amp);
    if (standard) {
      // XML's own references, by far the most common, are told without searching for ";".
      char c;
      if (const std::size_t n = XmlReferenceAt(amp, end, c)) {
        *w++ = c;
        p = amp + n;
        continue;
      }
    }
    if (end - amp > 3 && amp[1] == '#') {
      if (const std::size_t n = NumericReferenceAt(amp, end, w)) {
        p = amp + n;
        continue;
      }
    }
    const char* stop = FindEither(amp + 1, end, '&', ';');
    if (stop == nullptr) {  // no terminator: the rest is copied as written
      p = amp;
      break;
    }
    if (*stop == '&') {
      copy(amp, stop);
      p = stop;
      continue;
    }
    const std::string_view name(amp + 1, static_cast<std::size_t>(stop - amp - 1));
    const char c = standard ? XmlEntity(name) : 0;
    if (c != 0) {
      *w++ = c;
    } else if (const char32_t code = ReferenceCode(name); code != 0) {
      char bytes[4];
      const std::size_t n = platform::PutUTF8(bytes, code);
      if (n > static_cast<std::size_t>(stop - amp + 1)) return nullptr;
      copy(bytes, bytes + n);
    } else {
      copy(amp, stop + 1);
    }
    p = stop + 1;
  }
  copy(p, end);
  return w;
}

// DecodeFrom for any text: most have no reference at all (the blanks between tags) and are
// copied without a call.
inline char* DecodeInto(char* W, std::string_view Text) {
  const char* const end = Text.data() + Text.size();
  const char* const amp = Find(Text.data(), end, '&');
  if (amp == nullptr) return xml_detail::CopyShort(W, Text.data(), Text.size());
  return DecodeFrom(W, Text, amp);
}

// Appends Text to Out with its character references decoded (see DecodeInto).
void AppendDecoded(std::string& Out, std::string_view Text) {
  if (Find(Text.data(), Text.data() + Text.size(), '&') == nullptr) {
    Out.append(Text);
    return;
  }
  const std::size_t base = Out.size();
  // Grown geometrically, as appends would, so repeated appends to one text stay linear.
  if (Out.capacity() - base < Text.size()) Out.reserve(std::max(base + Text.size(), Out.capacity() * 2));
  Out.resize(base + Text.size());
  char* const end = DecodeInto(Out.data() + base, Text);
  if (end == nullptr) {
    Out.resize(base);
    Out.append(DecodeEntities(Text));
    return;
  }
  Out.resize(static_cast<std::size_t>(end - Out.data()));
}

std::string Utf8Of(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::string s;
  AppendUTF8(s, c);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- the state machine

// Texts and attribute values read go to the document's storage as views (see TLazyText):
// no allocation of their own, and freeing the document frees them at once.

void TXMLUnicode::StoreText(xml_detail::TLazyText& Value, std::string_view Text, bool Decode) {
  const std::size_t size = Text.size();
  if (size > kLongestPoolText) {
    Value.Assign({});
    Value.Change([&](std::string& text) {
      if (Decode) {
        AppendDecoded(text, Text);
      } else {
        text.append(Text);
      }
    });
    return;
  }
  char* const start = FPool.TakeText(size + 1);
  char* end;
  if (!Decode) {
    end = xml_detail::CopyShort(start, Text.data(), size);  // Text may be empty without characters
  } else if ((end = DecodeInto(start, Text)) == nullptr) {
    Value.Assign(DecodeEntities(Text));
    return;
  }
  *end = '\0';
  FPool.ShrinkText(start + size + 1, end + 1);
  Value.SetView(start, static_cast<std::size_t>(end - start));
}

void TXMLUnicode::AddElementText(std::string_view Text) {
  if (Text.empty() || FCurrentElement == nullptr) return;
  xml_detail::TLazyText& value = FCurrentElement->FText.FValue;
  const std::string_view old = value.View();
  // An element of another document, a text set by code or already handed out as a string
  // (a caller may hold it), and a huge one grow as their string.
  if (FCurrentElement->FPool != &FPool || !value.IsView() || old.size() + Text.size() > kLongestPoolText) {
    value.Change([Text](std::string& text) { AppendDecoded(text, Text); });
    return;
  }
  if (old.empty()) {
    StoreText(value, Text, true);
    return;
  }
  // Text around child elements comes in pieces. A text that had to move for a piece moves
  // to room for twice its length, remembered per depth, so that a long text (a list's line
  // breaks) is not copied for each of its pieces.
  const std::size_t more = Text.size();
  char* const oldEnd = const_cast<char*>(old.data()) + old.size();
  const std::size_t depth = static_cast<std::size_t>(std::clamp(FElementsOpen, 0, kMaxReadDepth));
  if (FTextRooms.size() <= depth) FTextRooms.resize(depth + 1);
  TTextRoom& room = FTextRooms[depth];
  char* start = const_cast<char*>(old.data());
  const char* roomEnd;
  bool keepRoom = false;
  if (room.Start == old.data() && room.End > oldEnd && static_cast<std::size_t>(room.End - oldEnd) > more) {
    roomEnd = room.End;
    keepRoom = true;
  } else if (FPool.ExtendText(oldEnd + 1, more)) {
    roomEnd = oldEnd + 1 + more;
  } else {
    const std::size_t capacity = std::max(old.size() + more, old.size() * 2) + 1;
    start = FPool.TakeText(capacity);
    std::memcpy(start, old.data(), old.size());
    roomEnd = start + capacity;
    keepRoom = true;
  }
  char* const end = DecodeInto(start + old.size(), Text);
  if (end == nullptr) {
    value.Change([Text](std::string& text) { AppendDecoded(text, Text); });
    return;
  }
  *end = '\0';
  if (keepRoom) {
    room = {start, roomEnd};
  } else {
    // Grown at the pool's top: any room this text had is what it now fills.
    if (room.Start == start) room = {};
    FPool.ShrinkText(roomEnd, end + 1);
  }
  value.SetView(start, static_cast<std::size_t>(end - start));
}

void TXMLUnicode::ParseText(std::string_view Text) {
  const char* p = Text.data();
  const char* const end = p + Text.size();
  while (p < end) {
    if (FInCData) {
      // "]]>" ends the section; FCDataCounter - 1 is the number of "]" seen before here,
      // so "]]]>" ends a section whose text ends in "]". The text is kept literally.
      int seen = FCDataCounter - 1;
      while (p < end) {
        if (seen == 0) {
          const char* q = Find(p, end, ']');
          if (q == nullptr) {
            FData.append(p, end);
            p = end;
            break;
          }
          FData.append(p, q);
          p = q + 1;
          seen = 1;
          continue;
        }
        const char c = *p++;
        if (c == ']') {
          if (seen < 2) {
            ++seen;
          } else {
            FData += ']';
          }
        } else if (c == '>' && seen == 2) {
          seen = 0;
          FInCData = false;
          if (FCurrentElement != nullptr) StoreText(NewCDATAElement(FCurrentElement, {})->FText.FValue, FData, false);
          FData.clear();
          break;
        } else {
          FData.append(static_cast<std::size_t>(seen), ']');
          FData += c;
          seen = 0;
        }
      }
      FCDataCounter = seen + 1;
      continue;
    }

    if (FInComment) {
      // "-->" ends the comment, also after more dashes ("--->"). Comment text is dropped.
      int seen = FCommentCounter - 1;
      while (p < end) {
        if (seen == 0) {
          const char* q = Find(p, end, '-');
          if (q == nullptr) {
            p = end;
            break;
          }
          p = q + 1;
          seen = 1;
          continue;
        }
        const char c = *p++;
        if (c == '-') {
          if (seen < 2) ++seen;
        } else if (c == '>' && seen == 2) {
          seen = 0;
          FInComment = false;
          break;
        } else {
          seen = 0;
        }
      }
      FCommentCounter = seen + 1;
      continue;
    }

    if (FInDocTypeData) {
      // The internal subset ends at "]" and ">", blanks allowed between them. Nothing in
      // it is kept: no entity is ever declared by a document.
      int seen = FDocTypeCounter - 1;
      while (p < end) {
        const char c = *p++;
        if (c == ']') {
          seen = 1;
        } else if (c == '>' && seen == 1) {
          seen = 0;
          FInDocType = FInDocTypeData = false;
          FData.clear();
          break;
        } else if (!IsTagBlank(c)) {
          seen = 0;
        }
      }
      FDocTypeCounter = seen + 1;
      continue;
    }

    if (FInTag) {
      if (FCheckForCData || FCheckForComment || FCheckForDocType) {
        // Right after "<": only a "!" can start a section; anything else disarms them.
        if (!FInQuote && *p != '!' && FData.empty()) {
          FCheckForCData = FCheckForComment = FCheckForDocType = false;
          continue;
        }
        const char c = *p++;
        if (FInQuote) {
          FData += c;
          if (c == FQuote) FInQuote = false;
          continue;
        }
        if (c == '>') {
          FInTag = false;
          FCheckForCData = FCheckForComment = FCheckForDocType = false;
          TagEnd(FData);
          continue;
        }
        if (c == '"' || (c == '\'' && SingleQuoteOpens(FData, p, p))) {
          FInQuote = true;
          FQuote = c;
        }
        FData += c;
        auto step = [c](bool& armed, std::int32_t& counter, std::string_view text) {
          if (!armed) return false;
          if (c != text[static_cast<std::size_t>(counter - 1)]) {
            armed = false;
            return false;
          }
          if (++counter <= static_cast<std::int32_t>(text.size())) return false;
          armed = false;
          counter = 1;
          return true;
        };
        const bool cdata = step(FCheckForCData, FCDataCounter, kCDataStart);
        const bool comment = step(FCheckForComment, FCommentCounter, kCommentStart);
        const bool doctype = step(FCheckForDocType, FDocTypeCounter, kDocTypeStart);
        if (cdata || comment || doctype) {
          FCheckForCData = FCheckForComment = FCheckForDocType = false;
          FInTag = false;
          FData.clear();
          FInCData = cdata;
          FInComment = comment;
          FInDocType = doctype;
          FInDocTypeData = false;
        }
        continue;
      }
      // The rest of a tag: up to the first ">" outside quoted values.
      const char* q = p;
      bool quoted = FInQuote;
      char quote = FQuote;
      const char* close = nullptr;
      while (q < end) {
        if (quoted) {
          q = Find(q, end, quote);
          if (q == nullptr) break;
          ++q;
          quoted = false;
          continue;
        }
        q = byte_search::FindAnyOf<'>', '"', '\''>(q, end);
        if (q == end) break;
        if (*q == '>') {
          close = q;
          break;
        }
        if (*q == '"' || SingleQuoteOpens(FData, p, q)) {
          quote = *q;
          quoted = true;
        }
        ++q;
      }
      if (close == nullptr) {
        FData.append(p, end);
        FInQuote = quoted;
        FQuote = quote;
        p = end;
        break;
      }
      FInTag = false;
      FInQuote = false;
      if (FData.empty()) {
        TagEnd(std::string_view(p, static_cast<std::size_t>(close - p)));
      } else {
        FData.append(p, close);
        TagEnd(FData);
      }
      p = close + 1;
      continue;
    }

    if (FInDocType) {
      // The declaration before its subset: "[" opens the subset, ">" ends it.
      const char c = *p;
      if (c == '[') {
        FInDocTypeData = true;
        FDocTypeCounter = 1;
        ++p;
        continue;
      }
      if (c == '>') {
        FInDocType = false;
        FData.clear();
        ++p;
        continue;
      }
      if (c != '<') {
        ++p;
        continue;
      }
    }

    // Text between tags, up to the next "<". Without a cursor (before the root) it is
    // dropped, so it is not even collected.
    const char* lt = Find(p, end, '<');
    const char* stop = lt != nullptr ? lt : end;
    if (FCurrentElement != nullptr && stop > p) {
      if (lt != nullptr && FData.empty()) {
        AddElementText(std::string_view(p, static_cast<std::size_t>(stop - p)));
      } else {
        FData.append(p, stop);
      }
    }
    if (lt == nullptr) {
      p = end;
      break;
    }
    if (!FData.empty()) {
      AddElementText(FData);
      FData.clear();
    }
    FBetweenTags = false;
    if (!FInDocType) {
      // A plain tag leaves the machine between tags, so the tags that follow it directly
      // are read on here.
      const char* after;
      while ((after = ReadPlainTag(lt + 1, end)) != nullptr && after != end && *after == '<') {
        lt = after;
        FBetweenTags = false;
      }
      if (after != nullptr) {
        p = after;
        continue;
      }
    }
    FInTag = true;
    FCheckForCData = FCheckForComment = FCheckForDocType = true;
    FCDataCounter = FCommentCounter = FDocTypeCounter = 1;
    p = lt + 1;
  }
}

void TXMLUnicode::TagEnd(std::string_view Tag) {
  // Tag may be FData itself: it is cleared only once Tag has been used.
  if (!Tag.empty()) {
    std::size_t f = 0;
    while (f < Tag.size() && IsTagBlank(Tag[f])) ++f;
    std::size_t l = Tag.size();
    while (l > f && IsTagBlank(Tag[l - 1])) --l;
    if (f == l) {
      StartTag(Tag);
    } else if (Tag[f] == '/') {
      EndTag();
    } else if (Tag[l - 1] == '/') {
      StartTag(Tag.substr(0, l - 1));
      EndTag();
    } else if (Tag[l - 1] != '?') {  // "?": a processing instruction or the declaration
      StartTag(Tag);
      FBetweenTags = true;
    }
  }
  FData.clear();
}

void TXMLUnicode::StartTag(std::string_view Tag) {
  if (FElementsOpen >= kMaxReadDepth) {
    FData.clear();
    throw std::runtime_error("The document nests deeper than " + std::to_string(kMaxReadDepth) + " elements");
  }
  // The name ends at the first blank of any kind; the rest is attribute text.
  std::size_t i = 0;
  while (i < Tag.size() && IsTagBlank(Tag[i])) ++i;
  std::size_t n = i;
  while (n < Tag.size() && !IsTagBlank(Tag[n])) ++n;
  const std::string_view name = Tag.substr(i, n - i);
  if (!name.empty()) SetCurrentElement(NewElement(FCurrentElement, name));
  ParseAttributes(Tag.substr(n));
  ++FElementsOpen;
}

void TXMLUnicode::ParseAttributes(std::string_view Text) {
  if (FCurrentElement == nullptr) return;
  const std::string_view rest = TrimTagBlanks(Text);
  const char* p = rest.data();
  const char* const end = p + rest.size();
  TXMLAttributes& attributes = FCurrentElement->Attributes();
  // Pairs are collected first so the list is sized once for the usual tag.
  struct TPair {  // plain, so the array costs no initialisation
    const char* Name;
    std::size_t NameSize;
    const char* Value;
    std::size_t ValueSize;
  };
  TPair pairs[16];
  int count = 0;
  bool reserved = false;
  auto flush = [&] {
    if (count == 0) return;
    if (!reserved) attributes.Reserve(attributes.Count() + count);
    reserved = true;
    for (int i = 0; i < count; ++i)
      AddReadAttribute(attributes, std::string_view(pairs[i].Name, pairs[i].NameSize),
                       std::string_view(pairs[i].Value, pairs[i].ValueSize), true);
    count = 0;
  };
  while (p < end) {
    // One pair reaches up to the quote that closes the first quoted value of what is left;
    // its name is what stands before its first "=", its value what stands between the
    // quotes after it.
    const char* eq = nullptr;
    const char* q1 = p;
    for (;;) {
      q1 = byte_search::FindAnyOf<'"', '=', '\''>(q1, end);
      if (q1 == end || *q1 == '"') break;
      if (*q1 == '=') {
        if (eq == nullptr) eq = q1;
      } else if (SingleQuoteOpens({}, p, q1)) {
        break;
      }
      ++q1;
    }
    if (q1 == end) break;
    const char* q2 = Find(q1 + 1, end, *q1);
    if (q2 == nullptr || q2 - p < 3) break;
    const char* pair = p;
    p = q2 + 1;
    std::string_view value;
    if (eq != nullptr) {
      value = std::string_view(q1 + 1, static_cast<std::size_t>(q2 - q1 - 1));
    } else {
      // An "=" after the first quote has only the pair's closing quote after it.
      eq = Find(q1, q2, '=');
      if (eq == nullptr) continue;
    }
    const std::string_view name = TrimTagBlanks(std::string_view(pair, static_cast<std::size_t>(eq - pair)));
    if (name.empty()) continue;
    pairs[count++] = {name.data(), name.size(), value.data(), value.size()};
    if (count == 16) flush();
  }
  flush();
}

void TXMLUnicode::AddReadAttribute(TXMLAttributes& Attributes, std::string_view Name, std::string_view Value,
                                   bool MayHaveReferences) {
  const bool decode = MayHaveReferences && Find(Value.data(), Value.data() + Value.size(), '&') != nullptr;
  if (Attributes.FPool == &FPool) {
    StoreText(Attributes.Add(Name, {})->FValue, Value, decode);
  } else if (!decode) {
    Attributes.Add(Name, Value);
  } else {
    Attributes.Add(Name, {})->FValue.Change([Value](std::string& text) { AppendDecoded(text, Value); });
  }
}

namespace {
constexpr auto kNameStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c) stops[static_cast<std::size_t>(c)] = xml_detail::EndsNameInTag(static_cast<char>(c));
  return stops;
}();
inline bool EndsName(char c) noexcept { return kNameStops[static_cast<unsigned char>(c)]; }

// The first character from P on that ends a name, or End.
inline const char* SkipName(const char* P, const char* End) noexcept {
  const char* p = P;
#if defined(__SSE2__)
  // Every character that ends a name is at most '>': larger ones are passed 16 at a time.
  const __m128i top = _mm_set1_epi8('>');
  while (End - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int low = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v));
    if (low == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(static_cast<unsigned>(low));
    if (EndsName(*p)) return p;
    ++p;
  }
#endif
  while (p < End && !EndsName(*p)) ++p;
  return p;
}

// Room kept free after the values of a tag: values shorter than this are copied as one
// block of this size, each over what the one before left behind.
constexpr std::size_t kValueCopySlack = 16;

// Copies the N bytes at Src, which is read up to SrcEnd, to W, which has kValueCopySlack
// bytes to spare after them; the end of what was written.
inline char* CopyValue(char* W, const char* Src, std::size_t N, const char* SrcEnd) noexcept {
  if (N < kValueCopySlack && static_cast<std::size_t>(SrcEnd - Src) >= kValueCopySlack) {
    std::memcpy(W, Src, kValueCopySlack);
    return W + N;
  }
  return xml_detail::CopyShort(W, Src, N);
}
}  // namespace

struct TXMLUnicode::TReadTag {
  static constexpr int kMaxPairs = 16;
  // Kept as separate plain arrays: writing a pair as one struct made the compiler store
  // halves and reload them whole, which stalled on every attribute.
  const xml_detail::TXMLName* Known[kMaxPairs];  // the name when told by the previous sibling's; else nullptr
  const char* Names[kMaxPairs];
  const char* NameEnds[kMaxPairs];
  const char* Values[kMaxPairs];
  const char* ValueEnds[kMaxPairs];
  bool References[kMaxPairs];
  int Count;
  std::size_t Room;  // the values' sizes plus one each
  const xml_detail::TXMLName* ElementName;  // when told by the previous sibling's; else nullptr
};

namespace {
// The closing quote of a value in Quote whose text begins at P, or nullptr; References
// tells whether the value holds a "&".
inline const char* ValueEnd(const char* P, const char* End, char Quote, bool& References) noexcept {
  const char* p = FindEither(P, End, Quote, '&');
  References = p != nullptr && *p == '&';
  return References ? Find(p + 1, End, Quote) : p;
}
}  // namespace

TXMLElement* TXMLUnicode::NewReadElement(TXMLElement* Parent, std::string_view Name, const TXMLElement* Previous,
                                         const TReadTag& Tag, const char* End) {
  // Room in the lists first: once the element exists, only a name beyond the bounds or a
  // reference decoded the general way can fail, and they leave it whole.
  FElementList.ReserveOne();
  // A read list grows fourfold from four: a packet's hundred cells move three times, not six.
  if (Parent != nullptr && Parent->FElements.size() == Parent->FElements.capacity())
    Parent->FElements.reserve(&FPool, std::max<std::size_t>(4, std::size_t{Parent->FElements.capacity()} * 4));
  const int count = Tag.Count;
  const std::size_t listCapacity = count > 0 ? std::bit_ceil(static_cast<std::size_t>(std::max(count, 2))) : 0;
  constexpr std::size_t kAttributeSize = TElementPool::AttributeSlotSize();
  const std::size_t textRoom = count > 0 ? Tag.Room + kValueCopySlack : 0;
  // The element, its attributes, their list and their values, in this order.
  char* const block = static_cast<char*>(FPool.AllocateElementWith(static_cast<std::size_t>(count),
                                                                   listCapacity * sizeof(void*), textRoom));
  void* const slot = block != nullptr ? block : FPool.Allocate();
  const xml_detail::TXMLName* name = Tag.ElementName;
  if (name == nullptr && Previous != nullptr && !Previous->FName->Owned &&
      xml_detail::SameShort(Previous->Name(), Name))
    name = Previous->FName;
  if (name == nullptr) {
    try {
      name = FPool.Name(Name);
    } catch (...) {
      if (block == nullptr) FPool.Release(slot);  // else lost to the pool
      throw;
    }
  }
  auto* const element = new (slot) TXMLElement(this, TXMLElement::TNamed{name}, false);
  Adopt(element);
  FElementList.Add(element);
  if (Parent != nullptr) {
    Parent->FElements.AppendReserved(element);
    element->FParent = Parent;
    element->FIndex = static_cast<std::int32_t>(Parent->FElements.size() - 1);
    if (Parent->FChildIndex.load(std::memory_order_relaxed) != nullptr) Parent->JoinChildIndex(element);
  }
  if (FRootElement == nullptr) FRootElement = element;
  if (count == 0) return element;

  TNodeList<TXMLAttribute>& items = element->FAttributes.FItems;
  char* attributes = nullptr;
  void* slots[TReadTag::kMaxPairs];
  char* w;
  if (block != nullptr) {
    attributes = block + TElementPool::ElementSlotSize();
    items.UseStorage(reinterpret_cast<TXMLAttribute**>(attributes + static_cast<std::size_t>(count) * kAttributeSize),
                     listCapacity);
    w = attributes + static_cast<std::size_t>(count) * kAttributeSize + listCapacity * sizeof(void*);
  } else {
    // Should any fail, what was taken is lost to the pool.
    items.reserve(&FPool, static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) slots[i] = FPool.AllocateAttribute();
    w = FPool.TakeText(textRoom);
  }
  char* const textEnd = w + textRoom;
  // Placed through a plain pointer and counted once: the characters written between would
  // make the compiler read the list's fields back each time.
  TXMLAttribute** const placed = items.begin();
  const int known = Previous != nullptr ? std::min(count, Previous->FAttributes.Count()) : 0;
  TXMLAttribute* const* before = known > 0 ? Previous->FAttributes.FItems.begin() : nullptr;
  for (int i = 0; i < count; ++i) {
    void* const attributeSlot =
        attributes != nullptr ? attributes + static_cast<std::size_t>(i) * kAttributeSize : slots[i];
    const xml_detail::TXMLName* attributeName = Tag.Known[i];
    if (attributeName == nullptr) {
      const std::string_view text(Tag.Names[i], static_cast<std::size_t>(Tag.NameEnds[i] - Tag.Names[i]));
      attributeName = i < known ? before[i]->FName : nullptr;
      if (attributeName == nullptr || attributeName->Owned || !xml_detail::SameShort(attributeName->Text, text)) {
        items.CountPlaced(static_cast<std::size_t>(i));  // should the name fail
        attributeName = FPool.Name(text);
      }
    }
    const std::size_t size = static_cast<std::size_t>(Tag.ValueEnds[i] - Tag.Values[i]);
    char* end;
    if (!Tag.References[i]) {
      end = CopyValue(w, Tag.Values[i], size, End);
    } else if ((end = DecodeInto(w, std::string_view(Tag.Values[i], size))) == nullptr) {
      auto* a = new (attributeSlot) TXMLAttribute(attributeName, &FPool, "", 0);
      placed[i] = a;
      items.CountPlaced(static_cast<std::size_t>(i) + 1);
      a->FValue.Assign(DecodeEntities(std::string_view(Tag.Values[i], size)));
      continue;
    }
    *end = '\0';
    placed[i] = new (attributeSlot) TXMLAttribute(attributeName, &FPool, w, static_cast<std::size_t>(end - w));
    w = end + 1;
  }
  items.CountPlaced(static_cast<std::size_t>(count));
  // What the values did not use (the spare room, what references saved) goes back.
  FPool.ShrinkText(textEnd, w);
  return element;
}

const TXMLElement* TXMLUnicode::Cousin(const TXMLElement* Parent) noexcept {
  if (Parent == nullptr) return nullptr;
  const TXMLElement* const grand = Parent->FParent;
  // The parent's slot is checked, as only the reader keeps it for certain.
  if (grand == nullptr || Parent->FIndex <= static_cast<std::int32_t>(grand->FFirst) ||
      static_cast<std::size_t>(Parent->FIndex) >= grand->FElements.size() ||
      grand->FElements[static_cast<std::size_t>(Parent->FIndex)] != Parent)
    return nullptr;
  const TXMLElement* const uncle = grand->FElements[static_cast<std::size_t>(Parent->FIndex) - 1];
  const std::size_t slot = uncle->FFirst + static_cast<std::size_t>(Parent->Count());
  return slot < uncle->FElements.size() ? uncle->FElements[slot] : nullptr;
}

const char* TXMLUnicode::ReadPlainTag(const char* P, const char* End) {
  // What the state machine would make of the same tag, for the forms it is sure of:
  // "</name...>" without quotes, and "<name attr="value" ...>" or ".../>" where every
  // attribute is a name, "=" and a quoted value, blanks allowed between them.
  const char* p = P;
  if (p == End) return nullptr;
  if (*p == '/') {
    p = byte_search::FindAnyOf<'>', '"', '\''>(p + 1, End);
    if (p == End || *p != '>') return nullptr;
    EndTag();
    return p + 1;
  }
  if (*p == '!') return ReadCDataSection(P, End);
  if (EndsName(*p) || *p == '?' || FElementsOpen >= kMaxReadDepth) return nullptr;
  TReadTag tag;
  // Siblings mostly share their name and their attributes' names, in the same order; in a
  // table the children of a row differ but repeat from row to row. So the previous
  // sibling's names are tried first, then those of the child at the same place in the
  // parent's previous sibling (the cousin), by comparing the text with them as one word
  // (an attribute's where the text has the usual single blank before it). The element
  // whose name matched, else the previous sibling, is the model for the attributes.
  TXMLElement* const parent = FCurrentElement;
  const TXMLElement* previous = parent != nullptr && parent->Count() > 0 ? parent->FElements.back() : nullptr;
  tag.ElementName = nullptr;
  if (End - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    const auto nameIs = [&](const TXMLElement* model) noexcept {
      const xml_detail::TXMLName* expected = model->FName;
      const std::uint64_t mask = expected->InTagMask >> 16;  // the name without its '="'
      if (mask == 0 || ((word ^ expected->InTag) & mask) != 0 || !EndsName(p[expected->Text.size()])) return false;
      tag.ElementName = expected;
      p += expected->Text.size();
      return true;
    };
    if (previous == nullptr || !nameIs(previous)) {
      const TXMLElement* const cousin = Cousin(parent);
      if (cousin != nullptr && nameIs(cousin)) previous = cousin;
    }
  }
  if (tag.ElementName == nullptr) p = SkipName(p, End);
  if (p == End || *p == '=' || *p == '"') return nullptr;
  const std::string_view name(P, static_cast<std::size_t>(p - P));
  if (name.back() == '?') return nullptr;  // a processing instruction
  int count = 0;  // kept apart from tag, which the compiler would read back after each store
  std::size_t room = 0;
  // Takes the value in Quote whose text begins at p as the next pair's; false when its
  // closing quote is missing.
  const auto readValue = [&](char Quote) noexcept {
    const char* const end = ValueEnd(p, End, Quote, tag.References[count]);
    if (end == nullptr) return false;
    tag.Values[count] = p;
    tag.ValueEnds[count] = end;
    room += static_cast<std::size_t>(end - p) + 1;
    p = end + 1;
    return true;
  };
  if (previous != nullptr) {
    const int known = std::min(previous->FAttributes.Count(), TReadTag::kMaxPairs);
    TXMLAttribute* const* before = previous->FAttributes.FItems.begin();
    for (; count < known && End - p > 8 && *p == ' '; ++count) {
      const xml_detail::TXMLName* expected = before[count]->FName;
      std::uint64_t word;
      std::memcpy(&word, p + 1, sizeof(word));
      if (expected->InTagMask == 0 || ((word ^ expected->InTag) & expected->InTagMask) != 0) break;
      tag.Known[count] = expected;
      p += expected->Text.size() + 3;
      if (!readValue('"')) return nullptr;
    }
  }
  bool selfClosing = false;
  for (;;) {
    while (p < End && IsTagBlank(*p)) ++p;
    if (p == End) return nullptr;
    if (*p == '>') break;
    if (*p == '/') {
      if (p + 1 == End || p[1] != '>') return nullptr;
      selfClosing = true;
      ++p;
      break;
    }
    if (count == TReadTag::kMaxPairs) return nullptr;
    const char* nameStart = p;
    p = SkipName(p, End);
    if (p == nameStart) return nullptr;
    const char* nameEnd = p;
    char quote = '"';
    if (End - p >= 2 && p[0] == '=' && p[1] == '"') {  // as documents are written
      p += 2;
    } else {
      while (p < End && IsTagBlank(*p)) ++p;
      if (p == End || *p != '=') return nullptr;
      ++p;
      while (p < End && IsTagBlank(*p)) ++p;
      if (p == End || (*p != '"' && *p != '\'')) return nullptr;
      quote = *p++;
    }
    tag.Known[count] = nullptr;
    tag.Names[count] = nameStart;
    tag.NameEnds[count] = nameEnd;
    if (!readValue(quote)) return nullptr;
    ++count;
  }
  // p is on the closing ">".
  tag.Count = count;
  tag.Room = room;
  TXMLElement* const element = NewReadElement(parent, name, previous, tag, End);
  if (!selfClosing) {
    SetCurrentElement(element);
    ++FElementsOpen;
    FBetweenTags = true;
  } else if (parent != nullptr && FElementsOpen > 0) {
    // Opened and closed at once inside an open element: the cursor stays on the parent.
    FIsClosingTag = false;
  } else {
    SetCurrentElement(element);
    ++FElementsOpen;
    EndTag();
  }
  return p + 1;
}

const char* TXMLUnicode::ReadCDataSection(const char* P, const char* End) {
  // A whole section read at once, as the state machine reads it: the text up to the first
  // "]]>", kept literally.
  if (static_cast<std::size_t>(End - P) < kCDataStart.size() || std::memcmp(P, kCDataStart.data(), kCDataStart.size()) != 0)
    return nullptr;
  const std::string_view rest(P + kCDataStart.size(), static_cast<std::size_t>(End - P) - kCDataStart.size());
  const std::size_t close = rest.find("]]>");
  if (close == std::string_view::npos) return nullptr;
  if (FCurrentElement != nullptr) StoreText(NewCDATAElement(FCurrentElement, {})->FText.FValue, rest.substr(0, close), false);
  return rest.data() + close + 3;
}

void TXMLUnicode::EndTag() {
  FData.clear();
  if (FCurrentElement == nullptr) return;
  FIsClosingTag = false;
  // Surplus end tags never take the count below zero, so they cannot buy extra depth.
  if (FElementsOpen > 0) --FElementsOpen;
  SetCurrentElement(FCurrentElement->Parent());
  if (FElementsOpen == 0) FEOF = true;
}

// ---------------------------------------------------------------- loaders

bool TXMLUnicode::ParseReader(TTextReader& Reader, IXMLUnicodeProgressNotifier* ProgressNotifier,
                              std::int64_t Total) {
  if (ProgressNotifier != nullptr) {
    ProgressNotifier->ProgressTotal(Total);
    (void)ProgressNotifier->ProgressPosition(0);
  }
  std::int64_t position = 0;
  std::string_view text;
  while (Reader.Read(text)) {
    if (ProgressNotifier == nullptr) {
      ParseText(text);
      continue;
    }
    // The notifier is told after each character; asking it for a whole block first keeps
    // the parse itself in one piece, and a cancel still stops right after its character.
    for (std::size_t i = 0; i < text.size();) {
      std::size_t j = i + 1;
      while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
      if (!ProgressNotifier->ProgressPosition(++position)) {
        ParseText(text.substr(0, j));
        FLastError = "Loading was cancelled";
        return false;
      }
      i = j;
    }
    ParseText(text);
  }
  return true;
}

std::unique_ptr<TTextReader> TXMLUnicode::CreateReader(std::istream& Stream) const {
  return std::make_unique<TTextReader>(Stream, FForcedEncoding);
}

bool TXMLUnicode::LoadFromStream(std::istream& Stream, std::int32_t MaxRead,
                                 IXMLUnicodeProgressNotifier* ProgressNotifier) {
  try {
    if (MaxRead > 0) {
      // Grown as bytes arrive, so a large MaxRead over a short stream allocates little.
      std::string copy;
      while (copy.size() < static_cast<std::size_t>(MaxRead)) {
        const std::size_t have = copy.size();
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(MaxRead) - have, TTextReader::kBlockSize);
        copy.resize(have + want);
        Stream.read(copy.data() + have, static_cast<std::streamsize>(want));
        copy.resize(have + static_cast<std::size_t>(Stream.gcount()));
        if (Stream.gcount() == 0) break;
      }
      if (copy.size() != static_cast<std::size_t>(MaxRead)) {
        FLastError = "The stream holds fewer than " + std::to_string(MaxRead) + " bytes";
        return false;
      }
      TTextReader reader(std::string_view(copy), FForcedEncoding);
      return ParseReader(reader, ProgressNotifier, MaxRead);
    }
    std::int64_t total = 0;
    if (ProgressNotifier != nullptr) {
      const std::istream::pos_type here = Stream.tellg();
      if (here != std::istream::pos_type(-1)) {
        Stream.seekg(0, std::ios::end);
        total = static_cast<std::int64_t>(Stream.tellg());
        Stream.seekg(here);
      }
    }
    const std::unique_ptr<TTextReader> reader = CreateReader(Stream);
    return ParseReader(*reader, ProgressNotifier, total);
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "The document could not be read";
  }
  return false;
}

bool TXMLUnicode::LoadFromFile(const std::string& FileName) {
  try {
    if (!std::filesystem::exists(FileName)) {
      FLastError = "File not found: " + FileName;
      return false;
    }
    std::ifstream file(FileName, std::ios::binary);
    if (!file) {
      FLastError = "Cannot open file " + FileName + ": " + std::strerror(errno);
      return false;
    }
    return LoadFromStream(file, -1, nullptr);
  } catch (const std::exception& e) {
    FLastError = e.what();
  }
  return false;
}

bool TXMLUnicode::LoadFromFileInMemory(const std::string& FileName) {
  try {
    if (!std::filesystem::exists(FileName)) {
      FLastError = "File not found: " + FileName;
      return false;
    }
    std::string bytes;
    {
      std::ifstream file(FileName, std::ios::binary);
      if (!file) {
        FLastError = "Cannot open file " + FileName + ": " + std::strerror(errno);
        return false;
      }
      bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      if (file.bad()) {
        FLastError = "Cannot read file " + FileName;
        return false;
      }
    }
    TTextReader reader(std::string_view(bytes), FForcedEncoding);
    return ParseReader(reader, nullptr, 0);
  } catch (const std::exception& e) {
    FLastError = e.what();
  }
  return false;
}

bool TXMLUnicode::LoadFromBuffer(const void* Buf, std::size_t Size, IXMLUnicodeProgressNotifier* ProgressNotifier) {
  try {
    TTextReader reader(std::string_view(static_cast<const char*>(Buf), Buf != nullptr ? Size : 0), FForcedEncoding);
    return ParseReader(reader, ProgressNotifier, static_cast<std::int64_t>(Size));
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "The document could not be read";
  }
  return false;
}

bool TXMLUnicode::LoadFromMemoryStream(std::istream& Stream, std::int64_t Size) {
  try {
    std::string bytes;
    if (Size < 0) {
      bytes.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
    } else {
      // Only what the stream holds: never past its end.
      bytes.resize(static_cast<std::size_t>(Size));
      Stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(Stream.gcount()));
      Stream.clear(Stream.rdstate() & ~std::ios::failbit);
    }
    if (Stream.bad()) throw std::runtime_error("The stream could not be read");
    (void)LoadFromBuffer(bytes.data(), bytes.size(), nullptr);
    return true;
  } catch (const std::exception& e) {
    FLastError = e.what();
  }
  return false;
}

void TXMLUnicode::LoadFromString(std::string_view Value) {
  if (ValidUtf8Length(Value) == Value.size()) {
    ParseText(Value);
  } else {
    ParseText(SanitizeUtf8(Value));
  }
}

void TXMLUnicode::LoadFromChar(char32_t Value) { ParseText(Utf8Of(Value)); }

void TXMLUnicode::LoadFromSegment(const void* Buf, std::size_t Size) {
  if (Size > 0 && !FEOF) (void)LoadFromBuffer(Buf, Size, nullptr);
}

void TXMLUnicode::LoadFromEncodedString(std::string_view Value) {
  std::string units;  // UTF-16LE
  units.reserve(Value.size() / 2);
  for (std::size_t i = 0; i + 1 < Value.size(); i += 4) {
    const std::string_view group = Value.substr(i, 4);
    std::uint32_t unit;
    if (!TryReadHex32(group, unit)) {
      throw std::invalid_argument("'" + std::string(group) + "' is not a valid hexadecimal value");
    }
    units += static_cast<char>(unit & 0xFF);
    units += static_cast<char>((unit >> 8) & 0xFF);
  }
  LoadFromString(platform::Utf16LEToUtf8(units));
}

}  // namespace quillan::foundation
