#pragma once

// Delimited text (CSV and the like) as the RSS/HTTP source serves it: rows split into
// fields, and the four lookups by column number or name and row number or key.
//
// The rows are split once when they are set (and again when the splitting settings
// change), and the first field of every row is indexed, so a lookup costs no splitting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/xml_interfaces.h"
#include "plugins/RSSQuill/rss_global.h"

namespace quillan::plugins::rss {

// How a row is split.
struct TTextFormat {
  std::string Delimiter = ",";  // one character as UTF-8; kNoSplit: rows are not split
  char Quote = '"';             // 0: no quoting
  std::string EscapeQuote = "\"\"";
  std::string Newline = kNone;  // marker replaced by CR LF in fields; kNone: none

  static constexpr const char* kNone = "\x01";
  static constexpr const char* kNoSplit = "\x01";

  // The quote character and escape sequence of the settings.
  void UpdateQuoteSettings(TQuoteEscapeChar QuoteChar, TQuoteEscapeType EscapeType);
  // The delimiter of a stored character code.
  void SetDelimiterCode(std::uint32_t Code);
};

// Appends the fields of Line to Fields (at least one).
void SplitLine(std::string_view Line, const TTextFormat& Format, std::vector<std::string>& Fields);

// Body text split into rows at CR LF, LF or CR; a break at the very end ends the last row.
std::vector<std::string> SplitRows(std::string_view Text);

class TTextRows {
 public:
  TTextRows() = default;
  TTextRows(std::vector<std::string> Lines, const TTextFormat& Format) { Assign(std::move(Lines), Format); }

  void Assign(std::vector<std::string> Lines, const TTextFormat& Format);
  void Reformat(const TTextFormat& Format);
  // Deletes every row of length 0.
  void StripEmptyRows();

  std::size_t Count() const noexcept { return FLines.size(); }
  const std::vector<std::string>& Lines() const noexcept { return FLines; }
  const std::vector<std::string>& Fields(std::size_t Row) const { return FFields[Row]; }
  // Field Index of Row, or null when the row has no such field.
  const std::string* GetLineField(std::size_t Row, std::size_t Index) const;
  // The first row whose field 0 is Key exactly; -1 when none.
  std::ptrdiff_t FindKey(std::string_view Key) const;
  // Position of the first field of row 0 equal to Name; -1 when none.
  std::ptrdiff_t FindColumn(std::string_view Name) const;

 private:
  void Index();

  std::vector<std::string> FLines;
  std::vector<std::vector<std::string>> FFields;
  // Open addressing over the rows' first fields: slot = row + 1 (0: empty), the first row
  // with a key wins. Keys are compared in place, so a lookup copies nothing.
  std::vector<std::uint32_t> FKeySlots;
  std::vector<std::size_t> FKeyHashes;
};

// How the lookups read the rows.
struct TTextLookupOptions {
  bool HeaderRow = false;
  bool WrapIndices = false;
};

// What a lookup found, or why not.
struct TTextLookup {
  const std::string* Field = nullptr;  // the field found, inside the rows
  std::string LastError;               // "Could not find field ..." (kept as the source's last error)
  std::string ErrorLine;               // logged as an error ("Row %d is out of range ...")

  const std::string& Value() const { return Field != nullptr ? *Field : kEmpty; }
  static inline const std::string kEmpty;
};

bool TextValueByIndex(const TTextRows& Rows, const TTextLookupOptions& Options, std::uint32_t Column,
                      std::uint32_t Row, TTextLookup& Out);
bool TextValueByKey(const TTextRows& Rows, const TTextLookupOptions& Options, std::uint32_t Column,
                    std::string_view Key, TTextLookup& Out);
bool TextValueByName(const TTextRows& Rows, const TTextLookupOptions& Options, std::string_view Column,
                     std::uint32_t Row, TTextLookup& Out);
bool TextValueByNameKey(const TTextRows& Rows, const TTextLookupOptions& Options, std::string_view Column,
                        std::string_view Key, TTextLookup& Out);
// Chooses the lookup by which of Column and Row read as integers.
bool TextLookup(const TTextRows& Rows, const TTextLookupOptions& Options, std::string_view Column,
                std::string_view Row, TTextLookup& Out);

// True and Value when Text is a decimal 32-bit integer (sign allowed), taken as unsigned.
bool ReadTextNumber(std::string_view Text, std::uint32_t& Value);

// The grid form: rows (data rows, one "v" per field), then columns (header names or
// numbers up to the widest row).
void WriteTextBrowseData(const TTextRows& Rows, bool HeaderRow, contract::IXML* xml);

}  // namespace quillan::plugins::rss
