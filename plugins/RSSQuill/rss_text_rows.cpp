/*
 * Turns delimited text into rows of fields and answers lookups of single fields. SplitRows cuts a
 * body into lines, and TTextRows keeps those lines beside their split fields, so Reformat can
 * split them again under another TTextFormat. Changes to the rows end in Index, which rebuilds the
 * hash table that FindKey probes. TextLookup picks one of four lookups by whether each address
 * reads as a number. A found field is handed back as a pointer into the rows, so it holds only
 * until they are next changed or destroyed.
 */
#include "plugins/RSSQuill/rss_text_rows.h"

#include <cstdio>
#include <limits>

#include "platform/utf8.h"

namespace quillan::plugins::rss {

void TTextFormat::UpdateQuoteSettings(TQuoteEscapeChar QuoteChar, TQuoteEscapeType EscapeType) {
  switch (QuoteChar) {
    case qecQuote: Quote = '"'; break;
    case qecApostrophe: Quote = '\''; break;
    default: Quote = 0; break;
  }
  // The escape is built from Quote, so Quote must be settled first. Without a quote the escape has
  // to be empty too: SplitLine tests it on its own and would append a zero byte for each match.
  if (Quote == 0)
    EscapeQuote.clear();
  else if (EscapeType == qetBackslashPrefix)
    EscapeQuote = std::string("\\") + Quote;
  else
    EscapeQuote = std::string(2, Quote);
}

void TTextFormat::SetDelimiterCode(std::uint32_t Code) {
  Delimiter.clear();
  if (Code == 0) {
    // Code 0 becomes a delimiter of one NUL byte; left empty, Delimiter would make SplitLine find
    // no delimiter at all.
    Delimiter.push_back('\0');
    return;
  }
  // Codes past the last Unicode code point turn into U+FFFD. Code 59 gives ";", while code 1 gives
  // the same string as kNoSplit and so turns splitting off.
  platform::AppendUTF8(Delimiter, static_cast<char32_t>(Code > 0x10FFFF ? 0xFFFD : Code));
}

namespace {

void FinishField(std::string& Field, const TTextFormat& Format, std::vector<std::string>& Fields) {
  const std::string& m = Format.Newline;
  if (!m.empty() && m != TTextFormat::kNone) {
    std::string out;
    std::size_t from = 0;
    // The result is built in a separate string, so an inserted CR LF is never searched for the
    // marker. With marker "<br>", "a<br>b" has p = 1 and from = 5, and the tail "b" is added
    // below.
    for (std::size_t p = Field.find(m); p != std::string::npos; p = Field.find(m, from)) {
      out.append(Field, from, p - from);
      out += "\r\n";
      from = p + m.size();
    }
    // The marker is not empty here, so from stays 0 only when none was found, and Field is then
    // left as it is.
    if (from > 0) {
      out.append(Field, from, std::string::npos);
      Field.swap(out);
    }
  }
  Fields.push_back(std::move(Field));
  // A moved-from string has unspecified content, and the caller goes on to fill this same string
  // with the next field.
  Field.clear();
}

}  // namespace

// One pass with a single state, inQuotes: delimiters count only outside quotes, and lone quote
// characters are dropped wherever they stand. The line a,"b,c" gives the fields a and b,c.
void SplitLine(std::string_view Line, const TTextFormat& Format, std::vector<std::string>& Fields) {
  std::string field;
  if (Format.Delimiter == TTextFormat::kNoSplit) {
    field.assign(Line);
    FinishField(field, Format, Fields);
    return;
  }
  const std::string_view d = Format.Delimiter;
  const std::string_view e = Format.EscapeQuote;
  const char q = Format.Quote;
  const std::size_t n = Line.size();
  bool inQuotes = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = Line[i];
    if (!inQuotes && !d.empty() && c == d[0] && Line.compare(i, d.size(), d) == 0) {
      FinishField(field, Format, Fields);
      // One less than the delimiter's length, because the loop's ++i adds the last step.
      i += d.size() - 1;
      continue;
    }
    // Tested before the lone quote below, or a doubled quote would flip inQuotes twice and leave
    // no character. The quoted text "a""b" gives a"b.
    const bool escape = !e.empty() && c == e[0] && Line.compare(i, e.size(), e) == 0;
    if (escape) {
      field += q;
      i += e.size() - 1;
      continue;
    }
    if (q != 0 && c == q) {
      inQuotes = !inQuotes;
      continue;
    }
    field += c;
  }
  // Runs even for an empty line, so each row gets at least one field, which Index and FindKey rely
  // on when they read field 0. A line "a," gives "a" and an empty field.
  FinishField(field, Format, Fields);
}

std::vector<std::string> SplitRows(std::string_view Text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  const std::size_t n = Text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = Text[i];
    if (c != '\r' && c != '\n') continue;
    rows.emplace_back(Text.substr(start, i - start));
    // CR LF is one break; without this step its LF would add an empty row. Blank lines are kept:
    // "a\r\n\r\nb" gives "a", "" and "b".
    if (c == '\r' && i + 1 < n && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) rows.emplace_back(Text.substr(start));
  return rows;
}

// ---- rows ------------------------------------------------------------------------------

void TTextRows::Assign(std::vector<std::string> Lines, const TTextFormat& Format) {
  FLines = std::move(Lines);
  Reformat(Format);
}

void TTextRows::Reformat(const TTextFormat& Format) {
  // Every list must start empty, because SplitLine appends to what it is given.
  FFields.assign(FLines.size(), {});
  for (std::size_t i = 0; i < FLines.size(); ++i) SplitLine(FLines[i], Format, FFields[i]);
  Index();
}

void TTextRows::Index() {
  // The size is a power of two, so the mask can replace a modulo, and at least twice the row
  // count, so free slots remain and each probe ends. Nine rows give 32 slots.
  std::size_t size = 16;
  while (size < FFields.size() * 2) size *= 2;
  FKeySlots.assign(size, 0);
  FKeyHashes.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t row = 0; row < FFields.size(); ++row) {
    const std::string& key = FFields[row][0];
    const std::size_t hash = std::hash<std::string_view>()(key);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (FKeySlots[slot] == 0) {
        FKeySlots[slot] = static_cast<std::uint32_t>(row + 1);
        FKeyHashes[slot] = hash;
        break;
      }
      // The stored hash is compared first to spare most string comparisons. A duplicate key is not
      // entered, so FindKey keeps returning the earliest row.
      if (FKeyHashes[slot] == hash && FFields[FKeySlots[slot] - 1][0] == key) break;  // an earlier row has it
    }
  }
}

void TTextRows::StripEmptyRows() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    // The raw line decides, not its fields: a line holding only a delimiter stays.
    if (FLines[i].empty()) continue;
    // Skips moving a row onto itself, which could lose its content.
    if (kept != i) {
      FLines[kept] = std::move(FLines[i]);
      FFields[kept] = std::move(FFields[i]);
    }
    ++kept;
  }
  FLines.resize(kept);
  FFields.resize(kept);
  // Rows have moved up, so the row numbers in the old slots no longer fit.
  Index();
}

const std::string* TTextRows::GetLineField(std::size_t Row, std::size_t Index) const {
  if (Row < FFields.size() && Index < FFields[Row].size()) return &FFields[Row][Index];
  return nullptr;
}

std::ptrdiff_t TTextRows::FindKey(std::string_view Key) const {
  // Before the first Index call there is no table, and the mask would be computed from size 0.
  if (FKeySlots.empty()) return -1;
  const std::size_t mask = FKeySlots.size() - 1;
  const std::size_t hash = std::hash<std::string_view>()(Key);
  // Slots are never freed one by one, so the first empty slot proves that the key is absent.
  for (std::size_t slot = hash & mask; FKeySlots[slot] != 0; slot = (slot + 1) & mask) {
    const std::size_t row = FKeySlots[slot] - 1;
    if (FKeyHashes[slot] == hash && FFields[row][0] == Key) return static_cast<std::ptrdiff_t>(row);
  }
  return -1;
}

std::ptrdiff_t TTextRows::FindColumn(std::string_view Name) const {
  if (FFields.empty()) return -1;
  // Column names are short and many share a length: compared in place, first character first.
  const auto& names = FFields[0];
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.size() != Name.size()) continue;
    std::size_t k = 0;
    while (k < Name.size() && name[k] == Name[k]) ++k;
    if (k == Name.size()) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// ---- lookups ---------------------------------------------------------------------------

bool ReadTextNumber(std::string_view Text, std::uint32_t& Value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  if (i >= Text.size()) return false;
  std::int64_t v = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checked per digit, so v cannot overflow however long the text is. One above the 32-bit
    // maximum passes here because "-2147483648" is valid; the test after the sign is applied
    // rejects the positive form.
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  // Negative numbers wrap: "-1" becomes 4294967295.
  Value = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  return true;
}

namespace {

// "<n>" with an integer n.
bool ReadBracketNumber(std::string_view Key, std::uint32_t& Value) {
  return Key.size() >= 2 && Key.front() == '<' && Key.back() == '>' &&
         ReadTextNumber(Key.substr(1, Key.size() - 2), Value);
}

std::string MissingField(std::string_view Name) { return "Could not find field \"" + std::string(Name) + "\"."; }

}  // namespace

bool TextValueByIndex(const TTextRows& Rows, const TTextLookupOptions& Options, std::uint32_t Column,
                      std::uint32_t Row, TTextLookup& Out) {
  if (Column == 0 || Row == 0) return false;
  std::uint32_t r = Row - 1;
  const std::size_t count = Rows.Count();
  if (Options.WrapIndices) {
    const std::size_t n = count - (Options.HeaderRow && count > 0 ? 1 : 0);
    if (n != 0) r = static_cast<std::uint32_t>(r % n);
  }
  std::size_t line = r;
  if (Options.HeaderRow) ++line;
  if (line >= count) return false;
  Out.Field = Rows.GetLineField(line, Column - 1);
  return Out.Field != nullptr;
}

bool TextValueByKey(const TTextRows& Rows, const TTextLookupOptions& Options, std::uint32_t Column,
                    std::string_view Key, TTextLookup& Out) {
  std::uint32_t n;
  // A key such as "<2>" is tried as a row number first; if that finds nothing, it is looked up as
  // ordinary key text.
  if (ReadBracketNumber(Key, n) && TextValueByIndex(Rows, Options, Column, n, Out)) return true;
  if (Column == 0 || Rows.Count() == 0) return false;
  const std::ptrdiff_t row = Rows.FindKey(Key);
  if (row < 0) return false;
  // A known key in a row too short for Column still succeeds, with Value() giving the empty
  // string. TextValueByNameKey returns false in that case.
  Out.Field = Rows.GetLineField(static_cast<std::size_t>(row), Column - 1);  // may be none: ""
  return true;
}

bool TextValueByName(const TTextRows& Rows, const TTextLookupOptions& Options, std::string_view Column,
                     std::uint32_t Row, TTextLookup& Out) {
  if (Rows.Count() == 0 || Row == 0) return false;
  const std::uint32_t line = Options.HeaderRow ? Row : Row - 1;
  const std::ptrdiff_t column = Rows.FindColumn(Column);
  if (column < 0) {
    Out.LastError = MissingField(Column);
    return false;
  }
  // The message gives the zero-based line and a count that includes the header.
  if (line >= Rows.Count()) {
    char text[96];
    std::snprintf(text, sizeof text, "Row %d is out of range (rowcount = %d)", static_cast<std::int32_t>(line),
                  static_cast<std::int32_t>(Rows.Count()));
    Out.ErrorLine = text;
    return false;
  }
  Out.Field = Rows.GetLineField(line, static_cast<std::size_t>(column));
  return Out.Field != nullptr;
}

bool TextValueByNameKey(const TTextRows& Rows, const TTextLookupOptions& Options, std::string_view Column,
                        std::string_view Key, TTextLookup& Out) {
  if (Rows.Count() == 0) return false;
  const std::ptrdiff_t column = Rows.FindColumn(Column);
  if (column < 0) {
    Out.LastError = MissingField(Column);
    return false;
  }
  std::uint32_t n;
  if (ReadBracketNumber(Key, n) &&
      TextValueByIndex(Rows, Options, static_cast<std::uint32_t>(column) + 1, n, Out))
    return true;
  const std::ptrdiff_t row = Rows.FindKey(Key);
  if (row < 0) return false;
  Out.Field = Rows.GetLineField(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
  return Out.Field != nullptr;
}

bool TextLookup(const TTextRows& Rows, const TTextLookupOptions& Options, std::string_view Column,
                std::string_view Row, TTextLookup& Out) {
  std::uint32_t column = 0, row = 0;
  const bool columnNumber = ReadTextNumber(Column, column);
  const bool rowNumber = ReadTextNumber(Row, row);
  // Numbers take precedence, so a column whose name is all digits, within range, is addressed by
  // position and not by name.
  if (columnNumber && rowNumber) return TextValueByIndex(Rows, Options, column, row, Out);
  if (columnNumber) return TextValueByKey(Rows, Options, column, Row, Out);
  if (rowNumber) return TextValueByName(Rows, Options, Column, row, Out);
  return TextValueByNameKey(Rows, Options, Column, Row, Out);
}

void WriteTextBrowseData(const TTextRows& Rows, bool HeaderRow, contract::IXML* xml) {
  std::size_t widest = 0;
  xml->CreateElement("rows");
  for (std::size_t r = HeaderRow ? 1 : 0; r < Rows.Count(); ++r) {
    const auto& fields = Rows.Fields(r);
    xml->CreateElement("row");
    for (const auto& field : fields) xml->WriteElement("v", field);
    xml->CloseElement();
    if (fields.size() > widest) widest = fields.size();
  }
  xml->CloseElement();
  xml->CreateElement("columns");
  const std::vector<std::string>* names = HeaderRow && Rows.Count() > 0 ? &Rows.Fields(0) : nullptr;
  // The width comes from the rows written above, which is why the columns follow them. With header
  // "id,name" and a widest row of three fields, the columns are id, name and 3; header names
  // beyond the widest row are left out.
  for (std::size_t i = 1; i <= widest; ++i) {
    if (names != nullptr && i - 1 < names->size())
      xml->WriteElement("v", (*names)[i - 1]);
    else
      xml->WriteElement("v", std::to_string(i));
  }
  xml->CloseElement();
}

}  // namespace quillan::plugins::rss
