/*
 * Turns template text into the description and field list of a TRTDConfig. The bytes become UTF-8
 * first, ParseIni then builds maps keyed by folded names, and the Read helpers fetch values with a
 * default for each missing key. Lookup keys are therefore written in lower case here. ImportITF
 * only loads the bytes and hands them to ImportITFText. Start bytes and total length stay unset
 * until the caller runs Recalc.
 */
#include "plugins/RTDQuill/itf_template.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <unordered_map>

#include "platform/code_page.h"
#include "platform/text_fold.h"

namespace quillan::plugins::rtd {

namespace {

std::string_view Trimmed(std::string_view Text) {
  // Carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// Sections by folded name, each its keys by folded name; the first of a name wins.
using TSection = std::unordered_map<std::string, std::string>;
using TIni = std::unordered_map<std::string, TSection>;

TIni ParseIni(std::string_view Text) {
  TIni ini;
  TSection* section = nullptr;
  bool firstOfName = false;
  while (!Text.empty()) {
    const std::size_t eol = Text.find('\n');
    std::string_view line = Trimmed(Text.substr(0, eol));
    // The last line may lack a newline; taking all the remaining text then ends the loop.
    Text.remove_prefix(eol == std::string_view::npos ? Text.size() : eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name.
      const std::string name = platform::FoldCase(Trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      const auto [at, inserted] = ini.try_emplace(name);
      // The pointer survives later insertions, as an unordered_map keeps its elements in place
      // when it rehashes.
      section = &at->second;
      firstOfName = inserted;
      continue;
    }
    const std::size_t equals = line.find('=');
    // Keys before the first section are dropped, and so are those of a repeated section, which are
    // not merged into the first.
    if (section == nullptr || !firstOfName || equals == std::string_view::npos) continue;
    std::string_view value = Trimmed(line.substr(equals + 1));
    // Quotes go after trimming, so blanks inside them are kept; a lone quote character stays as
    // the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    section->try_emplace(platform::FoldCase(Trimmed(line.substr(0, equals))), std::string(value));
  }
  return ini;
}

const std::string* Value(const TSection& Section, const char* Key) {
  const auto found = Section.find(Key);
  return found == Section.end() ? nullptr : &found->second;
}

std::string ReadString(const TSection& Section, const char* Key, std::string Default) {
  const std::string* value = Value(Section, Key);
  return value != nullptr ? *value : Default;
}

// A whole decimal number; Default for anything else (a value beyond the 32-bit range too).
std::int32_t ReadInteger(const TSection& Section, const char* Key, std::int32_t Default) {
  const std::string* value = Value(Section, Key);
  if (value == nullptr) return Default;
  std::string_view text = *value;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must reach the end of the text: "+12" gives 12, while "12x" gives Default.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? number : Default;
}

// i of a section named "field<i>" written as IntToStr writes it; 0 for any other name.
std::int64_t FieldIndex(std::string_view Name) {
  // Refusing a leading zero means "field01" cannot claim the same index as "field1". At most ten
  // digits are let through, which fit 64 bits.
  if (Name.size() < 6 || Name.substr(0, 5) != "field" || Name[5] == '0' || Name.size() > 15) return 0;
  std::int64_t i = 0;
  const auto [end, error] = std::from_chars(Name.data() + 5, Name.data() + Name.size(), i);
  return error == std::errc() && end == Name.data() + Name.size() ? i : 0;
}

}  // namespace

void ImportITFText(std::string_view Bytes, TRTDConfig& Config) {
  Config.ClearFields();
  Config.Description.clear();
  const TIni ini = ParseIni(platform::AnsiToUtf8(Bytes));
  const auto header = ini.find("template");
  if (header == ini.end()) return;
  Config.Description = ReadString(header->second, "description", "");
  const std::int32_t count = ReadInteger(header->second, "numfields", 0);
  // The ordered map sorts by number, since iterating ini has no useful order: field2 comes before
  // field10. With numfields=3 and sections field1, field3 and field7, two fields result, at list
  // positions 0 and 1.
  std::map<std::int64_t, const TSection*> sections;
  for (const auto& [name, section] : ini)
    if (const std::int64_t i = FieldIndex(name); i >= 1 && i <= count) sections.emplace(i, &section);
  for (const auto& [i, section] : sections) {
    TRTDField field;
    field.Trim = ReadInteger(*section, "trim", 1) != 0;
    field.Name = ReadString(*section, "name", "FIELD" + std::to_string(i));
    field.Length = ReadInteger(*section, "length", 0);
    field.Sample = ReadString(*section, "sample_text", "");
    const std::string justify = ReadString(*section, "justify", "L");
    // A missing key means left; any text other than L or R means centre.
    field.Justify = justify == "L" ? jLeft : justify == "R" ? jRight : jCenter;
    Config.AddField(field);
  }
}

bool ImportITF(const std::string& Path, TRTDConfig& Config) {
  std::ifstream file(Path, std::ios::binary);
  if (!file) {
    // Importing empty text clears the description and fields, so nothing of the previous template
    // remains.
    ImportITFText({}, Config);
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ImportITFText(bytes, Config);
  return true;
}

}  // namespace quillan::plugins::rtd
