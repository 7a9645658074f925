#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// A GUID in its Windows field layout.
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

inline constexpr TGUID kNullGUID{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
QUILLAN_API std::string GUIDToString(const TGUID& guid);
// Exactly the braced form (38 characters, digits in either case); false otherwise.
QUILLAN_API bool TryStringToGUID(std::string_view text, TGUID& guid) noexcept;

}  // namespace quillan::foundation
