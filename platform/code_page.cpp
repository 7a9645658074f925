/*
 * Converts text between UTF-8, which the callers hold, and UTF-16 or single-byte code pages. The
 * UTF-16 directions are computed here by two helpers that take the byte order as a flag, while the
 * code pages go through iconv. No conversion reports failure: input that cannot be converted is
 * replaced, or kept as a control character, and the work goes on behind it. EncodeText and
 * DecodeText merely choose among the other functions.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

namespace quillan::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. Overlong forms, surrogates and
// values above U+10FFFF are invalid, consume one byte and read as U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i, bool& valid) {
  const std::uint32_t cp = NextCodePoint(text, i);
  // NextCodePoint marks a bad byte by a value from InvalidByteBase upwards, so one comparison
  // separates it from real characters.
  valid = cp < InvalidByteBase;
  return valid ? static_cast<char32_t>(cp) : kReplacement;
}

std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&](char16_t u) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    if (bigEndian) {
      out += hi, out += lo;
    } else {
      out += lo, out += hi;
    }
  };
  size_t i = 0;
  bool valid;
  while (i < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, i, valid);
    // Characters above U+FFFF need a surrogate pair. For U+1F600, v is 0xF600; its upper bits 0x3D
    // give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      put(static_cast<char16_t>(0xD800 + (v >> 10)));
      put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // The division drops an odd last byte, so unit() never reads past the end.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    // The test on k + 1 keeps a high surrogate at the very end from looking for a partner; it then
    // becomes U+FFFD below.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char16_t u2 = unit(k + 1);
      if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
        AppendUTF8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (u2 - 0xDC00)));
        // Skips the low half, which is already used. Without a valid partner nothing is skipped,
        // so the following unit is still decoded in its own right.
        ++k;
        continue;
      }
    }
    AppendUTF8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

// One conversion descriptor per call: iconv_t is not safe to share between threads and
// opening one is cheap next to the texts converted here.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~Iconv() {
    if (Valid()) iconv_close(FHandle);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as the value -1, not as null.
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as possible; returns false on an unconvertible input sequence,
  // leaving in/inLeft at it.
  bool Convert(char*& in, size_t& inLeft, std::string& out) {
    char buf[1024];
    while (inLeft > 0) {
      char* o = buf;
      size_t oLeft = sizeof buf;
      const size_t r = iconv(FHandle, &in, &inLeft, &o, &oLeft);
      out.append(buf, static_cast<size_t>(o - buf));
      if (r == static_cast<size_t>(-1)) {
        // The output buffer is full, which is no fault of the input: what was converted has been
        // appended, and iconv has moved in and inLeft forward, so the loop resumes there.
        if (errno == E2BIG) continue;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t FHandle;
};

// Text of a single-byte code page to UTF-8. A byte the code page leaves undefined reads as
// the C1 control of the same value, as on Windows.
std::string SingleByteToUtf8(std::string_view bytes, const char* codePage) {
  if (IsAscii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  Iconv cd("UTF-8", codePage);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  // Each round converts up to a byte iconv refuses, then adds that byte as the code point of equal
  // value and steps over it. In WINDOWS-1252 the bytes 41 81 42 become "A", U+0081, "B". If the
  // descriptor could not be opened, every byte takes this path.
  while (inLeft > 0) {
    if (cd.Valid() && cd.Convert(in, inLeft, out)) break;
    AppendUTF8(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
  }
  return out;
}

}  // namespace

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string Utf8ToUtf16LE(std::string_view utf8) { return Utf8ToUtf16(utf8, false); }
std::string Utf16LEToUtf8(std::string_view bytes) { return Utf16ToUtf8(bytes, false); }
std::string Utf8ToUtf16BE(std::string_view utf8) { return Utf8ToUtf16(utf8, true); }
std::string Utf16BEToUtf8(std::string_view bytes) { return Utf16ToUtf8(bytes, true); }

std::string Utf8ToAnsi(std::string_view utf8) {
  // Plain ASCII is the same in both encodings and needs no descriptor.
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  Iconv cd(kAnsiCodePage, "UTF-8");
  size_t i = 0;
  bool valid;
  // Converts one character at a time, so one that the code page lacks costs a single "?" and
  // leaves its neighbours alone.
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t cp = DecodeUtf8(utf8, i, valid);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    if (!valid || !cd.Valid()) {
      out += '?';
      continue;
    }
    // C1 controls are what the undefined code-page bytes read as; give them back.
    if ((cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D)) {
      out += static_cast<char>(cp);
      continue;
    }
    // Hands iconv just the bytes of this character, from start up to where DecodeUtf8 moved i. The
    // euro sign, three bytes in UTF-8, comes back as the one byte 0x80.
    char* in = const_cast<char*>(utf8.data() + start);
    size_t inLeft = i - start;
    std::string piece;
    if (cd.Convert(in, inLeft, piece) && !piece.empty()) {
      out += piece;
    } else {
      out += '?';
    }
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) { return SingleByteToUtf8(ansi, kAnsiCodePage); }

std::string Iso8859_9ToUtf8(std::string_view bytes) { return SingleByteToUtf8(bytes, "ISO-8859-9"); }

std::string EncodeText(std::string_view utf8, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::teUTF16LE: return Utf8ToUtf16LE(utf8);
    case TTextEncoding::teUTF16BE: return Utf8ToUtf16BE(utf8);
    case TTextEncoding::teANSI: return Utf8ToAnsi(utf8);
    // teNone and teUTF8 end here and are copied without checking that the text is valid UTF-8.
    default: return std::string(utf8);
  }
}

std::string DecodeText(std::string_view bytes, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::teUTF16LE: return Utf16LEToUtf8(bytes);
    case TTextEncoding::teUTF16BE: return Utf16BEToUtf8(bytes);
    case TTextEncoding::teANSI: return AnsiToUtf8(bytes);
    default: return std::string(bytes);
  }
}

}  // namespace quillan::platform
