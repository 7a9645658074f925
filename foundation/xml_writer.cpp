// The serialiser of TXMLUnicode: declaration, tags, escaping and line breaks, to streams,
// strings and files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/short_copy.h"
#include "foundation/text_writer.h"
#include "foundation/xml_document.h"
#include "foundation/xml_escape.h"

namespace quillan::foundation {

using platform::TTextEncoding;
using xml_detail::CopyShort;

namespace {

constexpr std::string_view kCRLF = "\r\n";

// The output is gathered in the writer's scratch string and handed to the document's
// WriteRaw a block at a time: one call per tag piece cost more than composing the pieces.
constexpr std::size_t kOutputBlock = 4096;

std::string& Out(TTextWriter& Writer) noexcept { return Writer.Scratch(); }

void HandOn(TTextWriter& Writer) {
  std::string& out = Writer.Scratch();
  if (out.empty()) return;
  Writer.Put(out);
  out.clear();
}

// The escape of each character that has one (index into kEscapes), else 0.
constexpr std::string_view kEscapes[] = {{}, "&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
constexpr auto kEscapeOf = [] {
  std::array<std::uint8_t, 256> table{};
  table['&'] = 1;
  table['<'] = 2;
  table['>'] = 3;
  table['"'] = 4;
  table['\''] = 5;
  return table;
}();

using xml_detail::FindXMLEscape;

// Walks Text as runs of characters to keep (Run(from, to)) and the escapes of the others
// (Escape(text)), in order.
template <typename TRun, typename TEscape>
inline void ScanEscapes(std::string_view Text, TRun&& Run, TEscape&& Escape) {
  const char* p = Text.data();
  const char* const end = p + Text.size();
  const char* run = p;
  for (;;) {
    p = FindXMLEscape(p, end);
    if (p == end) break;
    Run(run, p);
    Escape(kEscapes[kEscapeOf[static_cast<unsigned char>(*p)]]);
    run = ++p;
  }
  Run(run, end);
}

// Text escaped at w, which has room for six bytes per character; the end of what was written.
inline char* PutEscapedAt(char* w, std::string_view Text) noexcept {
  ScanEscapes(
      Text, [&w](const char* from, const char* to) { w = CopyShort(w, from, static_cast<std::size_t>(to - from)); },
      [&w](std::string_view escape) { w = CopyShort(w, escape.data(), escape.size()); });
  return w;
}

// Room for Bound more bytes at the end of Out, written through the pointer returned and
// settled by Settle with the end of what was written. Pieces whose room would exceed
// kLongestRoom are appended instead.
constexpr std::size_t kLongestRoom = 4096;
inline char* Extend(std::string& Out, std::size_t Bound) {
  const std::size_t at = Out.size();
  Out.resize(at + Bound);
  return Out.data() + at;
}
inline void Settle(std::string& Out, const char* End) { Out.resize(static_cast<std::size_t>(End - Out.data())); }

// A CDATA section cannot hold "]]>": such text is split over adjacent sections, which
// read back as the same characters.
void PutCDATA(TTextWriter& Writer, std::string_view Text) {
  std::string& out = Out(Writer);
  out.append("<![CDATA[");
  for (std::size_t at = Text.find("]]>"); at != std::string_view::npos; at = Text.find("]]>")) {
    out.append(Text.substr(0, at + 2));
    out.append("]]><![CDATA[");
    Text.remove_prefix(at + 2);
  }
  out.append(Text);
  out.append("]]>");
}

// "<", the name and the attributes, written through one pointer into room for the longest
// form (every value character escaped).
void PutStartTag(TTextWriter& Writer, const TXMLElement& Element) {
  std::string& out = Out(Writer);
  const TXMLAttributes& attributes = Element.Attributes();
  const int count = attributes.Count();
  std::size_t bound = 1 + Element.Name().size();
  for (int i = 0; i < count; ++i) {
    const TXMLAttribute* a = attributes.GetValue(i);
    bound += 4 + a->Name().size() + 6 * a->View().size();
  }
  if (bound > kLongestRoom) {
    // Long values: escaped by appending, not through room six times their length.
    out += '<';
    out.append(Element.Name());
    for (int i = 0; i < count; ++i) {
      const TXMLAttribute* a = attributes.GetValue(i);
      out += ' ';
      out.append(a->Name());
      out.append("=\"");
      AppendXMLEscaped(out, a->View());
      out += '"';
    }
    return;
  }
  char* w = Extend(out, bound);
  *w++ = '<';
  w = CopyShort(w, Element.Name().data(), Element.Name().size());
  for (int i = 0; i < count; ++i) {
    const TXMLAttribute* a = attributes.GetValue(i);
    *w++ = ' ';
    w = CopyShort(w, a->Name().data(), a->Name().size());
    *w++ = '=';
    *w++ = '"';
    w = PutEscapedAt(w, a->View());
    *w++ = '"';
  }
  Settle(out, w);
}

void PutEndTag(TTextWriter& Writer, const std::string& Name) {
  std::string& out = Out(Writer);
  out.append("</", 2);
  out.append(Name);
  out += '>';
}

// Writes an element's tree with an explicit stack: a document built by code may nest as
// deep as its builder likes.
void PutTree(TTextWriter& Writer, TXMLElement* Root, bool IncludeCRLF) {
  struct TFrame {
    TXMLElement* Element;
    int Next;
    bool LineBreaks;
  };
  // Each thread lends its last stack to the next save (a save from inside WriteRaw finds
  // none to borrow and makes its own), so small documents cost no allocation for it.
  thread_local std::vector<TFrame> spare;
  std::vector<TFrame> stack;
  stack.swap(spare);
  stack.clear();
  struct TGiveBack {
    std::vector<TFrame>& Stack;
    ~TGiveBack() {
      // The stack of a very deep document is not kept.
      if (spare.capacity() < Stack.capacity() && Stack.capacity() <= 4096) spare.swap(Stack);
    }
  } giveBack{stack};
  std::string& out = Out(Writer);
  auto open = [&](TXMLElement* e) {
    if (e->IsCDATA()) {
      e->WriteTextAndEndTag(Writer);
      return;
    }
    PutStartTag(Writer, *e);
    if (e->Count() == 0) {
      e->WriteTextAndEndTag(Writer);
      return;
    }
    out += '>';
    stack.push_back({e, 0, IncludeCRLF && e->Text().View().empty()});
  };
  open(Root);
  while (!stack.empty()) {
    if (out.size() >= kOutputBlock) HandOn(Writer);
    TFrame& top = stack.back();
    if (top.LineBreaks) out.append(kCRLF);
    if (top.Next < top.Element->Count()) {
      open(top.Element->GetElement(top.Next++));  // may grow the stack: top is not used after
      continue;
    }
    TXMLElement* e = top.Element;
    stack.pop_back();
    e->WriteText(Writer);
    PutEndTag(Writer, e->Name());
  }
}

TTextEncoding OutputEncoding(TTextEncoding Forced) {
  return Forced == TTextEncoding::teNone ? TTextEncoding::teUTF8 : Forced;
}

std::string ErrnoText(int Error) { return std::strerror(Error); }

// Closes a descriptor on every way out.
class TFd {
 public:
  explicit TFd(int Fd) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const noexcept { return FFd; }
  int Release() noexcept {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

void WriteAll(int Fd, std::string_view Bytes, const std::string& FileName) {
  while (!Bytes.empty()) {
    const ssize_t n = ::write(Fd, Bytes.data(), Bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Cannot write file " + FileName + ": " + ErrnoText(errno));
    }
    Bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The folder of a path, for the fsync that makes a rename durable.
std::string FolderOf(const std::string& FileName) {
  const std::size_t slash = FileName.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return FileName.substr(0, slash);
}

}  // namespace

void AppendXMLEscaped(std::string& Out, std::string_view Text) {
  ScanEscapes(
      Text, [&Out](const char* from, const char* to) { Out.append(from, to); },
      [&Out](std::string_view escape) { Out.append(escape); });
}

void TXMLElement::WriteText(TTextWriter& Writer) {
  const std::string_view text = FText.View();
  if (!text.empty()) AppendXMLEscaped(Out(Writer), text);
}

void TXMLElement::WriteTextAndEndTag(TTextWriter& Writer) {
  std::string& out = Out(Writer);
  const std::string_view text = FText.View();
  if (text.empty()) {
    out.append("/>");
    return;
  }
  const std::string& name = Name();
  const std::size_t bound = 4 + 6 * text.size() + name.size();
  if (bound > kLongestRoom) {
    out += '>';
    AppendXMLEscaped(out, text);
    PutEndTag(Writer, name);
    return;
  }
  char* w = Extend(out, bound);
  *w++ = '>';
  w = PutEscapedAt(w, text);
  *w++ = '<';
  *w++ = '/';
  w = CopyShort(w, name.data(), name.size());
  *w++ = '>';
  Settle(out, w);
}

void TCDATAElement::WriteText(TTextWriter& Writer) { PutCDATA(Writer, Text().View()); }
void TCDATAElement::WriteTextAndEndTag(TTextWriter& Writer) { PutCDATA(Writer, Text().View()); }

void TXMLUnicode::WriteRaw(TTextWriter& Writer, std::string_view Text) { Writer.Write(Text); }

bool TXMLUnicode::WriteDocument(TTextWriter& Writer, bool IncludeCRLF) {
  // Each thread lends its last output buffer to the next save, as PutTree its stack.
  thread_local std::string spare;
  std::string& out = Out(Writer);
  out.clear();
  if (out.capacity() < kOutputBlock * 2) {
    out.swap(spare);
    out.clear();
    out.reserve(kOutputBlock * 2);
  }
  struct TGiveBack {
    std::string& Buffer;
    ~TGiveBack() {
      // A buffer grown by one huge text is not kept.
      if (spare.capacity() < Buffer.capacity() && Buffer.capacity() <= kOutputBlock * 16) spare.swap(Buffer);
    }
  } giveBack{out};
  try {
    if (FWriteDocType) {
      out.append("<?");
      out.append(FDocType.dtType);
      out.append(" version=\"");
      out.append(FDocType.dtVersion);
      out.append("\" encoding=\"");
      out.append(FDocType.dtEncoding);
      out.append("\"?>");
      out.append(kCRLF);
    }
    if (FRootElement != nullptr) PutTree(Writer, FRootElement, IncludeCRLF);
    HandOn(Writer);
    Writer.Flush();
    return true;
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "The document could not be written";
  }
  return false;
}

bool TXMLUnicode::SaveToStream(std::ostream& Stream, bool IncludeCRLF) {
  try {
    TTextWriter writer(Stream, OutputEncoding(FForcedEncoding), this);
    // The mark belongs at the start of a text only, never after existing data.
    if (FWriteByteMarker && Stream.tellp() == std::streampos(0)) writer.WriteByteOrderMark();
    return WriteDocument(writer, IncludeCRLF);
  } catch (const std::exception& e) {
    FLastError = e.what();
  }
  return false;
}

bool TXMLUnicode::SaveToString(std::string& Value, bool IncludeCRLF) {
  Value.clear();
  try {
    TTextWriter writer(Value, OutputEncoding(FForcedEncoding), this);
    if (FWriteByteMarker) writer.WriteByteOrderMark();
    return WriteDocument(writer, IncludeCRLF);
  } catch (const std::exception& e) {
    FLastError = e.what();
  }
  return false;
}

bool TXMLUnicode::SaveToWideString(std::u16string& Value, bool IncludeCRLF) {
  Value.clear();
  std::string bytes;
  const bool ok = SaveToString(bytes, IncludeCRLF);
  Value.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < Value.size(); ++i) {
    Value[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return ok;
}

bool TXMLUnicode::SaveToFile(const std::string& FileName) {
  // Written beside the target and renamed over it once on disk, so a crash leaves either
  // the old file or the new one, never a truncated one.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  try {
    if (FileName.empty()) throw std::runtime_error("Cannot create file: no file name");
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = FileName + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      const int error = errno;
      temp.clear();
      throw std::runtime_error("Cannot create file " + FileName + ": " + ErrnoText(error));
    }
    TFd file(fd);
    // Keep the permissions of the file being replaced.
    struct stat st {};
    if (::stat(FileName.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);

    std::string text;
    {
      TTextWriter writer(text, TTextEncoding::teUTF8, this);
      if (FWriteByteMarker) writer.WriteByteOrderMark();
      if (!WriteDocument(writer, true)) throw std::runtime_error(FLastError);
    }
    WriteAll(fd, text, FileName);
    if (::fsync(fd) != 0) throw std::runtime_error("Cannot write file " + FileName + ": " + ErrnoText(errno));
    if (::close(file.Release()) != 0) {
      throw std::runtime_error("Cannot write file " + FileName + ": " + ErrnoText(errno));
    }
    if (::rename(temp.c_str(), FileName.c_str()) != 0) {
      throw std::runtime_error("Cannot replace file " + FileName + ": " + ErrnoText(errno));
    }
    temp.clear();
    const int dir = ::open(FolderOf(FileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
    return true;
  } catch (const std::exception& e) {
    FLastError = e.what();
  }
  if (!temp.empty()) ::unlink(temp.c_str());
  return false;
}

}  // namespace quillan::foundation
