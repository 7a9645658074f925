// JSON text to document. The text is parsed by an incremental (event) parser whose events
// build the elements directly: no intermediate JSON tree, no recursion, nesting bounded by
// kJSONMaxDepth.

#include <boost/json/value.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/json_bridge.h"
#include "foundation/json_parser.h"
#include "foundation/short_copy.h"
#include "foundation/text_reader.h"

namespace quillan::foundation {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// True when Text holds a space. Names are short and seldom hold one: the text is read a
// word at a time (the last word overlapping the one before), with no loop per character.
inline bool HasSpace(std::string_view Text) noexcept {
  const auto spaceIn = [](std::uint64_t w) {
    const std::uint64_t x = w ^ 0x2020202020202020ULL;  // a space becomes a zero byte
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
  };
  const char* p = Text.data();
  std::size_t n = Text.size();
  std::uint64_t w;
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8) {
      std::memcpy(&w, p, 8);
      if (spaceIn(w)) return true;
    }
    std::memcpy(&w, p + n - 8, 8);
    return spaceIn(w);
  }
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return spaceIn(std::uint64_t{a} << 32 | b);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == ' ') return true;
  }
  return false;
}

// Builds elements from a stream of JSON events. Every value lands in one element: the
// element the loader opened for the whole text, a new child for an array item or an
// object member, or (scalars in objects) an attribute.
class TTreeBuilder {
 public:
  TTreeBuilder(TXMLUnicode& Doc, TXMLElement* Target) : FDoc(Doc), FTarget(Target) {}

  void BeginObject() {
    // Only an object that is the value of a member makes its holder sort its attributes.
    const bool member = !FFrames.empty() && !FFrames.back().IsArray;
    TXMLElement* e = Place();
    TFrame& frame = FFrames.emplace_back(e, false, member);
    if (FShapes.size() < FFrames.size()) FShapes.resize(FFrames.size());
    std::vector<TShapeName>& shape = FShapes[FFrames.size() - 1];
    frame.Shape = shape.data();
    frame.ShapeSize = shape.size();
    // Room for as many attributes as the last object here had members, so the list is
    // seldom grown.
    if (e != nullptr) e->Attributes().Reserve(static_cast<int>(shape.size()));
  }
  void BeginArray() {
    if (!FFrames.empty() && !FFrames.back().IsArray) {
      // An array member: its items become children of the object's element, named after
      // the member.
      TXMLElement* const holder = FFrames.back().Element;
      TFrame& frame = FFrames.emplace_back(holder, true, false);
      frame.ItemName = FName;
      if (FName == nullptr) frame.ItemText = FKey;
      return;
    }
    TXMLElement* e = Place();
    FFrames.emplace_back(e, true, false).ItemName = &ArrayName();
  }
  void EndObject() { EndContainer(); }
  void EndArray() { EndContainer(); }
  void String(std::string_view Text) { Scalar(Text); }
  void Number(std::string_view Text) { Scalar(Text); }
  void Literal(std::string_view Text) { Scalar(Text); }

  void EndContainer() {
    TFrame& frame = FFrames.back();
    // The attributes that stood before the object's last object member ended are sorted.
    if (!frame.IsArray && frame.HadObjectMember && frame.Element != nullptr)
      frame.Element->Attributes().SortFirst(frame.SortedCount);
    const bool objectMember = !frame.IsArray && frame.IsObjectMember;
    FFrames.pop_back();
    if (objectMember && !FFrames.empty()) {
      TFrame& holder = FFrames.back();
      holder.SortedCount = holder.Element != nullptr ? holder.Element->AttributeCount() : 0;
      holder.HadObjectMember = true;
    }
  }
  // Name stays valid until the first event of its value has returned.
  void Key(std::string_view Name) {
    // The objects of an array mostly have the same members in the same order: the member
    // at this place in the last object at this depth is tried first, by the name as it
    // stands in the text.
    TFrame& frame = FFrames.back();
    const std::size_t k = frame.Members++;
    if (k < frame.ShapeSize && xml_detail::SameShort(frame.Shape[k].Text, Name)) {
      FName = frame.Shape[k].Name;  // FKey is read only without a shared name
      return;
    }
    if (HasSpace(Name)) [[unlikely]] {
      SetSpacedKey(Name);
    } else {
      FKey = Name;
    }
    FName = xml_detail::SharedName(FKey);
    std::vector<TShapeName>& shape = FShapes[FFrames.size() - 1];
    if (FName == nullptr || k > shape.size()) return;
    if (k == shape.size()) shape.emplace_back();
    shape[k].Name = FName;
    shape[k].Text.assign(Name.data(), Name.size());
    frame.Shape = shape.data();
    frame.ShapeSize = shape.size();
  }
  [[gnu::noinline]] void SetSpacedKey(std::string_view Name) {
    // Room for every character to be a space; the name is a view of the part written.
    if (FSpacedKey.size() < 2 * Name.size()) FSpacedKey.resize(2 * Name.size());
    char* const begin = FSpacedKey.data();
    char* w = begin;
    for (const char c : Name) {
      if (c == ' ') {
        *w++ = kNoBreakSpace[0];
        *w++ = kNoBreakSpace[1];
      } else {
        *w++ = c;
      }
    }
    FKey = std::string_view(begin, static_cast<std::size_t>(w - begin));
  }
  void Scalar(std::string_view Text) {
    if (!FFrames.empty() && !FFrames.back().IsArray) {
      // A member holding a scalar is an attribute of the object's element.
      if (TXMLElement* e = FFrames.back().Element) {
        if (FName != nullptr) {
          e->Attributes().Add(*FName, Text);
        } else {
          e->Attributes().Add(FKey, Text);
        }
      }
      return;
    }
    TXMLElement* e = Place();
    if (e != nullptr) e->Text().SetValue(Text);
  }
  // What an interrupted build has gathered is still put in place.
  void FlushAll() {
    while (!FFrames.empty()) EndContainer();
  }

 private:
  // A member of an object: its name as it stood in the text (kept beside the member, for a
  // compare without a further read) and as a shared name.
  struct TShapeName {
    std::string Text;
    const xml_detail::TXMLName* Name = nullptr;
  };

  struct TFrame {
    TFrame(TXMLElement* Element, bool IsArray, bool IsObjectMember)
        : Element(Element), IsArray(IsArray), IsObjectMember(IsObjectMember) {}
    TXMLElement* Element;
    bool IsArray;
    bool IsObjectMember;   // an object that is the value of a member of an object
    int SortedCount = 0;   // attributes that stood when the last object member ended
    bool HadObjectMember = false;
    std::size_t Members = 0;  // objects: the members so far
    // Objects: the members of the last object at this depth (see Key).
    const TShapeName* Shape = nullptr;
    std::size_t ShapeSize = 0;
    // Arrays: the name of each item's element; ItemText when it is not a shared name.
    const xml_detail::TXMLName* ItemName = nullptr;
    std::string ItemText;
  };

  static const xml_detail::TXMLName& ArrayName() {
    static const xml_detail::TXMLName* const name = xml_detail::NameOf("array");
    return *name;
  }

  // The element a new value fills: the target for the whole text, else a new child.
  TXMLElement* Place() {
    if (FFrames.empty()) {
      TXMLElement* e = FTarget;
      FTarget = nullptr;  // one value per text
      return e;
    }
    TFrame& top = FFrames.back();
    if (top.IsArray) {
      return top.ItemName != nullptr ? FDoc.NewElement(top.Element, *top.ItemName)
                                     : FDoc.NewElement(top.Element, top.ItemText);
    }
    return FName != nullptr ? FDoc.NewElement(top.Element, *FName) : FDoc.NewElement(top.Element, FKey);
  }

  TXMLUnicode& FDoc;
  TXMLElement* FTarget;
  std::vector<TFrame> FFrames;
  std::string_view FKey;    // the name of the member whose value comes next
  const xml_detail::TXMLName* FName = nullptr;  // that name shared; nullptr beyond the bounds
  // Per depth, the members of the last object there (see TShapeName).
  std::vector<std::vector<TShapeName>> FShapes;
  std::string FSpacedKey;  // holds that name with its spaces replaced
};

bool HasByteOrderMark(std::string_view text) noexcept { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

// Parses the reader's text into Target (the value's element) piece by piece, building as
// it goes. A leading U+FEFF is skipped also where the encoding was forced.
bool ParseInto(TXMLUnicode& doc, TXMLElement* target, TTextReader& reader, std::string& error) {
  TTreeBuilder builder(doc, target);
  TJSONParser<TTreeBuilder> parser(builder, kJSONMaxDepth);
  bool first = true;
  std::string_view piece;
  bool ok = true;
  while (ok && reader.Read(piece)) {
    if (first && HasByteOrderMark(piece)) piece.remove_prefix(3);
    first = false;
    ok = parser.Write(piece);
  }
  if (ok && parser.Finish()) return true;
  error = "Invalid JSON at byte " + std::to_string(parser.ErrorOffset()) + ": " + parser.ErrorReason();
  return false;
}

// Walks a parsed value without recursion, sending the builder the events the parser would.
void WalkValue(const boost::json::value& root, TTreeBuilder& builder) {
  struct TItem {
    const boost::json::value* Value;
    const boost::json::key_value_pair* Member;  // objects: the next member
    const boost::json::key_value_pair* MemberEnd;
    const boost::json::value* Item;  // arrays: the next item
    const boost::json::value* ItemEnd;
  };
  std::vector<TItem> stack;
  auto visit = [&](const boost::json::value& v) {
    switch (v.kind()) {
      case boost::json::kind::object: {
        builder.BeginObject();
        const auto& o = v.get_object();
        stack.push_back({&v, o.begin(), o.end(), nullptr, nullptr});
        break;
      }
      case boost::json::kind::array: {
        builder.BeginArray();
        const auto& a = v.get_array();
        stack.push_back({&v, nullptr, nullptr, a.begin(), a.end()});
        break;
      }
      case boost::json::kind::string: {
        const auto& s = v.get_string();
        builder.Scalar(std::string_view(s.data(), s.size()));
        break;
      }
      case boost::json::kind::bool_:
        builder.Scalar(v.get_bool() ? "true" : "false");
        break;
      case boost::json::kind::null:
        builder.Scalar("null");
        break;
      case boost::json::kind::int64:
        builder.Scalar(std::to_string(v.get_int64()));
        break;
      case boost::json::kind::uint64:
        builder.Scalar(std::to_string(v.get_uint64()));
        break;
      case boost::json::kind::double_: {
        // The shortest text that reads back as the same double.
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.get_double());
        builder.Scalar(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        break;
      }
    }
  };
  visit(root);
  while (!stack.empty()) {
    TItem& top = stack.back();
    if (top.Member != nullptr && top.Member != top.MemberEnd) {
      const auto* m = top.Member++;
      builder.Key(std::string_view(m->key().data(), m->key().size()));
      visit(m->value());
    } else if (top.Item != nullptr && top.Item != top.ItemEnd) {
      visit(*top.Item++);
    } else {
      stack.pop_back();
      builder.EndContainer();
    }
  }
}

}  // namespace

namespace {

// Clears the document and builds it from the reader's text under "root"; on failure the
// document is left empty with the reason in LastError.
bool LoadFromReader(TXMLUnicode& XML, TTextReader& Reader, TXMLElement*& Root, std::string& Error) {
  Root = XML.NewElement(nullptr, "root");
  try {
    return ParseInto(XML, Root, Reader, Error);
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

}  // namespace

bool TJSONUnicode::Load(TXMLUnicode* XML, TTextReader& Reader) {
  TXMLElement* root = nullptr;
  std::string error;
  if (!LoadFromReader(*XML, Reader, root, error)) {
    // Nothing half-built stays behind.
    XML->Clear();
    XML->FLastError = error;
    return false;
  }
  XML->FCurrentElement = root;
  XML->FEOF = true;
  return true;
}

bool TJSONUnicode::LoadFromBuffer(const void* Buf, std::size_t Size, TXMLUnicode* XML) {
  if (XML == nullptr) return false;
  XML->Clear();
  TTextReader reader(std::string_view(static_cast<const char*>(Buf), Buf != nullptr ? Size : 0), XML->FForcedEncoding);
  return Load(XML, reader);
}

bool TJSONUnicode::LoadFromStream(std::istream& Stream, TXMLUnicode* XML) {
  if (XML == nullptr) return false;
  XML->Clear();
  Stream.clear();
  Stream.seekg(0);
  if (!Stream) {
    XML->FLastError = "The stream cannot be read";
    return false;
  }
  const std::unique_ptr<TTextReader> reader = XML->CreateReader(Stream);
  return Load(XML, *reader);
}

bool TJSONUnicode::LoadFromFile(const std::string& FileName, bool DenyWrite, TXMLUnicode* XML) {
  if (XML == nullptr) return false;
  XML->Clear();
  std::ifstream file(FileName, std::ios::binary);
  if (!file) {
    XML->FLastError = "The file cannot be opened: " + FileName;
    return false;
  }
  const std::unique_ptr<TTextReader> reader = XML->CreateReader(file);
  return Load(XML, *reader);
}

namespace {
// Maps JSON into Target; false (with LastError) when mapping stopped part-way, keeping what
// was mapped.
bool MapValue(const boost::json::value& JSON, TXMLUnicode& XML, TXMLElement* Target) {
  TTreeBuilder builder(XML, Target);
  try {
    WalkValue(JSON, builder);
    return true;
  } catch (const std::exception& e) {
    builder.FlushAll();
    XML.SetLastError(e.what());
    return false;
  }
}
}  // namespace

bool TJSONUnicode::LoadFromJSON(const boost::json::value* JSON, TXMLUnicode* XML) {
  if (JSON == nullptr || XML == nullptr) return false;
  TXMLElement* const previous = XML->FCurrentElement;
  TXMLElement* root = XML->NewElement(previous, "root");
  const bool ok = MapValue(*JSON, *XML, root);
  XML->FCurrentElement = previous != nullptr ? previous : root;
  if (root == XML->FRootElement) XML->FEOF = true;
  return ok;
}

void TJSONUnicode::AddJSONValue(const boost::json::value& JSON, TXMLUnicode* XML) {
  if (XML == nullptr || XML->FCurrentElement == nullptr) return;
  MapValue(JSON, *XML, XML->FCurrentElement);
}

bool TXMLUnicode::LoadJSONFromBuffer(const void* Buf, std::size_t Size) {
  try {
    return TJSONUnicode::LoadFromBuffer(Buf, Size, this);
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
}

bool TXMLUnicode::LoadJSONFromStream(std::istream& Stream) {
  try {
    return TJSONUnicode::LoadFromStream(Stream, this);
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
}

bool TXMLUnicode::LoadJSONFromFile(const std::string& FileName, bool DenyWrite) {
  try {
    // A missing file leaves the document as it was.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec)) {
      FLastError = "The file does not exist: " + FileName;
      return false;
    }
    return TJSONUnicode::LoadFromFile(FileName, DenyWrite, this);
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
}

}  // namespace quillan::foundation
