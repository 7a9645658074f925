// The decoders of outside text used by documents and settings: Base64, hexadecimal AES
// text, the integer, number and date readers, GUIDs and the code-page conversions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/aes_text.h"
#include "foundation/base64.h"
#include "foundation/guid.h"
#include "foundation/xml_conversions.h"
#include "platform/code_page.h"

using namespace quillan::foundation;
using namespace quillan::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string bytes;
  if (TryDecodeBase64(text, bytes) && DecodeBase64(EncodeBase64(bytes)) != bytes) std::abort();

  std::int32_t i32;
  std::int64_t i64;
  std::uint32_t u32;
  std::uint64_t u64;
  double d;
  TDateTime dt;
  TGUID g;
  (void)TryReadInt32(text, i32);
  (void)TryReadInt64(text, i64);
  (void)TryReadHex32(text, u32);
  (void)TryReadHex64(text, u64);
  if (TryReadFloat(text, d)) (void)FormatFloatGeneral(d);
  if (TryReadDateTime(text, dt)) (void)FormatDateTime(dt);
  if (TryReadISODateTime(text, true, dt)) (void)FormatISODateTime(dt, true);
  if (TryStringToGUID(text, g) && GUIDToString(g).size() != 38) std::abort();

  (void)AESDecryptFromHex(text, "key", size % 2 == 0);

  // Conversions of valid text are lossless; broken input only gets replacement characters.
  const std::string utf8 = Utf16LEToUtf8(Utf8ToUtf16LE(text));
  if (Utf16LEToUtf8(Utf8ToUtf16LE(utf8)) != utf8) std::abort();
  if (Utf8ToAnsi(AnsiToUtf8(text)) != text) std::abort();
  return 0;
}
