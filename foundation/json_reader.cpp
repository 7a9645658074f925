// JSON text to document. The text is parsed by an incremental (event) parser whose events
// build the elements directly: no intermediate JSON tree, no recursion in our code, and the
// parser's own nesting is bounded by kJSONMaxDepth.

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value.hpp>
#include <charconv>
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
#include "foundation/text_reader.h"

namespace quillan::foundation {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Builds elements from a stream of JSON events. Every value lands in one element: the
// element the loader opened for the whole text, a new child for an array item or an
// object member, or (scalars in objects) an attribute.
class TTreeBuilder {
 public:
  TTreeBuilder(TXMLUnicode& Doc, TXMLElement* Target) : FDoc(Doc), FTarget(Target) {}

  void BeginObject() {
    // Only an object that is the value of a member makes its holder sort its attributes.
    const bool member = !FFrames.empty() && !FFrames.back().IsArray;
    FFrames.push_back({Place(), false, member, 0, std::string()});
  }
  void BeginArray() {
    if (!FFrames.empty() && !FFrames.back().IsArray) {
      // An array member: its items become children of the object's element, named after
      // the member.
      FFrames.push_back({FFrames.back().Element, true, false, 0, FKey});
      return;
    }
    FFrames.push_back({Place(), true, false, 0, std::string("array")});
  }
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
  void Key(std::string_view Name) {
    FKey.clear();
    std::size_t from = 0;
    for (std::size_t sp = Name.find(' '); sp != std::string_view::npos; sp = Name.find(' ', from)) {
      FKey.append(Name.substr(from, sp - from));
      FKey.append(kNoBreakSpace);
      from = sp + 1;
    }
    FKey.append(Name.substr(from));
  }
  void Scalar(std::string_view Text) {
    if (!FFrames.empty() && !FFrames.back().IsArray) {
      // A member holding a scalar is an attribute of the object's element.
      if (TXMLElement* e = FFrames.back().Element) e->Attributes().Add(FKey, Text);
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
  struct TFrame {
    TXMLElement* Element;
    bool IsArray;
    bool IsObjectMember;  // an object that is the value of a member of an object
    int SortedCount;      // attributes that stood when the last object member ended
    std::string ItemName;  // arrays: the name of each item's element
    bool HadObjectMember = false;
  };

  // The element a new value fills: the target for the whole text, else a new child.
  TXMLElement* Place() {
    if (FFrames.empty()) {
      TXMLElement* e = FTarget;
      FTarget = nullptr;  // one value per text
      return e;
    }
    TFrame& top = FFrames.back();
    return FDoc.NewElement(top.Element, top.IsArray ? std::string_view(top.ItemName) : std::string_view(FKey));
  }

  TXMLUnicode& FDoc;
  TXMLElement* FTarget;
  std::vector<TFrame> FFrames;
  std::string FKey;
};

// The parser's events, forwarded to the builder. Strings, keys and numbers may arrive in
// parts; the parts are joined in FBuffer.
class THandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  explicit THandler(TTreeBuilder* Builder) : FBuilder(Builder) {}

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code&) {
    FBuilder->BeginArray();
    return true;
  }
  bool on_array_end(std::size_t, boost::json::error_code&) {
    FBuilder->EndContainer();
    return true;
  }
  bool on_object_begin(boost::json::error_code&) {
    FBuilder->BeginObject();
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code&) {
    FBuilder->EndContainer();
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return Part(s); }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    FBuilder->Scalar(Whole(s));
    FBuffer.clear();
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return Part(s); }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    FBuilder->Key(Whole(s));
    FBuffer.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) { return Part(s); }
  bool on_int64(std::int64_t, boost::json::string_view s, boost::json::error_code&) { return Number(s); }
  bool on_uint64(std::uint64_t, boost::json::string_view s, boost::json::error_code&) { return Number(s); }
  bool on_double(double, boost::json::string_view s, boost::json::error_code&) { return Number(s); }
  bool on_bool(bool b, boost::json::error_code&) {
    FBuilder->Scalar(b ? "true" : "false");
    return true;
  }
  bool on_null(boost::json::error_code&) {
    FBuilder->Scalar("null");
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  bool Part(boost::json::string_view s) {
    FBuffer.append(s.data(), s.size());
    return true;
  }
  std::string_view Whole(boost::json::string_view s) {
    if (FBuffer.empty()) return {s.data(), s.size()};
    FBuffer.append(s.data(), s.size());
    return FBuffer;
  }
  bool Number(boost::json::string_view s) {
    FBuilder->Scalar(Whole(s));
    FBuffer.clear();
    return true;
  }

  TTreeBuilder* FBuilder;
  std::string FBuffer;
};

bool IsJSONWhitespace(std::string_view text) noexcept {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Parses the reader's text into Target (the value's element) piece by piece, building as
// it goes. A leading U+FEFF is skipped also where the encoding was forced.
bool ParseInto(TXMLUnicode& doc, TXMLElement* target, TTextReader& reader, std::string& error) {
  boost::json::parse_options options;
  options.max_depth = kJSONMaxDepth;
  // The text reader has already replaced every invalid UTF-8 sequence, so the parser need
  // not check each string again.
  options.allow_invalid_utf8 = true;
  TTreeBuilder builder(doc, target);
  boost::json::basic_parser<THandler> parser(options, &builder);
  boost::json::error_code ec;
  std::size_t offset = 0;  // UTF-8 bytes consumed
  bool first = true;
  std::string_view piece;
  const auto fail = [&] {
    error = "Invalid JSON at byte " + std::to_string(offset) + ": " + ec.message();
    return false;
  };
  while (reader.Read(piece)) {
    if (first && piece.substr(0, 3) == "\xEF\xBB\xBF") piece.remove_prefix(3);
    first = false;
    if (!parser.done()) {
      const std::size_t used = parser.write_some(true, piece.data(), piece.size(), ec);
      offset += used;
      if (ec) return fail();
      piece.remove_prefix(used);
    }
    if (!IsJSONWhitespace(piece)) {
      ec = boost::json::error::extra_data;
      return fail();
    }
    offset += piece.size();
  }
  if (!parser.done()) {
    parser.write_some(false, "", 0, ec);
    if (ec) return fail();
  }
  return true;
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
