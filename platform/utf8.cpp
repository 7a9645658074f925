/*
 * Appends a code point, encoded by PutUTF8 into a local buffer.
 */
#include "platform/utf8.h"

namespace quillan::platform {

void AppendUTF8(std::string& Text, char32_t CodePoint) {
  char bytes[4];
  Text.append(bytes, PutUTF8(bytes, CodePoint));
}

}  // namespace quillan::platform
