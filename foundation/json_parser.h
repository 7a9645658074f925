#pragma once

// A strict JSON (RFC 8259) event parser over UTF-8 text, fed piece by piece. Numbers stay
// the text they are written as (the grammar is checked, nothing is converted); strings and
// names without escapes are handed out as views of the input. Nesting is bounded and kept
// on a stack of its own, so deep text costs no recursion.
//
// The handler receives, in document order:
//   BeginObject(), EndObject(), BeginArray(), EndArray(),
//   Key(std::string_view), String(std::string_view), Number(std::string_view),
//   Literal(std::string_view)  -- "true", "false" or "null"
// Key comes right before the first event of its value. Views stay valid during the call; a
// key's view also until the first event of its value has returned. A handler may throw;
// the parser is then of no further use.
//
// The text must be valid UTF-8 (what TTextReader hands out): bytes from 0x80 up are taken
// as they are inside strings.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillan::foundation {

namespace json_detail {

// Bytes that end a plain run of string characters: '"', '\\' and control characters.
inline constexpr auto kStringStops = [] {
  struct {
    bool Stop[256] = {};
  } t;
  for (int c = 0; c < 0x20; ++c) t.Stop[c] = true;
  t.Stop[static_cast<unsigned char>('"')] = true;
  t.Stop[static_cast<unsigned char>('\\')] = true;
  return t;
}();

// The first byte in [P, End) that ends a plain run of string characters, or End.
inline const char* FindStringStop(const char* P, const char* const End) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (End - P >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    // v <= 0x1F unsigned exactly when min(v, 0x1F) == v.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return P + __builtin_ctz(static_cast<unsigned>(mask));
    P += 16;
  }
#endif
  while (P < End && !kStringStops.Stop[static_cast<unsigned char>(*P)]) ++P;
  return P;
}

inline bool IsBlank(char C) noexcept { return C == ' ' || C == '\n' || C == '\r' || C == '\t'; }

inline const char* SkipBlanks(const char* P, const char* const End) noexcept {
  // Mostly there is no blank, or a single space.
  if (P < End && *P == ' ') ++P;
  if (P < End && static_cast<unsigned char>(*P) > ' ') [[likely]]
    return P;
  while (P < End && IsBlank(*P)) ++P;
  return P;
}

inline bool IsDigit(char C) noexcept { return static_cast<unsigned char>(C - '0') < 10; }

inline const char* SkipDigits(const char* P, const char* const End) noexcept {
  while (P < End && IsDigit(*P)) ++P;
  return P;
}

// The value of a hex digit, or -1.
inline int HexDigit(char C) noexcept {
  if (IsDigit(C)) return C - '0';
  const char lower = static_cast<char>(C | 0x20);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

inline void AppendUtf8(std::string& Out, std::uint32_t C) {
  char b[4];
  std::size_t n;
  if (C < 0x80) {
    b[0] = static_cast<char>(C);
    n = 1;
  } else if (C < 0x800) {
    b[0] = static_cast<char>(0xC0 | (C >> 6));
    b[1] = static_cast<char>(0x80 | (C & 0x3F));
    n = 2;
  } else if (C < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (C >> 12));
    b[1] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (C & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (C >> 18));
    b[1] = static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (C & 0x3F));
    n = 4;
  }
  Out.append(b, n);
}

}  // namespace json_detail

template <class Handler>
class TJSONParser {
 public:
  // MaxDepth: the deepest nesting of arrays and objects accepted.
  TJSONParser(Handler& Events, std::size_t MaxDepth)
      : FEvents(Events), FMaxDepth(MaxDepth), FStack(new char[MaxDepth]) {}
  TJSONParser(const TJSONParser&) = delete;
  TJSONParser& operator=(const TJSONParser&) = delete;

  // The next piece of the text; a token may run on into the next piece. False once the
  // text is known to be invalid.
  bool Write(std::string_view Piece) {
    if (FFailed) return false;
    if (FCarry.empty()) {
      const char* const stop = Run(Piece.data(), Piece.data() + Piece.size(), false);
      if (stop == nullptr) return false;
      FOffset += static_cast<std::size_t>(stop - Piece.data());
      const std::size_t rest = static_cast<std::size_t>(Piece.data() + Piece.size() - stop);
      if (rest > 0) {
        FCarry.assign(stop, rest);
        FCarryWanted = 2 * rest;
      }
      return true;
    }
    // A token cut short: read it again once the text held has doubled, so a long token
    // over many pieces is read a bounded number of times.
    FCarry.append(Piece);
    if (FCarry.size() < FCarryWanted) return true;
    return RunCarry(false);
  }
  // The end of the text. False when the text is invalid or incomplete.
  bool Finish() {
    if (FFailed) return false;
    if (!RunCarry(true)) return false;
    if (FState != kDone) return Fail(FOffset, "unexpected end of text");
    return true;
  }

  bool Failed() const noexcept { return FFailed; }
  // Where parsing stopped, in bytes of the text written so far.
  std::size_t ErrorOffset() const noexcept { return FErrorOffset; }
  const char* ErrorReason() const noexcept { return FErrorReason; }

 private:
  // What the parser expects next; every piece ends in one of these states.
  enum TState : std::uint8_t {
    kValue,        // a value
    kFirstItem,    // after '[': a value or ']'
    kFirstMember,  // after '{': a name or '}'
    kMember,       // after ',' in an object: a name (and what follows up to its value)
    kNext,         // after a value in a container: ',' or the container's end
    kDone,         // after the top value: blanks only
  };
  enum TRead : std::uint8_t { kRead, kMore, kError };
  static constexpr char kObject = '{';
  static constexpr char kArray = '[';

  bool RunCarry(bool Final) {
    const char* const begin = FCarry.data();
    const char* const stop = Run(begin, begin + FCarry.size(), Final);
    if (stop == nullptr) return false;
    const auto used = static_cast<std::size_t>(stop - begin);
    FOffset += used;
    FCarry.erase(0, used);
    FCarryWanted = 2 * FCarry.size();
    return true;
  }

  bool Fail(std::size_t Offset, const char* Reason) noexcept {
    FFailed = true;
    FErrorOffset = Offset;
    FErrorReason = Reason;
    return false;
  }
  // Fails at P within the text being run; nullptr for Run to return.
  const char* FailAt(const char* P, const char* Reason) noexcept {
    Fail(FOffset + static_cast<std::size_t>(P - FBegin), Reason);
    return nullptr;
  }
  // A token cut short by the end of the text: more is asked for, or at the end an error.
  TRead Short(const char* P, bool Final) noexcept {
    if (!Final) return kMore;
    FailAt(P, "unexpected end of text");
    return kError;
  }

  // Parses [P, End) as far as whole tokens go. Returns where the unread rest starts (a
  // token cut short by End), or nullptr after an error.
  const char* Run(const char* P, const char* const End, const bool Final) {
    using namespace json_detail;
    FBegin = P;
    const char* token;
    // The member whose name was read, until its value starts: the name is delivered with
    // the value, and a run cut short before the value resumes at the name, so the name's
    // view always points into the text being run.
    const char* member = nullptr;
    std::string_view key;
    std::string_view text;
    // The nesting in registers: handler calls could otherwise make every step reload it.
    char* const stack = FStack.get();
    std::size_t depth = FDepth;
    bool inObject = depth > 0 && stack[depth - 1] == kObject;
    const auto suspend = [&](TState State, const char* At) {
      FDepth = depth;
      FState = State;
      return At;
    };
    const auto suspendValue = [&](const char* At) {
      return member != nullptr ? suspend(kMember, member) : suspend(kValue, At);
    };
    const auto pop = [&] {
      --depth;
      inObject = depth > 0 && stack[depth - 1] == kObject;
    };
    switch (FState) {
      case kValue:
        goto value;
      case kFirstItem:
        goto first_item;
      case kFirstMember:
        goto first_member;
      case kMember:
        goto name;
      case kNext:
        goto next;
      case kDone:
        goto done;
    }

  value:
    P = SkipBlanks(P, End);
    if (P == End) return suspendValue(P);
  value_here:
    token = P;
    switch (*P) {
      case '"': {
        const char* const start = P + 1;
        const char* const stop = FindStringStop(start, End);
        if (stop < End && *stop == '"') [[likely]] {
          P = stop + 1;
          DeliverKey(member, key);
          FEvents.String(std::string_view(start, static_cast<std::size_t>(stop - start)));
          goto next;
        }
        if (const TRead r = ReadEscapedString(P, stop, End, Final, FScratch, text); r != kRead)
          return r == kMore ? suspendValue(token) : nullptr;
        DeliverKey(member, key);
        FEvents.String(text);
        goto next;
      }
      case '{':
        if (depth == FMaxDepth) return FailAt(P, "nesting too deep");
        stack[depth++] = kObject;
        inObject = true;
        ++P;
        DeliverKey(member, key);
        FEvents.BeginObject();
        goto first_member;
      case '[':
        if (depth == FMaxDepth) return FailAt(P, "nesting too deep");
        stack[depth++] = kArray;
        inObject = false;
        ++P;
        DeliverKey(member, key);
        FEvents.BeginArray();
        goto first_item;
      case 't':
      case 'f':
      case 'n':
        if (const TRead r = ReadLiteral(P, End, Final, text); r != kRead)
          return r == kMore ? suspendValue(token) : nullptr;
        DeliverKey(member, key);
        FEvents.Literal(text);
        goto next;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (const TRead r = ReadNumber(P, End, Final); r != kRead) return r == kMore ? suspendValue(token) : nullptr;
        DeliverKey(member, key);
        FEvents.Number(std::string_view(token, static_cast<std::size_t>(P - token)));
        goto next;
      default:
        return FailAt(P, "expected a value");
    }

  first_item:
    P = SkipBlanks(P, End);
    if (P == End) return suspend(kFirstItem, P);
    if (*P != ']') goto value_here;
    ++P;
    pop();
    FEvents.EndArray();
    goto next;

  first_member:
    P = SkipBlanks(P, End);
    if (P == End) return suspend(kFirstMember, P);
    if (*P != '}') goto name_here;
    ++P;
    pop();
    FEvents.EndObject();
    goto next;

  name:
    P = SkipBlanks(P, End);
    if (P == End) return suspend(kMember, P);
  name_here:
    if (*P != '"') return FailAt(P, "expected a name in quotes");
    member = P;
    {
      const char* const start = P + 1;
      const char* const stop = FindStringStop(start, End);
      if (stop < End && *stop == '"') [[likely]] {
        P = stop + 1;
        key = std::string_view(start, static_cast<std::size_t>(stop - start));
        goto colon;
      }
      token = P;
      if (const TRead r = ReadEscapedString(P, stop, End, Final, FKeyScratch, text); r != kRead)
        return r == kMore ? suspend(kMember, token) : nullptr;
      key = text;
    }

  colon:
    P = SkipBlanks(P, End);
    if (P == End) return suspend(kMember, member);
    if (*P != ':') return FailAt(P, "expected ':'");
    ++P;
    goto value;

  next:
    if (depth == 0) goto done;
    P = SkipBlanks(P, End);
    if (P == End) return suspend(kNext, P);
    if (inObject) {
      if (*P == ',') {
        ++P;
        goto name;
      }
      if (*P != '}') return FailAt(P, "expected ',' or '}'");
      ++P;
      pop();
      FEvents.EndObject();
      goto next;
    }
    if (*P == ',') {
      ++P;
      goto value;
    }
    if (*P != ']') return FailAt(P, "expected ',' or ']'");
    ++P;
    pop();
    FEvents.EndArray();
    goto next;

  done:
    P = SkipBlanks(P, End);
    if (P != End) return FailAt(P, "unexpected text after the value");
    return suspend(kDone, P);
  }


  [[gnu::always_inline]] void DeliverKey(const char*& Member, std::string_view Key) {
    if (Member == nullptr) return;
    Member = nullptr;
    FEvents.Key(Key);
  }


  // The rest of a string at P (its opening quote) whose plain start ends at Stop with an
  // escape, a control character or End; P moves past the closing quote. Text is a view of
  // Out, which holds the decoded string.
  [[gnu::noinline]] TRead ReadEscapedString(const char*& P, const char* const Stop, const char* const End,
                                            const bool Final, std::string& Out, std::string_view& Text) {
    using namespace json_detail;
    const char* q = Stop;
    Out.assign(P + 1, q);
    for (;;) {
      if (q == End) return Short(q, Final);
      const char c = *q;
      if (c == '"') break;
      if (c != '\\') {
        FailAt(q, "control character in a string");
        return kError;
      }
      if (End - q < 2) return Short(End, Final);
      switch (q[1]) {
        case '"':
          Out += '"';
          break;
        case '\\':
          Out += '\\';
          break;
        case '/':
          Out += '/';
          break;
        case 'b':
          Out += '\b';
          break;
        case 'f':
          Out += '\f';
          break;
        case 'n':
          Out += '\n';
          break;
        case 'r':
          Out += '\r';
          break;
        case 't':
          Out += '\t';
          break;
        case 'u': {
          std::uint32_t code;
          if (const TRead r = ReadHex4(q + 2, End, Final, code); r != kRead) return r;
          if (code >= 0xDC00 && code <= 0xDFFF) {
            FailAt(q, "unpaired surrogate");
            return kError;
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A leading surrogate takes its trailing partner from the next escape.
            const char* const second = q + 6;
            if (second == End) return Short(End, Final);
            if (second[0] != '\\' || (End - second >= 2 && second[1] != 'u')) {
              FailAt(second, "unpaired surrogate");
              return kError;
            }
            if (End - second < 2) return Short(End, Final);
            std::uint32_t low;
            if (const TRead r = ReadHex4(second + 2, End, Final, low); r != kRead) return r;
            if (low < 0xDC00 || low > 0xDFFF) {
              FailAt(second, "unpaired surrogate");
              return kError;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            q += 6;
          }
          AppendUtf8(Out, code);
          q += 6;
          const char* const stop = FindStringStop(q, End);
          Out.append(q, stop);
          q = stop;
          continue;
        }
        default:
          FailAt(q, "invalid escape");
          return kError;
      }
      q += 2;
      const char* const stop = FindStringStop(q, End);
      Out.append(q, stop);
      q = stop;
    }
    Text = Out;
    P = q + 1;
    return kRead;
  }

  // Four hex digits at P.
  TRead ReadHex4(const char* P, const char* const End, const bool Final, std::uint32_t& Code) noexcept {
    using json_detail::HexDigit;
    Code = 0;
    for (int i = 0; i < 4; ++i, ++P) {
      if (P == End) return Short(P, Final);
      const int d = HexDigit(*P);
      if (d < 0) {
        FailAt(P, "expected a hex digit");
        return kError;
      }
      Code = Code << 4 | static_cast<std::uint32_t>(d);
    }
    return kRead;
  }

  // true, false or null at P.
  TRead ReadLiteral(const char*& P, const char* const End, const bool Final, std::string_view& Text) noexcept {
    const std::string_view word = *P == 't' ? std::string_view("true") : *P == 'f' ? std::string_view("false")
                                                                                     : std::string_view("null");
    const auto left = static_cast<std::size_t>(End - P);
    // The first four characters as one word ("fals" for false), then the fifth of false.
    const auto same = [&] {
      std::uint32_t have, want;
      std::memcpy(&have, P, 4);
      std::memcpy(&want, word.data(), 4);
      return have == want && (word.size() == 4 || P[4] == 'e');
    };
    if (left >= word.size() && same()) {
      Text = std::string_view(P, word.size());
      P += word.size();
      return kRead;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (i == left) return Short(P + i, Final);
      if (P[i] != word[i]) {
        FailAt(P + i, "expected a value");
        return kError;
      }
    }
    return kRead;  // not reached: the whole word would have matched
  }

  // A number at P, its grammar checked: -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)?
  // P moves past it. Where it ends at End, the next piece may continue it.
  [[gnu::always_inline]] TRead ReadNumber(const char*& P, const char* const End, const bool Final) noexcept {
    using namespace json_detail;
    const char* q = P;
    if (*q == '-') {
      if (++q == End) return Short(q, Final);
    }
    if (*q == '0') {
      ++q;
    } else if (IsDigit(*q)) {
      q = SkipDigits(q + 1, End);
    } else {
      FailAt(q, "expected a digit");
      return kError;
    }
    if (q == End) return Final ? Accept(P, q) : kMore;
    if (*q == '.') {
      if (++q == End) return Short(q, Final);
      if (!IsDigit(*q)) {
        FailAt(q, "expected a digit");
        return kError;
      }
      q = SkipDigits(q + 1, End);
      if (q == End) return Final ? Accept(P, q) : kMore;
    }
    if ((*q | 0x20) == 'e') {
      if (++q == End) return Short(q, Final);
      if (*q == '+' || *q == '-') {
        if (++q == End) return Short(q, Final);
      }
      if (!IsDigit(*q)) {
        FailAt(q, "expected a digit");
        return kError;
      }
      q = SkipDigits(q + 1, End);
      if (q == End && !Final) return kMore;
    }
    return Accept(P, q);
  }
  static TRead Accept(const char*& P, const char* To) noexcept {
    P = To;
    return kRead;
  }

  Handler& FEvents;
  const std::size_t FMaxDepth;
  TState FState = kValue;
  const std::unique_ptr<char[]> FStack;  // kObject or kArray per open container
  std::size_t FDepth = 0;
  std::string FScratch;     // a string whose escapes were decoded
  std::string FKeyScratch;  // the same for a name, kept until its value starts
  std::string FCarry;    // the unread rest: a token cut short by the end of a piece
  std::size_t FCarryWanted = 0;
  std::size_t FOffset = 0;         // bytes of the text before the one being run
  const char* FBegin = nullptr;    // the start of the text being run
  bool FFailed = false;
  std::size_t FErrorOffset = 0;
  const char* FErrorReason = "";
};

}  // namespace quillan::foundation
