#include "foundation/text_reader.h"

#include <bit>
#include <cstring>
#include <istream>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillan::foundation {

using platform::TTextEncoding;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at Text[0]; 0 when it is invalid; -1 when Text ends
// inside what is so far a valid sequence.
int SequenceLength(const unsigned char* p, std::size_t left) noexcept {
  const unsigned b0 = p[0];
  if (b0 < 0x80) return 1;
  int extra;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    if (b0 == 0xE0) lo = 0xA0;        // overlong
    if (b0 == 0xED) hi = 0x9F;        // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    if (b0 == 0xF0) lo = 0x90;        // overlong
    if (b0 == 0xF4) hi = 0x8F;        // beyond U+10FFFF
  } else {
    return 0;
  }
  for (int k = 1; k <= extra; ++k) {
    if (static_cast<std::size_t>(k) >= left) return -1;
    const unsigned b = p[k];
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
  }
  return extra + 1;
}

// Length of the run of ASCII at p[0..n). Most text is ASCII: it is stepped over four blocks
// of sixteen bytes at a time, then one block; a tail shorter than a block is one more block,
// the last one, which overlaps bytes already known to be ASCII.
std::size_t AsciiRun(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto block = [p](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  while (i + 64 <= n) {
    const __m128i any = _mm_or_si128(_mm_or_si128(block(i), block(i + 16)), _mm_or_si128(block(i + 32), block(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
  for (; i + 16 <= n; i += 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(block(i)));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
  }
  if (i == n) return n;
  if (n >= 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(block(n - 16)));
    return high == 0 ? n : n - 16 + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

std::size_t ValidLength(std::string_view Text, bool& IncompleteTail) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  const std::size_t n = Text.size();
  std::size_t i = 0;
  IncompleteTail = false;
  while (i < n) {
    // Text that is mostly not ASCII goes from character to character without the run's loads.
    if (p[i] < 0x80) {
      i += AsciiRun(p + i, n - i);
      if (i == n) break;
    }
    const int len = SequenceLength(p + i, n - i);
    if (len <= 0) {
      IncompleteTail = len < 0;
      return i;
    }
    i += static_cast<std::size_t>(len);
  }
  return n;
}

// Appends Text sanitised to Out; with KeepTail a final incomplete sequence is left out and
// its length returned.
std::size_t AppendSanitized(std::string_view Text, std::string& Out, bool KeepTail) {
  while (!Text.empty()) {
    bool incomplete;
    const std::size_t valid = ValidLength(Text, incomplete);
    Out.append(Text.substr(0, valid));
    Text.remove_prefix(valid);
    if (Text.empty()) break;
    if (incomplete && KeepTail) return Text.size();
    Out.append(kReplacement);
    Text.remove_prefix(1);
  }
  return 0;
}

// UTF-16 to UTF-8 with the common case, ASCII, copied eight code units at a time; the
// runs between go through the platform's converter (a surrogate pair never straddles a
// run, both its halves being non-ASCII).
void AppendUtf16(std::string& Out, std::string_view Bytes, bool LittleEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const std::size_t units = Bytes.size() / 2;
  auto unit = [&](std::size_t k) -> unsigned {
    return LittleEndian ? (p[2 * k] | (p[2 * k + 1] << 8)) : ((p[2 * k] << 8) | p[2 * k + 1]);
  };
  Out.reserve(Out.size() + units);
  char block[256];
  std::size_t i = 0;
  while (i < units) {
    std::size_t used = 0;
    while (i < units) {
#if defined(__SSE2__)
      if (i + 8 <= units && used + 8 <= sizeof block) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        if (!LittleEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(block + used), _mm_packus_epi16(v, v));
          used += 8;
          i += 8;
          continue;
        }
      }
#endif
      const unsigned u = unit(i);
      if (u >= 0x80 || used == sizeof block) break;
      block[used++] = static_cast<char>(u);
      ++i;
    }
    Out.append(block, used);
    std::size_t k = i;
    while (k < units && unit(k) >= 0x80) ++k;
    if (k > i) {
      const std::string_view run = Bytes.substr(2 * i, 2 * (k - i));
      Out += LittleEndian ? platform::Utf16LEToUtf8(run) : platform::Utf16BEToUtf8(run);
      i = k;
    }
  }
}

}  // namespace

std::size_t ValidUtf8Length(std::string_view Text) noexcept {
  bool incomplete;
  return ValidLength(Text, incomplete);
}

std::string SanitizeUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() + 8);
  AppendSanitized(Text, out, false);
  return out;
}

TTextReader::TTextReader(std::istream& Stream, TTextEncoding ForcedEncoding)
    : FStream(&Stream),
      FDetect(ForcedEncoding == TTextEncoding::teNone),
      FEncoding(ForcedEncoding == TTextEncoding::teNone ? TTextEncoding::teUTF8 : ForcedEncoding) {}

TTextReader::TTextReader(std::string_view Bytes, TTextEncoding ForcedEncoding)
    : FInput(Bytes),
      FDetect(ForcedEncoding == TTextEncoding::teNone),
      FEncoding(ForcedEncoding == TTextEncoding::teNone ? TTextEncoding::teUTF8 : ForcedEncoding) {}

bool TTextReader::NextBytes(std::string_view& Bytes, bool& Final) {
  if (FStream == nullptr) {
    if (FInputTaken) return false;
    FInputTaken = true;
    Bytes = FInput;
    Final = true;
    return true;
  }
  if (FEnd) return false;
  FRaw.resize(kBlockSize);
  FStream->read(FRaw.data(), static_cast<std::streamsize>(FRaw.size()));
  const auto got = static_cast<std::size_t>(FStream->gcount());
  FRaw.resize(got);
  if (FStream->bad()) throw std::runtime_error("The stream could not be read");
  Final = got < kBlockSize || FStream->peek() == std::char_traits<char>::eof();
  if (FStream->bad()) throw std::runtime_error("The stream could not be read");
  FStream->clear(FStream->rdstate() & ~std::ios::failbit);
  if (Final) FEnd = true;
  Bytes = FRaw;
  return true;
}

std::string_view TTextReader::Decode(std::string_view Bytes, bool Final) {
  std::string joined;
  if (!FCarry.empty()) {
    joined = FCarry;
    joined.append(Bytes);
    FCarry.clear();
    Bytes = joined;
  }
  if (FFirst && FDetect) {
    // Not enough bytes yet to tell a mark from text: wait for more.
    if (!Final && Bytes.size() < 3) {
      FCarry.assign(Bytes);
      return {};
    }
    FFirst = false;
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      FEncoding = TTextEncoding::teUTF8;
      Bytes.remove_prefix(3);
    } else if (Bytes.substr(0, 2) == "\xFF\xFE") {
      FEncoding = TTextEncoding::teUTF16LE;
      Bytes.remove_prefix(2);
    } else if (Bytes.substr(0, 2) == "\xFE\xFF") {
      FEncoding = TTextEncoding::teUTF16BE;
      Bytes.remove_prefix(2);
    }
  }
  FFirst = false;
  switch (FEncoding) {
    case TTextEncoding::teUTF16LE:
    case TTextEncoding::teUTF16BE: {
      const bool le = FEncoding == TTextEncoding::teUTF16LE;
      std::size_t use = Bytes.size() & ~std::size_t{1};
      if (!Final && use >= 2) {
        // Keep a high surrogate back until its partner arrives.
        const auto a = static_cast<unsigned char>(Bytes[use - 2]);
        const auto b = static_cast<unsigned char>(Bytes[use - 1]);
        const unsigned unit = le ? (b << 8 | a) : (a << 8 | b);
        if (unit >= 0xD800 && unit <= 0xDBFF) use -= 2;
      }
      if (!Final) FCarry.assign(Bytes.substr(use));
      FOut.clear();
      AppendUtf16(FOut, Bytes.substr(0, use), le);
      return FOut;
    }
    case TTextEncoding::teANSI:
      FOut = platform::AnsiToUtf8(Bytes);
      return FOut;
    default: {
      bool incomplete;
      const std::size_t valid = ValidLength(Bytes, incomplete);
      if (valid == Bytes.size()) {
        if (joined.empty()) return Bytes;  // points into the caller's buffer or FRaw
        FOut.swap(joined);
        return FOut;
      }
      FOut.clear();
      const std::size_t tail = AppendSanitized(Bytes, FOut, !Final);
      if (tail > 0) FCarry.assign(Bytes.substr(Bytes.size() - tail));
      return FOut;
    }
  }
}

bool TTextReader::Read(std::string_view& Text) {
  // A final block leaves nothing carried: Decode turns a character cut short by the end of
  // the input into U+FFFD.
  std::string_view bytes;
  bool final = false;
  while (NextBytes(bytes, final)) {
    Text = Decode(bytes, final);
    if (!Text.empty()) return true;
  }
  return false;
}

}  // namespace quillan::foundation
