/*
 * Cuts a character stream into small XML elements and keeps the values they carry, either in two
 * keyed lists or in one XML tree addressed by OID. TConsoliaSplitter buffers chunks and hands out
 * finished elements; TConsoliaStore::Apply parses the text of one such element and stores its
 * name, value, numeric and OID. The DataAsTree switch picks the form for storing, lookup and
 * browsing alike, so values stored under one setting are not found under the other. A tree update
 * is planned and counted before the tree is touched, so a refused OID leaves it unchanged.
 */
#include "plugins/ConsoliaQuill/consolia_parser.h"

#include <charconv>
#include <cstdlib>

#include "foundation/xml_nodes.h"
#include "platform/text_fold.h"
#include "plugins/DeviceKit/grid_request.h"

namespace quillan::plugins::consolia {

namespace {

// Accepts only text that is a number from end to end. std::from_chars takes a minus but no plus,
// hence the strip. Overflow gives false, and so does "12x", although Value is then already 12: use
// Value only after true.
bool ParseInt(std::string_view Text, long long& Value) {
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return false;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size();
}

// Strips only a complete pair: "<a>" gives "a" and "<>" gives empty text, while "<a" stays as it
// is.
std::string_view StripBrackets(std::string_view Text) {
  if (Text.size() >= 2 && Text.front() == '<' && Text.back() == '>') return Text.substr(1, Text.size() - 2);
  return Text;
}

bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// One step of an OID below the current element.
struct TStep {
  // skChild goes to a named child, skItem to an item below the current element, and skChildItem to
  // a named child and then an item below it. Index counts from zero.
  enum TKind : std::uint8_t { skChild, skItem, skChildItem } Kind = skChild;
  std::string Name;      // the child made current (skChild, skChildItem)
  std::string ItemName;  // the array item's name (skItem, skChildItem)
  long long Index = 0;
};

// An XML name cannot begin with a digit, so "2" becomes "_2". An empty name stays empty for
// ValidElementName to refuse.
std::string ChildName(std::string_view Token) {
  std::string name(Token);
  if (!name.empty() && Digit(name.front())) name.insert(0, "_");
  return name;
}

// The steps of OID; false with Error for a name or index the tree cannot take.
bool PlanSteps(std::string_view OID, std::vector<TStep>& Steps, std::string& Error) {
  std::vector<std::string_view> tokens;
  while (!OID.empty() && OID.front() == '.') OID.remove_prefix(1);
  // The <= lets an empty OID or one ending in a dot yield an empty last token, which is later
  // refused as a name; "a." gives "a" and "".
  for (std::size_t start = 0; start <= OID.size();) {
    const std::size_t dot = OID.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? OID.size() : dot;
    tokens.push_back(OID.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const auto badIndex = [&] {
    Error = "Invalid XML array index: " + std::string(OID);
    return false;
  };
  std::string_view previous;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    TStep step;
    long long k = 0;
    const std::size_t open = token.find('[');
    if (open != std::string_view::npos && token.back() == ']' &&
        ParseInt(token.substr(open + 1, token.size() - open - 2), k)) {
      // "a[3]" means child "a", then its fourth "element" item. Text in the brackets that is no
      // number falls through to the plain child case, where the '[' makes the name invalid.
      step.Kind = TStep::skChildItem;
      step.Name = ChildName(token.substr(0, open));
      step.ItemName = "element";
      step.Index = k;
    } else if (!previous.empty() && i + 1 < tokens.size() && ParseInt(token, k)) {
      // A number between two tokens is an index into items named after the token before it.
      // "pumps.2.speed" becomes child "pumps", its third "pump" item, then child "speed". A number
      // that comes first or last is a plain child instead, such as "_2".
      step.Kind = TStep::skItem;
      std::string_view item = previous;
      // The size test keeps a token that is just "s" from becoming an empty name.
      if (item.size() > 1 && item.back() == 's') item.remove_suffix(1);
      step.ItemName = ChildName(item);
      step.Index = k;
    } else {
      step.Name = ChildName(token);
    }
    // Checked here because later steps narrow Index to int and add one to it.
    if (step.Kind != TStep::skChild && (step.Index < 0 || step.Index > kMaxArrayIndex)) return badIndex();
    for (const std::string* name : {&step.Name, &step.ItemName}) {
      // Skips the name this kind of step leaves empty, which would otherwise fail the check.
      if ((step.Kind == TStep::skItem && name == &step.Name) || (step.Kind == TStep::skChild && name == &step.ItemName))
        continue;
      if (!ValidElementName(*name)) {
        Error = "Invalid XML element name in OID: " + std::string(OID);
        return false;
      }
    }
    Steps.push_back(std::move(step));
    previous = token;
  }
  return true;
}

// An OID as a refusal names it: a long one cut short.
std::string OIDText(std::string_view OID) {
  constexpr std::size_t kShown = 120;
  return OID.size() <= kShown ? std::string(OID) : std::string(OID.substr(0, kShown)) + "...";
}

// The elements Steps would add below Root: none where the path exists, every one once it
// leaves the tree.
long long NewElements(const foundation::TXMLElement* Root, const std::vector<TStep>& Steps) {
  // Walks the steps as ApplyTree will, without changing anything. On a tree holding only its root,
  // "pumps.2.speed" counts 1 for "pumps", 3 for items 0 to 2 and 1 for "speed", 5 in all.
  const foundation::TXMLElement* at = Root;  // null once the path has left the tree
  long long added = 0;
  for (const TStep& step : Steps) {
    if (step.Kind != TStep::skItem) {
      const foundation::TXMLElement* child = at != nullptr ? at->ByName(step.Name) : nullptr;
      if (child == nullptr) ++added;
      at = child;
    }
    if (step.Kind != TStep::skChild) {
      const long long have = at != nullptr ? at->GetElementCountByName(step.ItemName) : 0;
      if (have <= step.Index) {
        // Items up to and including Index must exist: with 2 present and Index 4, 4 + 1 - 2 = 3
        // are added.
        added += step.Index + 1 - have;
        // The chosen item will be new and so has no children; everything further down counts as
        // new.
        at = nullptr;
      } else {
        at = at->ByNameIndexed(step.ItemName, static_cast<int>(step.Index) + 1, false);
      }
    }
  }
  return added;
}

// Reuses an existing child, so repeated updates of one OID reach the same element instead of
// adding siblings.
foundation::TXMLElement* MakeChildCurrent(foundation::TXMLUnicode& Tree, foundation::TXMLElement* At,
                                          const std::string& Name) {
  if (foundation::TXMLElement* child = At->ByName(Name)) return child;
  return Tree.NewElement(At, Name);
}

// Creates the missing items before the wanted one as well, since an item is known only by its
// position: Index 2 with none present makes three and returns the third. ByNameIndexed counts from
// one, hence the + 1.
foundation::TXMLElement* SelectItem(foundation::TXMLUnicode& Tree, foundation::TXMLElement* At, const std::string& Name,
                                    int Index) {
  int count = At->GetElementCountByName(Name);
  while (count <= Index) {
    Tree.NewElement(At, Name);
    ++count;
  }
  return At->ByNameIndexed(Name, Index + 1, false);
}

}  // namespace

// Bytes from 0x80 up are accepted anywhere, so UTF-8 names pass without decoding; the cast is
// needed because char may be signed. Digits, '-' and '.' may not come first, and a colon is
// refused.
bool ValidElementName(std::string_view Name) {
  if (Name.empty()) return false;
  const char first = Name.front();
  if (!(AsciiLetter(first) || first == '_' || static_cast<unsigned char>(first) >= 0x80)) return false;
  for (const char c : Name)
    if (!(AsciiLetter(c) || Digit(c) || c == '_' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80))
      return false;
  return true;
}

// --- splitting ---

void TConsoliaSplitter::Append(std::string_view Chunk, std::int64_t Now, std::string& Timeout) {
  Timeout.clear();
  // Drops an unfinished element left from before a long pause, so that the new chunk is not glued
  // to it. FSeen guards the first chunk, which has no earlier time stamp, and the absolute
  // difference also catches a clock that went backwards.
  if (FSeen && std::llabs(Now - FLastTimeStamp) > kStaleMs && !Held().empty()) {
    // A lone carriage return is discarded without a message.
    if (Held() != "\r") Timeout = "Data timeout exceeded, discarding buffer: \"" + std::string(Held()) + "\"";
    Clear();
  }
  FSeen = true;
  FLastTimeStamp = Now;
  if (FStart > 0 && FStart == FData.size()) Clear();
  FData.append(Chunk);
}

// Passes on each stretch of text that ends in "/>" and keeps the unfinished rest for the next
// Append. After "<a/><b" the callback has seen "<a/>" and "<b" is held. Returns true when part of
// an overlong rest was thrown away.
bool TConsoliaSplitter::Split(const std::function<void(std::string_view Element)>& Element) {
  for (;;) {
    const std::size_t end = FData.find("/>", FStart);
    if (end == std::string::npos) break;
    // The piece is a view into FData, so it is valid only during the callback, which must not
    // append to or clear this splitter.
    std::string_view piece = std::string_view(FData).substr(FStart, end + 2 - FStart);
    FStart = end + 2;
    // Garbage before the element (a broken element's rest, noise) goes with it.
    const std::size_t open = piece.rfind('<');
    // Searching from the back finds the start of the last element: "<a na<b/>" yields "<b/>". A
    // piece without any '<' is passed on whole.
    if (open != std::string_view::npos) piece.remove_prefix(open);
    Element(piece);
  }
  bool dropped = false;
  // Bounds the buffer when no "/>" ever arrives. kHeldDrop must not exceed kHeldLimit, or FStart
  // would pass the end and the unsigned subtraction below would wrap.
  if (FData.size() - FStart > kHeldLimit) {
    FStart += kHeldDrop;
    dropped = true;
  }
  // Compact once the consumed front outweighs what is held.
  if (FStart > 0 && FStart >= FData.size() - FStart) {
    // Erasing moves the held bytes to the front, so waiting keeps that cost no higher than the
    // bytes consumed: with 60 of 100 consumed 40 are moved, with 30 of 100 nothing happens yet.
    FData.erase(0, FStart);
    FStart = 0;
  }
  return dropped;
}

// Leaves the time stamp alone; Append sets it for each chunk.
void TConsoliaSplitter::Clear() {
  FData.clear();
  FStart = 0;
}

// --- the indexes ---

TConsoliaValue* TConsoliaIndex::Find(std::string_view Key) {
  return static_cast<TConsoliaValue*>(FList.GetValueByKey(Key));
}

// FValues owns the copy and FList only points to it. Each value has its own allocation, so the
// pointers stay valid when the vector grows. Duplicates are not checked here; ApplyFlat calls Find
// first.
void TConsoliaIndex::Add(std::string_view Key, const TConsoliaValue& Value) {
  FValues.push_back(std::make_unique<TConsoliaValue>(Value));
  FList.Add(Key, FValues.back().get());
}

// --- the store ---

TConsoliaStore::TConsoliaStore() { ClearTree(); }

// Leaves a single "root" element rather than an empty tree, because ApplyTree starts walking from
// Root().
void TConsoliaStore::ClearTree() {
  FXMLTree.Clear();
  FXMLTree.CreateElement("root");
  FXMLTree.CloseElement();
}

// Returns false with Error set for text that does not parse or holds no element, and for an OID
// the tree refuses. Flat storage refuses nothing.
bool TConsoliaStore::Apply(std::string_view ElementText, std::string& Error) {
  FElement.Clear();
  try {
    FElement.LoadFromString(ElementText);
  } catch (const std::exception& e) {
    Error = std::string("Cannot read element: ") + e.what();
    return false;
  }
  const foundation::TXMLElement* root = FElement.Root();
  if (root == nullptr) {
    Error = "Cannot read element: " + std::string(ElementText);
    return false;
  }
  TConsoliaValue value;
  value.Name = root->Attrib("name").Value();
  value.Value = root->Attrib("value").Value();
  value.Numeric = root->Attrib("numeric").Value();
  value.OID = root->Attrib("oid").Value();
  // Without an OID the name takes its place, so in tree mode a name such as "a.b" is itself split
  // into a path.
  if (value.OID.empty()) value.OID = value.Name;
  if (FSwitches.DataAsTree) return ApplyTree(value, Error);
  return ApplyFlat(value);
}

// Each index keeps its own copy of the value, under its own key. A repeat with the same value and
// numeric leaves FDataChanged as it was.
bool TConsoliaStore::ApplyFlat(const TConsoliaValue& Value) {
  const auto update = [&](TConsoliaIndex& Index, const std::string& Key) {
    TConsoliaValue* found = Index.Find(Key);
    if (found == nullptr) {
      Index.Add(Key, Value);
      FDataChanged = true;
    } else if (found->Value != Value.Value || found->Numeric != Value.Numeric) {
      *found = Value;
      FDataChanged = true;
    }
  };
  update(FKeyListByOID, Value.OID);
  update(FKeyListByName, Value.Name);
  return true;
}

bool TConsoliaStore::ApplyTree(const TConsoliaValue& Value, std::string& Error) {
  std::vector<TStep> steps;
  if (!PlanSteps(Value.OID, steps, Error)) return false;
  // Both limits are tested before the first element is made, so one short OID with a large index
  // cannot flood the tree and a refusal leaves no half-built path.
  const long long added = NewElements(FXMLTree.Root(), steps);
  if (added > kMaxNewElements) {
    Error = "OID would create more than " + std::to_string(kMaxNewElements) + " elements: " + OIDText(Value.OID);
    return false;
  }
  if (FXMLTree.ElementCount() + added > kMaxTreeElements) {
    Error = "Parameter tree full (" + std::to_string(kMaxTreeElements) + " elements), OID refused: " + OIDText(Value.OID);
    return false;
  }
  foundation::TXMLElement* at = FXMLTree.Root();
  for (const TStep& step : steps) {
    // A skChildItem step runs both lines, child first and then the item below it.
    if (step.Kind != TStep::skItem) at = MakeChildCurrent(FXMLTree, at, step.Name);
    if (step.Kind != TStep::skChild) at = SelectItem(FXMLTree, at, step.ItemName, static_cast<int>(step.Index));
  }
  FXMLTree.SetCurrent(at);
  // Compared before the text is overwritten; afterwards the two would always be equal.
  if (at->Text().Value() != Value.Value) FDataChanged = true;
  at->Text().SetValue(Value.Value);
  if (FSwitches.IncludeParams) at->AddOrUpdateAttribute("param", Value.Name);
  if (!Value.Numeric.empty()) at->AddOrUpdateAttribute("numeric", Value.Numeric);
  return true;
}

// --- lookups ---

bool TConsoliaStore::Lookup(std::string_view Column, std::string_view Row, std::string& Value) {
  return FSwitches.DataAsTree ? LookupTree(Column, Row, Value) : LookupFlat(Column, Row, Value);
}

// Brackets around either part are optional. An empty column means the root; an empty row asks for
// the element's text, and any other row names an attribute, such as "param".
bool TConsoliaStore::LookupTree(std::string_view Column, std::string_view Row, std::string& Value) {
  Column = StripBrackets(Column);
  Row = StripBrackets(Row);
  const foundation::TXMLElement* element =
      Column.empty() ? FXMLTree.Root() : FXMLTree.SetPathIndexed(Column, FSwitches.WrapIndices);
  if (element == nullptr) return false;
  if (Row.empty()) {
    Value = element->Text().Value();
    return true;
  }
  // Tells a missing attribute, which fails, from one that is present but empty.
  if (!element->AttribExists(Row)) return false;
  Value = element->Attrib(Row).Value();
  return true;
}

// Reads "<n>" as a position in the OID list, "OID:" plus text as an OID, and anything else as a
// name. Position is set even when null is returned, because LookupFlat needs to know which form
// was used. Brackets around something other than a number are looked up as part of a name.
const TConsoliaValue* TConsoliaStore::RowEntry(std::string_view Row, bool& Position) {
  long long n = 0;
  Position = Row.size() >= 2 && Row.front() == '<' && Row.back() == '>' && ParseInt(Row.substr(1, Row.size() - 2), n);
  if (Position) {
    const long long count = FKeyListByOID.Count();
    // Leaves before the wrap, which would have no positions to work with.
    if (count == 0) return nullptr;
    const long long position = device::WrapBracketPosition(n, count);
    return position >= 1 && position <= count ? FKeyListByOID.At(static_cast<int>(position - 1)) : nullptr;
  }
  if (Row.size() >= 4 && Row.substr(0, 4) == "OID:") return FKeyListByOID.Find(Row.substr(4));
  return FKeyListByName.Find(Row);
}

// Value is written only when the result is true; a null entry or an unknown field number leaves it
// alone.
bool TConsoliaStore::LookupFlat(std::string_view Column, std::string_view Row, std::string& Value) {
  const auto field = [&](const TConsoliaValue* Entry, long long Field) {
    if (Entry == nullptr) return false;
    switch (Field) {
      case 1: Value = Entry->Name; return true;
      case 2: Value = Entry->Value; return true;
      case 3: Value = Entry->Numeric; return true;
      case 4: Value = Entry->OID; return true;
      default: return false;
    }
  };
  const auto named = [](std::string_view Name) -> long long {
    if (platform::SameTextFold(Name, "Item")) return 1;
    if (platform::SameTextFold(Name, "Value")) return 2;
    if (platform::SameTextFold(Name, "Numeric")) return 3;
    if (platform::SameTextFold(Name, "OID")) return 4;
    return 0;
  };
  const long long count = FKeyListByOID.Count();
  long long c = 0, r = 0;
  const bool columnNumber = ParseInt(Column, c);
  const bool rowNumber = ParseInt(Row, r);
  // A plain number is always a position from 1 to count, so an entry whose name is a number must
  // be asked for by its OID or position.
  if (rowNumber) {
    if (r < 1 || r > count) return false;
    const TConsoliaValue* entry = FKeyListByOID.At(static_cast<int>(r - 1));
    return columnNumber ? (c >= 1 && c <= 4 && field(entry, c)) : field(entry, named(Column));
  }
  bool position = false;
  const TConsoliaValue* entry = RowEntry(Row, position);
  if (columnNumber) return c >= 1 && c <= 3 && field(entry, c);
  // A bracket position takes its column by name as a numeric row does; an entry found by its
  // OID or name gives its value for any other column text.
  const long long byName = named(Column);
  // With column "Foo", row "OID:a.b" gives field 2, the value, while row "<1>" keeps field 0 and
  // fails.
  return field(entry, byName == 0 && !position ? 2 : byName);
}

// --- browse ---

namespace {

// Copies depth first. The attributes are added before the children, while this element is still
// the one being written, and each element is closed only after its whole subtree.
void CopyElement(const foundation::TXMLElement* Element, contract::IXML* xml) {
  xml->CreateElementWithText(Element->Name(), Element->Text().Value());
  for (int i = 0; i < Element->AttributeCount(); ++i) {
    const foundation::TXMLAttribute* a = Element->Attributes().GetValue(i);
    xml->AddAttrib(a->Name(), a->Value());
  }
  for (int i = 0; i < Element->Count(); ++i) CopyElement(Element->GetElement(i), xml);
  xml->CloseElement();
}

}  // namespace

void TConsoliaStore::WriteFlatGrid(contract::IXML* xml) const {
  // Counted from zero, column 3 is the OID. Joined to the prefix below it forms the "OID:" row
  // text that RowEntry understands, so column order, prefix and RowEntry must change together.
  xml->WriteElementInt("usecolumn", 3);
  xml->WriteElement("prefix", "OID:");
  xml->CreateElement("columns");
  for (const char* name : {"Item", "Value", "Numeric", "OID"}) xml->WriteElement("v", name);
  xml->CloseElement();
  xml->CreateElement("rows");
  // Rows follow the OID list's order, so the entry at i here is the one LookupFlat returns for row
  // i + 1.
  for (int i = 0; i < FKeyListByOID.Count(); ++i) {
    const TConsoliaValue* v = FKeyListByOID.At(i);
    xml->CreateElement("row");
    xml->WriteElement("v", v->Name);
    xml->WriteElement("v", v->Value);
    xml->WriteElement("v", v->Numeric);
    xml->WriteElement("v", v->OID);
    xml->CloseElement();
  }
  xml->CloseElement();
}

void TConsoliaStore::WriteBrowse(contract::IXML* xml) const {
  if (!FSwitches.DataAsTree) {
    WriteFlatGrid(xml);
    return;
  }
  if (FXMLTree.Root() != nullptr) CopyElement(FXMLTree.Root(), xml);
}

}  // namespace quillan::plugins::consolia
