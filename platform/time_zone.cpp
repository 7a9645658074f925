#include "platform/time_zone.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <cmath>
#include <set>

namespace quillan::platform {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as days since 1899-12-30
constexpr double kMsPerDay = 86400000.0;

std::string ToUtf8(const icu::UnicodeString& Text) {
  std::string out;
  Text.toUTF8String(out);
  return out;
}

// The canonical IANA id of Name, or empty when ICU does not know it as a zone id.
std::string KnownZoneID(const icu::UnicodeString& Name) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool system = false;
  icu::TimeZone::getCanonicalID(Name, canonical, system, status);
  if (U_FAILURE(status) || canonical.isEmpty() || canonical == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return {};
  return ToUtf8(Name);
}

}  // namespace

// ICU's zone objects keep caches of their own: one caller at a time.
struct TTimeZone::TZone {
  std::mutex Lock;
  std::unique_ptr<icu::TimeZone> Zone;
};

TTimeZone::TTimeZone(std::string ID) : FID(std::move(ID)), FZone(std::make_shared<TZone>()) {
  FZone->Zone.reset(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(FID.data(), static_cast<int32_t>(FID.size())))));
}

std::optional<TTimeZone> TTimeZone::Find(std::string_view Name) {
  if (Name.empty()) return std::nullopt;
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(icu::StringPiece(Name.data(), static_cast<int32_t>(Name.size())));
  if (std::string id = KnownZoneID(name); !id.empty()) return TTimeZone(std::move(id));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString mapped;
  icu::TimeZone::getIDForWindowsID(name, nullptr, mapped, status);
  if (U_FAILURE(status) || mapped.isEmpty()) return std::nullopt;
  if (std::string id = KnownZoneID(mapped); !id.empty()) return TTimeZone(std::move(id));
  return std::nullopt;
}

long long TTimeZone::OffsetAtUtcMs(long long UtcMs) const {
  std::lock_guard lock(FZone->Lock);
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  FZone->Zone->getOffset(static_cast<UDate>(UtcMs), false, raw, dst, status);
  return U_FAILURE(status) ? 0 : static_cast<long long>(raw) + dst;
}

double TTimeZone::FromUTC(double UTCTime) const {
  const auto utcMs = static_cast<long long>(std::llround((UTCTime - kUnixEpochDays) * kMsPerDay));
  return UTCTime + static_cast<double>(OffsetAtUtcMs(utcMs)) / kMsPerDay;
}

std::vector<std::string> TimeZoneNames() {
  std::vector<std::string> names;
  std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration());
  if (!ids) return names;
  UErrorCode status = U_ZERO_ERROR;
  std::set<std::string> windows;
  std::vector<std::string> windowsInOrder;
  while (const icu::UnicodeString* id = ids->snext(status)) {
    if (U_FAILURE(status)) break;
    names.push_back(ToUtf8(*id));
    UErrorCode winStatus = U_ZERO_ERROR;
    icu::UnicodeString windowsID;
    icu::TimeZone::getWindowsID(*id, windowsID, winStatus);
    if (U_SUCCESS(winStatus) && !windowsID.isEmpty()) {
      std::string text = ToUtf8(windowsID);
      if (windows.insert(text).second) windowsInOrder.push_back(std::move(text));
    }
  }
  names.insert(names.end(), windowsInOrder.begin(), windowsInOrder.end());
  return names;
}

}  // namespace quillan::platform
