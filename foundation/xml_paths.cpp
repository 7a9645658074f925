// Path navigation: plain and indexed paths through a document, and the search lookups they
// use. Every value request walks one of these, so the walk works on views of the path text
// and allocates nothing in the common forms; a formula index is compiled once per call (and
// not again while a thread keeps asking with the same formula).

#include "foundation/xml_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/byte_search.h"
#include "foundation/xml_conversions.h"
#include "foundation/xml_document.h"
#include "platform/expression_evaluator.h"

namespace quillan::foundation {

namespace {

constexpr std::string_view npos_view{};

// Splits a path into its segments: leading and trailing "\" of the whole path are dropped,
// each segment loses its leading spaces (trailing ones stay).
class TPathSegments {
 public:
  explicit TPathSegments(std::string_view path) : FRest(path) {
    while (!FRest.empty() && FRest.front() == '\\') FRest.remove_prefix(1);
    while (!FRest.empty() && FRest.back() == '\\') FRest.remove_suffix(1);
  }
  bool Empty() const noexcept { return FRest.empty(); }
  bool Next(std::string_view& segment) noexcept {
    if (FRest.empty()) return false;
    while (!FRest.empty() && FRest.front() == ' ') FRest.remove_prefix(1);
    const std::size_t slash = FRest.find('\\');
    if (slash == std::string_view::npos) {
      segment = FRest;
      FRest = {};
    } else {
      segment = FRest.substr(0, slash);
      FRest.remove_prefix(slash + 1);
    }
    return true;
  }

 private:
  std::string_view FRest;
};

// name<index>: recognised when the segment is longer than three characters, ends with ">"
// and its last "<" is not its first character.
bool SplitIndex(std::string_view segment, std::string_view& name, std::string_view& index) noexcept {
  if (segment.size() <= 3 || segment.back() != '>') return false;
  if (segment.size() <= 12) {
    // Characters, not bytes: "é<>" is three characters long.
    std::size_t characters = 0;
    for (const char c : segment) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (characters <= 3) return false;
  }
  const std::size_t open = segment.rfind('<');
  if (open == std::string_view::npos || open == 0) return false;
  name = segment.substr(0, open);
  index = segment.substr(open + 1, segment.size() - open - 2);
  return true;
}

// The ">" closing the "<" at `open`, nested brackets counted; npos when unbalanced.
std::size_t MatchingClose(std::string_view text, std::size_t open) noexcept {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '<') {
      ++depth;
    } else if (text[i] == '>' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// A text with its first outermost <...> group cut out: what is left of it, and the group's
// inside. The rest is a view unless text followed the group (then it is joined in Owned).
struct TGroupCut {
  std::string_view Rest;
  std::string_view Inside;
  bool HasGroup = false;
  std::string Owned;
};

void CutGroup(std::string_view text, TGroupCut& cut) {
  cut.Rest = text;
  cut.Inside = {};
  cut.HasGroup = false;
  const std::size_t open = text.find('<');
  if (open == std::string_view::npos) return;
  const std::size_t close = MatchingClose(text, open);
  if (close == std::string_view::npos) return;
  cut.HasGroup = true;
  cut.Inside = text.substr(open + 1, close - open - 1);
  if (close + 1 == text.size()) {
    cut.Rest = text.substr(0, open);
  } else {
    cut.Owned.assign(text.substr(0, open));
    cut.Owned.append(text.substr(close + 1));
    cut.Rest = cut.Owned;
  }
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool ContainsMax(std::string_view text) noexcept {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    if (EqualsIgnoringAsciiCase(text.substr(i, 3), "MAX")) return true;
  }
  return false;
}

// One compiled formula per thread: a client asking repeatedly for name<MAX-1> compiles it
// once; another formula replaces it.
struct TFormulaCache {
  TFormulaCache() {
    Evaluator.DefineConstant("MAX", 0);
    MaxSlot = Evaluator.ConstantIndex("MAX");
  }
  platform::TExpressionEvaluator Evaluator;
  std::string Text;
  bool Compiled = false;
  int MaxSlot = -1;
};

bool EvaluateMaxFormula(std::string_view text, int count, std::int64_t& value) {
  thread_local TFormulaCache cache;
  if (!cache.Compiled || cache.Text != text) {
    cache.Compiled = false;
    cache.Text.assign(text);
    if (cache.Evaluator.Compile(text) != platform::TExprError::None) {
      cache.Text.clear();
      return false;
    }
    cache.Compiled = true;
  }
  cache.Evaluator.SetConstantAt(cache.MaxSlot, static_cast<double>(count));
  return cache.Evaluator.EvaluateRounded(value) == platform::TExprError::None;
}

TXMLElement* LastByName(const TXMLElement* parent, std::string_view name) noexcept {
  const int count = parent->GetElementCountByName(name);
  return count > 0 ? parent->ByNameIndexed(name, count, false) : nullptr;
}

// The index-th child named name when `count` of them exist.
TXMLElement* PickIndexed(const TXMLElement* parent, std::string_view name, std::int64_t index, int count,
                         bool wrap) noexcept {
  if (index <= 0 || count <= 0) return nullptr;
  if (index > count) {
    if (!wrap) return nullptr;
    index = (index - 1) % count + 1;
  }
  return parent->ByNameIndexed(name, static_cast<int>(index), false);
}

TXMLElement* StepIndexForm(const TXMLElement* current, std::string_view segment, bool wrap) {
  std::string_view name, index;
  if (!SplitIndex(segment, name, index)) return current->ByName(segment);
  if (ContainsMax(index)) {
    if (EqualsIgnoringAsciiCase(index, "MAX")) return LastByName(current, name);
    const int count = current->GetElementCountByName(name);
    std::int64_t value;
    if (!EvaluateMaxFormula(index, count, value)) value = count;
    return PickIndexed(current, name, value, count, wrap);
  }
  std::int32_t value;
  if (!TryReadInt32(index, value)) return nullptr;  // 0 selects nothing
  return current->ByNameIndexed(name, value, wrap);
}

bool TextEquals(const TXMLText& text, std::string_view value) noexcept {
  return IsBlankText(text.View()) ? value.empty() : text.View() == value;
}

// MatchesSearchField without recursion: a dotted field walks down as many levels as it has
// dots and the tree has matching children, so neither may grow the stack.
struct TMatchFrame {
  const TXMLElement* Element;
  std::size_t FieldStart;  // this level's field is Field.substr(FieldStart)
  int NextChild;
  bool AnyHead;
};
using TMatchStack = std::vector<TMatchFrame>;

enum class TDecision { False, True, Descend };

// Steps 1 to 3 of a match at one level; Descend when a dotted field must ask the children.
TDecision MatchLevel(const TXMLElement* e, std::string_view field, std::string_view value) noexcept {
  if (const TXMLAttribute* a = e->Attributes().Find(field)) return a->View() == value ? TDecision::True : TDecision::False;
  if (e->Count() == 0) return TDecision::False;
  if (field.find('.') != std::string_view::npos) return TDecision::Descend;
  const TXMLElement* child = e->ByName(field);
  return child != nullptr && TextEquals(child->Text(), value) ? TDecision::True : TDecision::False;
}

bool Matches(const TXMLElement* element, std::string_view field, std::string_view value, TMatchStack& stack) {
  const TDecision first = MatchLevel(element, field, value);
  if (first != TDecision::Descend) return first == TDecision::True;
  stack.clear();
  stack.push_back({element, 0, 0, false});
  bool result = false;
  while (!stack.empty()) {
    TMatchFrame& top = stack.back();
    const std::string_view f = field.substr(top.FieldStart);
    const std::size_t dot = f.find('.');
    const std::string_view head = f.substr(0, dot);
    const std::size_t restStart = top.FieldStart + dot + 1;
    const TXMLElement* next = nullptr;
    while (top.NextChild < top.Element->Count()) {
      const TXMLElement* c = top.Element->GetElement(top.NextChild++);
      if (c->Name() == head) {
        next = c;
        break;
      }
    }
    bool finished = false;
    if (next != nullptr) {
      top.AnyHead = true;
      const TDecision d = MatchLevel(next, field.substr(restStart), value);
      if (d == TDecision::Descend) {
        stack.push_back({next, restStart, 0, false});
        continue;
      }
      if (d == TDecision::True) {
        result = true;
        finished = true;
      }
    } else {
      // No further child named head: with none at all, the whole dotted name decides as a
      // plain child name; otherwise no child matched.
      if (top.AnyHead) {
        result = false;
      } else {
        const TXMLElement* child = top.Element->ByName(f);
        result = child != nullptr && TextEquals(child->Text(), value);
      }
      finished = true;
    }
    // A finished level hands its result up: a match ends the search at every level above,
    // a miss lets the level above try its next child.
    while (finished) {
      stack.pop_back();
      if (stack.empty()) return result;
      finished = result;
    }
  }
  return result;
}

TXMLElement* Search(const TXMLElement* parent, std::string_view name, std::span<const std::string_view> fields,
                    std::span<const std::string_view> values, int searchIndex, TMatchStack& stack) {
  const std::size_t n = std::min(fields.size(), values.size());
  if (n == 0 || (searchIndex != -1 && searchIndex < 1)) return nullptr;
  int wanted = searchIndex == -1 ? 1 : searchIndex;
  for (int i = 0; i < parent->Count(); ++i) {
    TXMLElement* c = parent->GetElement(i);
    if (c->Name() != name) continue;
    bool all = true;
    for (std::size_t k = 0; k < n && all; ++k) all = Matches(c, fields[k], values[k], stack);
    if (all && --wanted == 0) return c;
  }
  return nullptr;
}

// name<field=value;field=value<n>>
TXMLElement* StepSearchForm(const TXMLElement* current, std::string_view segment) {
  TGroupCut outer;
  CutGroup(segment, outer);
  if (!outer.HasGroup) return nullptr;
  TGroupCut inner;
  CutGroup(outer.Inside, inner);
  int match = -1;
  if (inner.HasGroup && !inner.Inside.empty()) {
    std::int32_t v;
    match = TryReadInt32(inner.Inside, v) ? v : 0;  // a match number that is no integer selects nothing
  }
  constexpr std::size_t kInline = 16;
  std::array<std::string_view, kInline> fieldBuf, valueBuf;
  std::vector<std::string_view> fieldMore, valueMore;
  std::size_t count = 0;
  std::string_view conditions = inner.Rest;
  while (true) {
    const std::size_t semi = conditions.find(';');
    const std::string_view condition = conditions.substr(0, semi);
    if (condition.empty()) break;
    const std::size_t eq = condition.find('=');
    const std::string_view field = condition.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? npos_view : condition.substr(eq + 1);
    if (count < kInline) {
      fieldBuf[count] = field;
      valueBuf[count] = value;
    } else {
      if (count == kInline) {
        fieldMore.assign(fieldBuf.begin(), fieldBuf.end());
        valueMore.assign(valueBuf.begin(), valueBuf.end());
      }
      fieldMore.push_back(field);
      valueMore.push_back(value);
    }
    ++count;
    if (semi == std::string_view::npos) break;
    conditions.remove_prefix(semi + 1);
  }
  TMatchStack stack;
  if (count <= kInline) {
    return Search(current, outer.Rest, std::span(fieldBuf.data(), count), std::span(valueBuf.data(), count), match,
                  stack);
  }
  return Search(current, outer.Rest, fieldMore, valueMore, match, stack);
}

// A path that is one plain child name (most value requests), told in one pass: no
// separator, no search, nothing to trim and no index.
bool IsPlainChildName(std::string_view Path) noexcept {
  if (Path.empty() || Path.front() == ' ' || Path.back() == '>') return false;
  return !byte_search::HasAnyOf<'\\', '='>(Path);
}

// The steps of any other indexed path, apart: the plain name then costs no frame of theirs.
[[gnu::noinline]] TXMLElement* WalkIndexedPath(TXMLElement* e, std::string_view Path, bool Wrap) {
  TPathSegments segments(Path);
  if (e == nullptr || segments.Empty()) return nullptr;
  std::string_view segment;
  while (e != nullptr && segments.Next(segment)) {
    e = segment.find('=') == std::string_view::npos ? StepIndexForm(e, segment, Wrap) : StepSearchForm(e, segment);
  }
  return e;
}

}  // namespace

bool MatchesSearchField(const TXMLElement* Element, std::string_view Field, std::string_view Value) {
  if (Element == nullptr) return false;
  TMatchStack stack;
  return Matches(Element, Field, Value, stack);
}

TXMLElement* ByNameSearch(const TXMLElement* Parent, std::string_view Name, std::span<const std::string_view> Fields,
                          std::span<const std::string_view> Values, int SearchIndex) {
  if (Parent == nullptr) return nullptr;
  TMatchStack stack;
  return Search(Parent, Name, Fields, Values, SearchIndex, stack);
}

TXMLElement* TXMLUnicode::ByPath(std::string_view Path, TXMLElement* Element) const {
  TXMLElement* e = Element != nullptr ? Element : FRootElement;
  TPathSegments segments(Path);
  if (e == nullptr || segments.Empty()) return nullptr;
  std::string_view segment;
  while (e != nullptr && segments.Next(segment)) e = e->ByName(segment);
  return e;
}

TXMLElement* TXMLUnicode::SetPath(std::string_view Path) {
  FCurrentElement = ByPath(Path, nullptr);
  return FCurrentElement;
}

TXMLElement* TXMLUnicode::ByPathIndexed(std::string_view Path, bool Wrap) const {
  TXMLElement* e = FRootElement;
  if (e != nullptr && IsPlainChildName(Path)) return e->ByName(Path);
  return WalkIndexedPath(e, Path, Wrap);
}

TXMLElement* TXMLUnicode::SetPathIndexed(std::string_view Path, bool Wrap) {
  FCurrentElement = ByPathIndexed(Path, Wrap);
  return FCurrentElement;
}

int TXMLUnicode::GetElementCountByPath(std::string_view Path) const {
  TXMLElement* e = FRootElement;
  TPathSegments segments(Path);
  if (e == nullptr || segments.Empty()) return 0;
  std::string_view segment;
  bool first = true;
  TGroupCut cut;
  while (e != nullptr && segments.Next(segment)) {
    std::string_view name = segment;
    if (!first) {
      // Later steps ignore an index (or a search group) and take the first of the name.
      std::string_view index;
      if (segment.find('=') != std::string_view::npos) {
        CutGroup(segment, cut);
        name = cut.Rest;
      } else {
        SplitIndex(segment, name, index);
      }
    }
    first = false;
    e = e->ByName(name);
  }
  if (e == nullptr || e->Parent() == nullptr) return 0;
  return e->Parent()->GetElementCountByName(e->Name());
}

}  // namespace quillan::foundation
