/*
 * Builds, reads and writes a small XML tree around one cursor, FCurrentElement. Builder calls hang
 * elements and attributes on the cursor: CreateElement moves it down, CloseElement moves it back
 * up, and leaf writes leave an existing cursor where it was. Reading drives the same tree from a
 * byte scanner that gathers characters in FData and hands them on as text at '<' or as a tag at
 * '>'. Parents own their children, while FElementList holds bare pointers and has to be kept in
 * step when elements go away. FElementsOpen counts open elements; it decides when a finished
 * subtree is collapsed and when reading ends, so Clear must come before a second document is read.
 */
#include "server/core/kz_xml.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "foundation/guid.h"
#include "foundation/xml_conversions.h"
#include "foundation/xml_escape.h"

namespace quillan::server::kzxml {

namespace {

// One constant object serves all failed lookups, so Attrib and GetAttrib can return a reference
// and callers need no null check. Its empty name is what makes Present() false.
const TXMLAttribute& DummyAttrib() noexcept {
  static const TXMLAttribute dummy;
  return dummy;
}


// The limit 0x21 takes the blank (0x20) along with the control characters. Trailing ones stay.
std::string_view TrimLeadingControls(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x21) ++i;
  return s.substr(i);
}

}  // namespace

// Makes one pass over the whole text for each reference, in table order. The order matters: &lt;
// is handled before &amp;, so "&amp;lt;" becomes "&lt;" and not "<".
std::string DecodeReferences(std::string_view Text) {
  std::string s(Text);
  if (s.find('&') == std::string::npos) return s;
  static const std::pair<std::string_view, std::string_view> kRefs[] = {
      {"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&amp;", "&"}, {"&apos;", "'"}, {"&#39;", "'"}};
  for (const auto& [from, to] : kRefs) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    // The search runs in s while the result grows in out, so a replacement is not looked at again
    // in the same pass: "&amp;amp;" gives "&amp;".
    for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
      out.append(s, pos, hit - pos);
      out.append(to);
    }
    out.append(s, pos, std::string::npos);
    s.swap(out);
  }
  return s;
}

// ---- TXMLText, TXMLAttribute ------------------------------------------------------------

std::string TXMLText::AsString(std::string_view Default) const {
  // An empty text counts as missing here, unlike an empty attribute that is present.
  return FValue.empty() ? std::string(Default) : FValue;
}
std::int32_t TXMLText::AsInteger(std::int32_t Default) const noexcept {
  std::int32_t v;
  return foundation::TryReadInt32(foundation::TrimBlanks(FValue), v) ? v : Default;
}
std::int64_t TXMLText::AsInt64(std::int64_t Default) const noexcept {
  std::int64_t v;
  return foundation::TryReadInt64(foundation::TrimBlanks(FValue), v) ? v : Default;
}
// Only the exact text "1" is true. Other non-empty text, such as "true", gives false and not
// Default.
bool TXMLText::AsBool(bool Default) const noexcept {
  return FValue.empty() ? Default : FValue == "1";
}
double TXMLText::AsFloat(double Default) const noexcept {
  double v;
  return foundation::TryReadFloat(foundation::TrimBlanks(FValue), v) ? v : Default;
}
void TXMLText::SetValueAsFloat(double Value) { FValue = foundation::FormatFloatGeneral(Value); }

std::string TXMLAttribute::AsString(std::string_view Default) const {
  return Present() ? FValue : std::string(Default);
}
// Decimal is tried before hexadecimal, so "10" is ten. The hexadecimal form is read unsigned and
// then converted, so a value with the top bit set comes back negative instead of being refused.
std::int32_t TXMLAttribute::AsInteger(std::int32_t Default) const noexcept {
  if (!Present()) return Default;
  std::int32_t v;
  if (foundation::TryReadInt32(FValue, v)) return v;
  std::uint32_t h;
  if (foundation::TryReadHex32(FValue, h)) return static_cast<std::int32_t>(h);
  return Default;
}
bool TXMLAttribute::AsBool(bool Default) const noexcept { return Present() ? FValue == "1" : Default; }
float TXMLAttribute::AsSingle(float Default) const noexcept {
  double v;
  return Present() && foundation::TryReadFloat(FValue, v) ? static_cast<float>(v) : Default;
}

// ---- TXMLElement ------------------------------------------------------------------------

TXMLElement::TXMLElement(TXML* Owner, TXMLElement* Parent, std::string_view Name)
    : FParent(Parent), FName(Name), FOwner(Owner) {}

TXMLElement::~TXMLElement() = default;

TXMLElement* TXMLElement::GetElement(int Index) const noexcept {
  return Index >= 0 && Index < Count() ? FElements[static_cast<size_t>(Index)].get() : nullptr;
}
TXMLAttribute* TXMLElement::GetAttribute(int Index) const noexcept {
  return Index >= 0 && Index < AttributeCount() ? FAttributes[static_cast<size_t>(Index)].get() : nullptr;
}
// A linear search; with duplicate names the first one added wins.
const TXMLAttribute& TXMLElement::Attrib(std::string_view Name) const noexcept {
  for (const auto& a : FAttributes)
    if (a->Name() == Name) return *a;
  return DummyAttrib();
}
// Does not look for an existing attribute of that name. The returned pointer survives later
// additions, because the vector holds pointers and not the attributes themselves.
TXMLAttribute* TXMLElement::AddAttribute(std::string_view Name, std::string_view Value) {
  return FAttributes.emplace_back(std::make_unique<TXMLAttribute>(Name, Value)).get();
}
TXMLElement* TXMLElement::ByName(std::string_view Name) const noexcept {
  for (const auto& e : FElements)
    if (e->FName == Name) return e.get();
  return nullptr;
}
TXMLElement* TXMLElement::Find(std::string_view Name) const noexcept {
  // Iterative so that deep documents cannot exhaust the stack.
  std::vector<const TXMLElement*> stack{this};
  while (!stack.empty()) {
    const TXMLElement* e = stack.back();
    stack.pop_back();
    // Children are pushed last to first so that the first child is popped next, which gives
    // document order.
    for (auto it = e->FElements.rbegin(); it != e->FElements.rend(); ++it) stack.push_back(it->get());
    // The starting element is never its own result, even when its name matches.
    if (e != this && e->FName == Name) return const_cast<TXMLElement*>(e);
  }
  return nullptr;
}

// Walks the tree with its own stack, so nesting depth does not use up the call stack. Names, texts
// and values go out exactly as stored; nothing is escaped here.
void TXMLElement::WriteXML(std::ostream& Stream, bool IncludeCRLF) {
  // Explicit stack: (element, children written so far).
  std::vector<std::pair<TXMLElement*, size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [e, next] = stack.back();
    // Zero means the first visit: an element with children has next raised before it is seen
    // again, and one without is popped in this block.
    if (next == 0) {
      // The collapsed bytes already hold the element's own tags, attributes and content, so
      // nothing may be written around them.
      if (e->FCollapsed) {
        Stream << *e->FCollapsed;
        stack.pop_back();
        continue;
      }
      Stream << '<' << e->FName;
      for (const auto& a : e->FAttributes) Stream << ' ' << a->Name() << "=\"" << a->Value() << '"';
      if (e->FElements.empty()) {
        if (e->FText.Value().empty())
          Stream << "/>";
        else
          Stream << '>' << e->FText.Value() << "</" << e->FName << '>';
        stack.pop_back();
        continue;
      }
      // An element has one text, so all of it comes before the children: "<a>x<b/>y</a>" once read
      // is written as "<a>xy<b/></a>".
      Stream << '>' << e->FText.Value();
    }
    if (next < e->FElements.size()) {
      // next must be raised before the push below, since growing the stack can invalidate the
      // references e and next.
      TXMLElement* child = e->FElements[next++].get();
      stack.emplace_back(child, 0);
      continue;
    }
    Stream << "</" << e->FName << '>';
    stack.pop_back();
  }
  (void)IncludeCRLF;
}

// ---- TXML -------------------------------------------------------------------------------

TXML::TXML() = default;
TXML::~TXML() = default;

std::string TXML::Escape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  foundation::AppendXMLEscaped(out, Text);
  return out;
}

// Creates and registers an element below the cursor but leaves the cursor alone; callers move it
// if they want to. The root keeps the index -1, while the others get their position among their
// siblings.
TXMLElement* TXML::NewElement(std::string_view Name) {
  auto owned = std::make_unique<TXMLElement>(this, FCurrentElement, Name);
  TXMLElement* e = owned.get();
  if (FCurrentElement) {
    e->FIndex = FCurrentElement->Count();
    FCurrentElement->FElements.push_back(std::move(owned));
  } else if (!FRootElement) {
    FRootElement = std::move(owned);
  } else {
    // A second top-level element goes below the root, as a child would.
    e->FParent = FRootElement.get();
    e->FIndex = FRootElement->Count();
    FRootElement->FElements.push_back(std::move(owned));
  }
  FElementList.push_back(e);
  return e;
}

// Adds a child without opening it, so FElementsOpen stays as it is. With no cursor it ends on the
// root: in an empty document the first leaf becomes the root and the next leaf its child.
void TXML::AddLeaf(std::string_view Name, std::string_view StoredText) {
  TXMLElement* saved = FCurrentElement;
  TXMLElement* e = NewElement(Name);
  e->FText.SetValue(StoredText);
  FCurrentElement = saved ? saved : FRootElement.get();
}

// Without a cursor the attribute is silently dropped.
void TXML::AddStoredAttrib(std::string_view Name, std::string_view StoredValue) {
  if (FCurrentElement) FCurrentElement->AddAttribute(Name, StoredValue);
}

void TXML::AddAttrib(std::string_view Name, std::string_view Value) { AddStoredAttrib(Name, Escape(Value)); }
void TXML::AddAttrib(std::string_view Name, bool Value) { AddStoredAttrib(Name, Value ? "1" : "0"); }
void TXML::AddAttrib(std::string_view Name, std::int32_t Value) { AddStoredAttrib(Name, std::to_string(Value)); }
void TXML::AddAttrib(std::string_view Name, double Value) {
  AddStoredAttrib(Name, foundation::FormatFloatGeneral(Value));
}
void TXML::AddAttrib(std::string_view Name, double Value, int Digits) {
  AddStoredAttrib(Name, foundation::FormatFloatFixed(Value, Digits));
}
void TXML::AddAttrib(std::string_view Name, std::int64_t Value) { AddStoredAttrib(Name, std::to_string(Value)); }
void TXML::AddAttrib(std::string_view Name, const TGUID& Value) {
  AddStoredAttrib(Name, foundation::GUIDToString(Value));
}
void TXML::AddAttribColor(std::string_view Name, TColor Value) {
  AddStoredAttrib(Name, "$" + foundation::IntToHex(Value, 8));
}
// The cast keeps the bit pattern of negative numbers. 16 is stored as "$00000010".
void TXML::AddAttribHex(std::string_view Name, std::int32_t Value) {
  AddStoredAttrib(Name, "$" + foundation::IntToHex(static_cast<std::uint32_t>(Value), 8));
}

// Value is stored unescaped, unlike in WriteElement, so a text with & or < must arrive already
// escaped. Each call needs a matching CloseElement.
void TXML::CreateElement(std::string_view Name, std::string_view Value) {
  TXMLElement* e = NewElement(Name);
  e->FText.SetValue(Value);
  FCurrentElement = e;
  ++FElementsOpen;
}

void TXML::CloseElement() {
  if (!FCurrentElement) return;
  // Tested before the count goes down, so it still includes the element being closed. With level
  // 1, a child of the root closes at count 2 and collapses (1 < 2), while the root closes at count
  // 1 and stays a tree.
  if (FCollapseNodes && FCollapseLevel < FElementsOpen) Collapse(FCurrentElement);
  // Closing the root leaves no cursor; an element created after that goes below the root.
  FCurrentElement = FCurrentElement->FParent;
  --FElementsOpen;
}

void TXML::WriteElement(std::string_view Name, std::string_view Value) { AddLeaf(Name, Escape(Value)); }
void TXML::WriteElementAnsi(std::string_view Name, std::string_view Value) { AddLeaf(Name, Escape(Value)); }
void TXML::WriteElement(std::string_view Name, std::int32_t Value) { AddLeaf(Name, std::to_string(Value)); }
void TXML::WriteElement(std::string_view Name, std::int64_t Value) { AddLeaf(Name, std::to_string(Value)); }
void TXML::WriteElement(std::string_view Name, std::uint32_t Value) { AddLeaf(Name, std::to_string(Value)); }
void TXML::WriteElement(std::string_view Name, double Value) { AddLeaf(Name, foundation::FormatFloatGeneral(Value)); }
void TXML::WriteElement(std::string_view Name, bool Value) { AddLeaf(Name, Value ? "1" : "0"); }
void TXML::WriteElement(std::string_view Name, std::uint16_t Value) { AddLeaf(Name, std::to_string(Value)); }
void TXML::WriteElement(std::string_view Name, const TGUID& Value) { AddLeaf(Name, foundation::GUIDToString(Value)); }
// Element values carry no "$" prefix, unlike the hexadecimal attributes.
void TXML::WriteHex(std::string_view Name, std::uint32_t Value) { AddLeaf(Name, foundation::IntToHex(Value, 8)); }
void TXML::WriteHex(std::string_view Name, std::int64_t Value) {
  AddLeaf(Name, foundation::IntToHex(static_cast<std::uint64_t>(Value), 16));
}
void TXML::WriteDateTime(std::string_view Name, TDateTime Value) { AddLeaf(Name, foundation::FormatDateTime(Value)); }

void TXML::Unregister(TXMLElement* Element) noexcept {
  auto it = std::find(FElementList.begin(), FElementList.end(), Element);
  if (it != FElementList.end()) FElementList.erase(it);
}

// Replaces a finished subtree by its bytes to save memory. The element itself stays registered
// with its name and text, but its children and attributes can no longer be looked up, and pointers
// to them become invalid.
void TXML::Collapse(TXMLElement* Element) {
  std::ostringstream bytes;
  // Must run first, while children and attributes still exist. Descendants collapsed earlier just
  // contribute their bytes.
  Element->WriteXML(bytes, false);
  std::unordered_set<const TXMLElement*> gone;
  std::vector<const TXMLElement*> stack;
  for (const auto& c : Element->FElements) stack.push_back(c.get());
  while (!stack.empty()) {
    const TXMLElement* e = stack.back();
    stack.pop_back();
    gone.insert(e);
    for (const auto& c : e->FElements) stack.push_back(c.get());
  }
  // Drops the descendants' pointers before clear() frees them. Collecting them in a set first
  // allows a single pass over the list.
  std::erase_if(FElementList, [&](TXMLElement* e) { return gone.count(e) != 0; });
  Element->FElements.clear();
  Element->FAttributes.clear();
  Element->FCollapsed = std::make_unique<std::string>(bytes.str());
}

bool TXML::SaveToStream(std::ostream& Stream, bool IncludeCRLF) {
  try {
    // The whole document is built in memory first, so a failure while building it leaves Stream
    // untouched.
    std::ostringstream out;
    if (FWriteDocType) out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    if (FRootElement) FRootElement->WriteXML(out, IncludeCRLF);
    const std::string bytes = out.str();
    Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Thrown only to reach the handler below, which keeps the text for LastError.
    if (!Stream) throw std::runtime_error("Cannot write to file, disk full?");
    return true;
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
}

// Value is assigned only on success.
bool TXML::SaveToString(std::string& Value) {
  std::ostringstream out;
  if (!SaveToStream(out, false)) return false;
  Value = out.str();
  return true;
}

bool TXML::SaveToFile(const std::string& FileName) {
  // An existing file is emptied at once, before anything is written. Binary mode keeps the CR LF
  // after the declaration as it is.
  std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
  if (!file) {
    FLastError = "Cannot create file " + FileName;
    return false;
  }
  if (!SaveToStream(file, false)) return false;
  // Closing flushes the buffered bytes, so a full disk may show only here; hence the second check.
  file.close();
  if (!file) {
    FLastError = "Cannot write to file, disk full?";
    return false;
  }
  return true;
}

std::string TXML::LastError() {
  std::string e;
  e.swap(FLastError);
  return e;
}

// Resets tree and scanner state, but keeps the declaration and collapse settings and the last
// error. All element pointers handed out before become invalid.
void TXML::Clear() {
  FElementList.clear();
  FRootElement.reset();
  FCurrentElement = nullptr;
  FEOF = FTagOpen = FBetweenTags = FLastCharWasClosingSlash = false;
  FElementsOpen = 0;
  FData.clear();
}

bool TXML::SetRoot() noexcept {
  FCurrentElement = FRootElement.get();
  return FCurrentElement != nullptr;
}

bool TXML::Up() noexcept {
  if (!FCurrentElement || !FCurrentElement->FParent) return false;
  FCurrentElement = FCurrentElement->FParent;
  return true;
}

// The root's own name is not part of the path: "a\b" finds child a of the root, then b below it.
// The cursor stays on the root whatever the result.
TXMLElement* TXML::ByPath(std::string_view Path) {
  SetRoot();
  TXMLElement* e = FCurrentElement;
  if (!e) return nullptr;
  size_t pos = 0;
  while (e) {
    size_t cut = Path.find('\\', pos);
    std::string_view seg = TrimLeadingControls(Path.substr(pos, cut == std::string_view::npos ? cut : cut - pos));
    e = e->ByName(seg);
    if (cut == std::string_view::npos) break;
    pos = cut + 1;
  }
  return e;
}

bool TXML::SetPath(std::string_view Path) {
  TXMLElement* e = ByPath(Path);
  FCurrentElement = e;
  return e != nullptr;
}

const TXMLAttribute& TXML::GetAttrib(std::string_view Name) const noexcept {
  return FCurrentElement ? FCurrentElement->Attrib(Name) : DummyAttrib();
}
bool TXML::AttribExists(std::string_view Name) const noexcept { return GetAttrib(Name).Present(); }
TXMLText& TXML::GetText() noexcept {
  if (FCurrentElement) return FCurrentElement->FText;
  FDummyText.SetValue({});
  return FDummyText;
}
TXMLText& TXML::TextByName(std::string_view Name) noexcept {
  TXMLElement* e = FCurrentElement ? FCurrentElement->ByName(Name) : nullptr;
  if (e) return e->FText;
  FDummyText.SetValue({});
  return FDummyText;
}

// ---- reading ----------------------------------------------------------------------------

void TXML::FlushText() {
  // Appends, because an element's text can arrive in pieces between its children. Text found
  // before the root has no cursor and is dropped.
  if (FCurrentElement && !FData.empty()) FCurrentElement->FText.Add(DecodeReferences(FData));
  FData.clear();
}

// Takes the tag without its angle brackets and closing slash. The name ends at the first blank and
// the rest is read as attributes; the new element becomes the cursor.
void TXML::OpenTag(std::string_view Tag) {
  Tag = TrimLeadingControls(Tag);
  size_t space = Tag.find(' ');
  std::string_view name = Tag.substr(0, space);
  if (!name.empty()) {
    TXMLElement* e = NewElement(name);
    FCurrentElement = e;
    if (space != std::string_view::npos) {
      // name="value" pairs, double quotes only.
      std::string_view rest = Tag.substr(space + 1);
      size_t i = 0;
      // Each round resumes after the closing quote, so a '=' inside a value is not taken for a
      // separator: a="1" b="x=2" gives a as 1 and b as x=2. A pair without '=' or quotes ends the
      // loop, keeping the attributes read so far.
      while (i < rest.size()) {
        size_t eq = rest.find('=', i);
        if (eq == std::string_view::npos) break;
        size_t q1 = rest.find('"', eq);
        if (q1 == std::string_view::npos) break;
        size_t q2 = rest.find('"', q1 + 1);
        if (q2 == std::string_view::npos) break;
        std::string_view an = foundation::TrimBlanks(rest.substr(i, eq - i));
        if (!an.empty()) e->AddAttribute(an, DecodeReferences(rest.substr(q1 + 1, q2 - q1 - 1)));
        i = q2 + 1;
      }
    }
  }
  ++FElementsOpen;
}

// Closes the cursor's element whatever name the end tag carries. The root has no parent, so the
// cursor rests on it once reading is done.
void TXML::CloseTag() {
  FBetweenTags = false;
  --FElementsOpen;
  if (FCurrentElement && FCurrentElement->FParent) FCurrentElement = FCurrentElement->FParent;
  // The count reaches zero when the root closes; FEOF then stops the scan, and the bytes after it
  // are not read.
  if (FElementsOpen <= 0) {
    FElementsOpen = 0;
    FEOF = true;
  }
  FData.clear();
}

// The scanner's state lives in members, so a document may be passed in several pieces, cut even
// inside a tag. True means only that nothing was thrown; Eof() tells whether the root was closed.
bool TXML::LoadFromBuffer(const void* Buf, std::size_t Size) {
  try {
    const char* p = static_cast<const char*>(Buf);
    for (std::size_t run = 0; run < Size && !FEOF; ++run) {
      const char c = p[run];
      const bool afterSlash = FLastCharWasClosingSlash;
      FLastCharWasClosingSlash = false;
      switch (c) {
        case '\t':
        case '\n':
        case '\r':
          // After an end tag, line breaks and tabs are skipped until the next '<'. Blanks are
          // ordinary characters and are kept.
          if (FBetweenTags) FData += c;
          break;
        case '/':
          FData += c;
          FLastCharWasClosingSlash = true;
          break;
        case '<':
          // What has gathered so far is text of the cursor's element; from here FData collects the
          // tag.
          FlushText();
          FTagOpen = FBetweenTags = true;
          break;
        case '>': {
          FTagOpen = false;
          std::string tag;
          tag.swap(FData);
          if (afterSlash) {
            // Removes the slash of "<a/>". A lone "/" is kept so that the next test can recognize
            // "</>".
            if (tag.size() > 1) tag.pop_back();
            if (!tag.empty() && tag[0] == '/') {  // "</>" closes
              CloseTag();
              break;
            }
            OpenTag(tag);
            CloseTag();
            break;
          }
          if (!tag.empty() && tag[0] == '/') {
            CloseTag();
            break;
          }
          std::string_view t = tag;
          while (!t.empty() && static_cast<unsigned char>(t.back()) <= 0x20) t.remove_suffix(1);
          // The declaration "<?xml ... ?>" creates no element and does not count as open.
          if (!t.empty() && t.back() == '?') break;
          // Reached when blanks stand between the slash and '>', as in "<a / >".
          if (!t.empty() && t.back() == '/') {
            t.remove_suffix(1);
            OpenTag(t);
            CloseTag();
            break;
          }
          OpenTag(t);
          break;
        }
        default:
          FData += c;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quillan::server::kzxml
