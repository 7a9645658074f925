/*
 * Holds one fetched table as texts, with a map from case-folded column names to indexes, and
 * answers cell lookups by index or name. A fill prepares the new map outside the lock, then swaps
 * rows and map together, so a lookup sees both from the same fetch. Lookups copy the found text
 * out while they hold the lock. FLock is not re-entrant, so no method here calls another that
 * takes it.
 */
#include "plugins/ADODBQuill/data_cache.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cctype>

namespace quillan::plugins::adodb {
namespace {

bool SameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() == B.size()) {
    bool same = true;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which UTF-8 bytes can be as plain char.
    for (std::size_t i = 0; i < A.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(A[i])) == std::tolower(static_cast<unsigned char>(B[i]));
    if (same) return true;
  }
  // Full case folding catches what the byte loop cannot, even at unequal lengths: the Kelvin sign
  // takes three bytes and "k" one, yet they fold alike.
  auto a = icu::UnicodeString::fromUTF8(icu::StringPiece(A.data(), static_cast<int32_t>(A.size())));
  auto b = icu::UnicodeString::fromUTF8(icu::StringPiece(B.data(), static_cast<int32_t>(B.size())));
  return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

std::string TDataCache::FoldName(std::string_view Name) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(Name.data(), static_cast<int32_t>(Name.size())));
  u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

int TDataCache::FieldCount() const {
  std::lock_guard lock(FLock);
  // Names that fold alike count once.
  return static_cast<int>(FFieldsByName.size());
}

int TDataCache::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FData.Rows.size());
}

void TDataCache::ClearData() {
  std::lock_guard lock(FLock);
  FData = {};
  FFieldsByName.clear();
}

bool TDataCache::GetValue(int Column, int Row, std::string& Value) const {
  std::lock_guard lock(FLock);
  if (Column < 0 || Row < 0 || Row >= static_cast<int>(FData.Rows.size()) || Column >= static_cast<int>(FFieldsByName.size()))
    return false;
  const auto& row = FData.Rows[static_cast<std::size_t>(Row)];
  if (Column >= static_cast<int>(row.size())) return false;
  Value = row[static_cast<std::size_t>(Column)];
  return true;
}

bool TDataCache::GetValue(std::string_view Column, int Row, std::string& Value) const {
  std::lock_guard lock(FLock);
  if (Row < 0 || Row >= static_cast<int>(FData.Rows.size())) return false;
  auto it = FFieldsByName.find(FoldName(Column));
  if (it == FFieldsByName.end()) return false;
  Value = FData.Rows[static_cast<std::size_t>(Row)][static_cast<std::size_t>(it->second)];
  return true;
}

bool TDataCache::GetValue(int Column, std::string_view Row, std::string& Value) const {
  std::lock_guard lock(FLock);
  if (Column < 0 || Column >= static_cast<int>(FFieldsByName.size())) return false;
  // A matching row too short to hold Column is passed over and the scan goes on.
  for (const auto& row : FData.Rows)
    if (!row.empty() && SameIgnoringCase(row[0], Row) && Column < static_cast<int>(row.size())) {
      Value = row[static_cast<std::size_t>(Column)];
      return true;
    }
  return false;
}

bool TDataCache::GetValue(std::string_view Column, std::string_view Row, std::string& Value) const {
  std::lock_guard lock(FLock);
  auto it = FFieldsByName.find(FoldName(Column));
  if (it == FFieldsByName.end()) return false;
  for (const auto& row : FData.Rows)
    if (!row.empty() && SameIgnoringCase(row[0], Row)) {
      Value = row[static_cast<std::size_t>(it->second)];
      return true;
    }
  return false;
}

bool TDataCache::FillDataCache(platform::odbc::TOdbcTable&& Fetched) {
  // The name map is built before the lock: only the swap happens under it.
  std::map<std::string, int> names;
  // emplace keeps an existing entry, so of two columns whose names fold alike the name finds the
  // first.
  for (std::size_t i = 0; i < Fetched.Columns.size(); ++i) names.emplace(FoldName(Fetched.Columns[i]), static_cast<int>(i));
  std::lock_guard lock(FLock);
  // Names are compared too, so a renamed column counts as a change even when the rows are equal.
  if (Fetched.Columns == FData.Columns && Fetched.Rows == FData.Rows) return false;
  FData = std::move(Fetched);
  FFieldsByName = std::move(names);
  return true;
}

}  // namespace quillan::plugins::adodb
