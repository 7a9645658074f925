// Document to JSON text in the fixed layout peers read (TAB indents, CR LF line ends). The
// output is always valid JSON: names and texts are escaped fully, invalid UTF-8 becomes
// U+FFFD, a number element that holds no number is written as null or as a string, and
// the walk keeps its own stack so a deep document cannot exhaust the thread's.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_bridge.h"
#include "foundation/text_writer.h"
#include "foundation/xml_document.h"

namespace quillan::foundation {

namespace {

// Length of the valid UTF-8 sequence at text[i] (a non-ASCII lead byte), 0 when invalid.
// Checked while escaping, in the same pass: a separate validation pass (ValidUtf8Length)
// costs the writer about a third of its speed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    if (c >= 0x80) {
      const std::size_t len = Utf8SequenceLength(text, i);
      if (len != 0) {
        out.append(text.substr(i, len));
        i += len;
      } else {
        out.append("\xEF\xBF\xBD");
        ++i;
      }
    } else {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\r': out.append("\\r"); break;
        case '\n': out.append("\\n"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          break;
      }
      ++i;
    }
    run = i;
  }
  out.append(text.substr(run));
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  AppendEscaped(out, text);
  out.push_back('"');
}

// The number grammar of RFC 8259.
bool IsJSONNumber(std::string_view t) noexcept {
  std::size_t i = 0;
  const auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit(i)) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == t.size();
}

class TJSONWriter {
 public:
  // Without Sink, the whole text collects in Out; with one, Out is handed to the sink
  // (through the document's WriteRaw) whenever it grows past a block.
  explicit TJSONWriter(std::string& Out, TXMLUnicode* Document = nullptr, TTextWriter* Sink = nullptr)
      : FOut(Out), FDocument(Document), FSink(Sink) {}

  void WriteDocument(const TXMLElement* root) {
    FOut.append("{\r\n");
    FDepth = 1;
    if (root != nullptr) {
      Indent();
      AppendQuoted(FOut, root->Name());
      FOut.push_back(':');
      WriteValue(root);
      Run();
    }
    FDepth = 0;
    FOut.append("}\r\n");
    Drain(0);
  }

 private:
  enum class TKind { Array, Object, List };
  struct TFrame {
    const TXMLElement* Element;
    TKind Kind;
    int Next;
    bool HasAttributes;
  };

  static constexpr std::size_t kBlock = 64 * 1024;

  void Drain(std::size_t keep) {
    if (FSink == nullptr || FOut.size() <= keep) return;
    FDocument->WriteRaw(*FSink, FOut);
    FOut.clear();
  }

  void Indent() { FOut.append(static_cast<std::size_t>(FDepth), '\t'); }
  void Separator() { FOut.append(",\r\n"); }

  // A scalar is written at once; an element with children or attributes opens a frame.
  void WriteValue(const TXMLElement* e) {
    if (e->Count() == 0 && e->AttributeCount() == 0) {
      WriteScalar(e);
      return;
    }
    if (e->ElementType() == etArray) {
      FOut.append("[\r\n");
      ++FDepth;
      FStack.push_back({e, TKind::Array, 0, false});
      return;
    }
    FOut.append(" {\r\n");
    ++FDepth;
    const TXMLAttributes& attributes = e->Attributes();
    const int count = attributes.Count();
    // Attributes are separate objects: ask for all of them at once rather than one by one.
    for (int i = 0; i < count; ++i) __builtin_prefetch(attributes.GetValue(i));
    for (int i = 0; i < count; ++i) {
      const TXMLAttribute* a = attributes.GetValue(i);
      if (i > 0) Separator();
      Indent();
      AppendQuoted(FOut, a->Name());
      FOut.append(": ");
      AppendQuoted(FOut, a->View());
    }
    const bool hasAttributes = attributes.Count() > 0;
    if (IsRepeatedNameList(e)) {
      if (hasAttributes) Separator();
      Indent();
      AppendQuoted(FOut, e->GetElement(0)->Name());
      FOut.append(": [\r\n");
      ++FDepth;
      FStack.push_back({e, TKind::List, 0, hasAttributes});
    } else {
      FStack.push_back({e, TKind::Object, 0, hasAttributes});
    }
  }

  void WriteScalar(const TXMLElement* e) {
    const std::string_view text = e->Text().View();
    switch (e->ElementType()) {
      case etNumber: {
        // A bare number only where the text is one; JSON has no empty or hexadecimal form.
        const std::string_view t = TrimBlanks(text);
        if (t.empty()) {
          FOut.append("null");
        } else if (IsJSONNumber(t)) {
          FOut.append(t);
        } else {
          AppendQuoted(FOut, text);
        }
        break;
      }
      case etBoolean:
        FOut.append(text == "1" ? "true" : "false");
        break;
      default:
        AppendQuoted(FOut, text);
        break;
    }
  }

  // At least two children, and at least two of them named like the first.
  static bool IsRepeatedNameList(const TXMLElement* e) {
    if (e->Count() < 2) return false;
    const std::string& first = e->GetElement(0)->Name();
    for (int i = 1; i < e->Count(); ++i) {
      if (e->GetElement(i)->Name() == first) return true;
    }
    return false;
  }

  void Run() {
    while (!FStack.empty()) {
      Drain(kBlock);
      TFrame& top = FStack.back();
      const TXMLElement* e = top.Element;
      if (top.Next < e->Count()) {
        const TXMLElement* child = e->GetElement(top.Next);
        const bool first = top.Next == 0;
        ++top.Next;  // before WriteValue: it may grow the stack
        if (top.Kind == TKind::Object) {
          if (!first || top.HasAttributes) Separator();
          Indent();
          AppendQuoted(FOut, child->Name());
          FOut.push_back(':');
        } else {
          if (!first) Separator();
          Indent();
        }
        WriteValue(child);
        continue;
      }
      const TKind kind = top.Kind;
      FStack.pop_back();
      if (kind == TKind::Array) {
        --FDepth;
        FOut.push_back(']');
        continue;
      }
      if (kind == TKind::List) {
        --FDepth;
        FOut.push_back(']');
      }
      FOut.append("\r\n");
      --FDepth;
      Indent();
      FOut.push_back('}');
    }
  }

  std::string& FOut;
  TXMLUnicode* FDocument;
  TTextWriter* FSink;
  int FDepth = 0;
  std::vector<TFrame> FStack;
};

}  // namespace

void TXMLUnicode::SaveJSONToText(std::string& Text) const {
  Text.clear();
  TJSONWriter writer(Text);
  writer.WriteDocument(FRootElement);
}

bool TXMLUnicode::SaveJSONToStreamWriter(TTextWriter& Writer) {
  std::string buffer;
  TJSONWriter writer(buffer, this, &Writer);
  writer.WriteDocument(FRootElement);
  return true;
}

bool TXMLUnicode::SaveJSONToStream(std::ostream& Stream) {
  TTextWriter writer(Stream, FForcedEncoding, this);
  // The mark belongs at the start of a text only, never after existing data.
  if (FWriteByteMarker && Stream.tellp() == std::streampos(0)) writer.WriteByteOrderMark();
  SaveJSONToStreamWriter(writer);
  writer.Flush();
  return true;
}

bool TXMLUnicode::SaveJSONToString(std::string& Value) {
  Value.clear();
  TTextWriter writer(Value, FForcedEncoding, this);
  if (FWriteByteMarker) writer.WriteByteOrderMark();
  SaveJSONToStreamWriter(writer);
  writer.Flush();
  return true;
}

}  // namespace quillan::foundation
