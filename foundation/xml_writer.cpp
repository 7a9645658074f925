// The serialiser of TXMLUnicode: declaration, tags, escaping and line breaks, to streams,
// strings and files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/text_writer.h"
#include "foundation/xml_document.h"
#include "foundation/xml_escape.h"

namespace quillan::foundation {

using platform::TTextEncoding;

namespace {

constexpr std::string_view kCRLF = "\r\n";

// The characters the escaping replaces; everything else is written as it is.
constexpr bool NeedsEscape(char c) noexcept { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

// One piece per text: the text itself when nothing in it needs escaping.
void PutEscaped(TTextWriter& Writer, std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size() && !NeedsEscape(Text[i])) ++i;
  if (i == Text.size()) {
    Writer.Put(Text);
    return;
  }
  std::string& piece = Writer.Scratch();
  piece.clear();
  piece.append(Text.substr(0, i));
  AppendXMLEscaped(piece, Text.substr(i));
  Writer.Put(piece);
}

// A CDATA section cannot hold "]]>": such text is split over adjacent sections, which
// read back as the same characters.
void PutCDATA(TTextWriter& Writer, std::string_view Text) {
  Writer.Put("<![CDATA[");
  for (std::size_t at = Text.find("]]>"); at != std::string_view::npos; at = Text.find("]]>")) {
    Writer.Put(Text.substr(0, at + 2));
    Writer.Put("]]><![CDATA[");
    Text.remove_prefix(at + 2);
  }
  Writer.Put(Text);
  Writer.Put("]]>");
}

// "<" and the name as one piece, then one piece per attribute.
void PutStartTag(TTextWriter& Writer, const TXMLElement& Element) {
  std::string& piece = Writer.Scratch();
  piece.clear();
  piece += '<';
  piece.append(Element.Name());
  Writer.Put(piece);
  const TXMLAttributes& attributes = Element.Attributes();
  for (int i = 0; i < attributes.Count(); ++i) {
    const TXMLAttribute* a = attributes.GetValue(i);
    piece.clear();
    piece += ' ';
    piece.append(a->Name());
    piece.append("=\"");
    AppendXMLEscaped(piece, a->Value());
    piece.append("\"");
    Writer.Put(piece);
  }
}

void PutEndTag(TTextWriter& Writer, const std::string& Name) {
  std::string& piece = Writer.Scratch();
  piece.clear();
  piece.append("</", 2);
  piece.append(Name);
  piece.append(">");
  Writer.Put(piece);
}

// Writes an element's tree with an explicit stack: a document built by code may nest as
// deep as its builder likes.
void PutTree(TTextWriter& Writer, TXMLElement* Root, bool IncludeCRLF) {
  struct TFrame {
    TXMLElement* Element;
    int Next;
    bool LineBreaks;
  };
  std::vector<TFrame> stack;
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
    Writer.Put(">");
    stack.push_back({e, 0, IncludeCRLF && e->Text().Value().empty()});
  };
  open(Root);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.LineBreaks) Writer.Put(kCRLF);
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
  std::size_t run = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (!NeedsEscape(c)) continue;
    Out.append(Text.substr(run, i - run));
    switch (c) {
      case '&': Out.append("&amp;"); break;
      case '<': Out.append("&lt;"); break;
      case '>': Out.append("&gt;"); break;
      case '"': Out.append("&quot;"); break;
      default: Out.append("&apos;"); break;
    }
    run = i + 1;
  }
  Out.append(Text.substr(run));
}

void TXMLElement::WriteText(TTextWriter& Writer) {
  if (!FText.Value().empty()) PutEscaped(Writer, FText.Value());
}

void TXMLElement::WriteTextAndEndTag(TTextWriter& Writer) {
  if (FText.Value().empty()) {
    Writer.Put("/>");
    return;
  }
  Writer.Put(">");
  PutEscaped(Writer, FText.Value());
  PutEndTag(Writer, FName);
}

void TCDATAElement::WriteText(TTextWriter& Writer) { PutCDATA(Writer, Text().Value()); }
void TCDATAElement::WriteTextAndEndTag(TTextWriter& Writer) { PutCDATA(Writer, Text().Value()); }

void TXMLUnicode::WriteRaw(TTextWriter& Writer, std::string_view Text) { Writer.Write(Text); }

bool TXMLUnicode::WriteDocument(TTextWriter& Writer, bool IncludeCRLF) {
  try {
    if (FWriteDocType) {
      Writer.Put("<?");
      Writer.Put(FDocType.dtType);
      Writer.Put(" version=\"");
      Writer.Put(FDocType.dtVersion);
      Writer.Put("\" encoding=\"");
      Writer.Put(FDocType.dtEncoding);
      Writer.Put("\"?>");
      Writer.Put(kCRLF);
    }
    if (FRootElement != nullptr) PutTree(Writer, FRootElement, IncludeCRLF);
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
