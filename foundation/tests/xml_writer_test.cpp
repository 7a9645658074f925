// Serialising documents: exact layout and escaping, encodings and marks, files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/xml_document.h"
#include "foundation/xml_escape.h"

using namespace quillan::foundation;
using quillan::platform::TTextEncoding;
namespace fs = std::filesystem;

namespace {

// Builds documents through TXMLUnicode and compares what is saved, byte for byte, with the
// expected output. CreateElement opens an element and makes it the current one, WriteElement adds
// a finished child to it, and CloseElement steps back to the parent. The setters for declaration,
// encoding and byte order mark then decide how the same tree is written to a string, wide string,
// stream or file. Save reports a failure with the document's LastError but lets the test go on,
// while the file tests work in a TempDir and also check what is left in the folder.
std::string Save(TXMLUnicode& doc, bool crlf) {
  std::string out;
  EXPECT_TRUE(doc.SaveToString(out, crlf)) << doc.LastError();
  return out;
}

// Binary mode keeps CRLF pairs and marks as they are on disk. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "xmlwriterXXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs the string's own
    // writable buffer.
    FPath = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(FPath); }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

struct LayoutCase {
  const char* Name;
  // Runs on an empty document whose declaration line is switched off.
  std::function<void(TXMLUnicode&)> Build;
  const char* WithCRLF;
  const char* WithoutCRLF;
};

}  // namespace

TEST(XmlWriter, LayoutAndEscaping) {
  const LayoutCase cases[] = {
      {"text switches line breaks off",
       [](TXMLUnicode& d) {
         // The element's text comes out after its children, although it was given first.
         d.CreateElement("a", "x");
         d.WriteElement("b", "");
       },
       "<a><b/>x</a>", "<a><b/>x</a>"},
      {"children of an element without text",
       [](TXMLUnicode& d) {
         d.CreateElement("a");
         d.WriteElement("b", "");
         d.WriteElement("c", "");
       },
       "<a>\r\n<b/>\r\n<c/>\r\n</a>", "<a><b/><c/></a>"},
      {"nested levels each break",
       [](TXMLUnicode& d) {
         d.CreateElement("a");
         d.CreateElement("b");
         d.WriteElement("c", "1");
         // Returns to "a", so that "d" becomes a sibling of "b" and not its child.
         d.CloseElement();
         d.WriteElement("d", "2");
       },
       "<a>\r\n<b>\r\n<c>1</c>\r\n</b>\r\n<d>2</d>\r\n</a>", "<a><b><c>1</c></b><d>2</d></a>"},
      {"empty element with attributes in order",
       [](TXMLUnicode& d) {
         d.CreateElement("a");
         d.AddAttrib("y", "2");
         d.AddAttrib("x", "1");
         // A repeated name is neither merged nor refused: both attributes are written, in the
         // order they were added.
         d.AddAttrib("x", "dup");
       },
       "<a y=\"2\" x=\"1\" x=\"dup\"/>", "<a y=\"2\" x=\"1\" x=\"dup\"/>"},
      {"the five escaped characters in text and attributes",
       [](TXMLUnicode& d) {
         d.CreateElement("a", "&<>\"'");
         d.AddAttrib("v", "1 & 2 <\"'>");
       },
       "<a v=\"1 &amp; 2 &lt;&quot;&apos;&gt;\">&amp;&lt;&gt;&quot;&apos;</a>",
       "<a v=\"1 &amp; 2 &lt;&quot;&apos;&gt;\">&amp;&lt;&gt;&quot;&apos;</a>"},
      {"other characters as they are",
       [](TXMLUnicode& d) { d.CreateElement("a", "caf\xC3\xA9 \xF0\x9F\x8E\xA5 \t;&#"); },
       "<a>caf\xC3\xA9 \xF0\x9F\x8E\xA5 \t;&amp;#</a>", "<a>caf\xC3\xA9 \xF0\x9F\x8E\xA5 \t;&amp;#</a>"},
      {"CDATA unescaped, text after the children",
       [](TXMLUnicode& d) {
         d.CreateElement("a", "t");
         d.WriteCDATAElement("a<b & c");
         d.WriteCDATAElement("");
       },
       "<a><![CDATA[a<b & c]]><![CDATA[]]>t</a>", "<a><![CDATA[a<b & c]]><![CDATA[]]>t</a>"},
      {"a CDATA terminator inside the text is split over two sections",
       [](TXMLUnicode& d) {
         d.CreateElement("a");
         // Each "]]>" is cut after its brackets: the first section ends with "x]]" and the next
         // begins with ">y". No section then contains the terminator within its text.
         d.WriteCDATAElement("x]]>y]]>");
       },
       "<a>\r\n<![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]>\r\n</a>",
       "<a><![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]></a>"},
      {"no root writes nothing", [](TXMLUnicode&) {}, "", ""},
  };
  for (const LayoutCase& c : cases) {
    TXMLUnicode doc;
    doc.SetWriteDocType(false);
    c.Build(doc);
    // The same document is saved twice, so saving must leave the tree unchanged.
    EXPECT_EQ(Save(doc, true), c.WithCRLF) << c.Name;
    EXPECT_EQ(Save(doc, false), c.WithoutCRLF) << c.Name;
  }
}

// Escaping looks at text in blocks of sixteen and shorter rests in overlapping halves, and
// tags copy short names and values in overlapping pieces: an escaped character at any place
// in a text of any length must be found, and every character copied.
TEST(XmlWriter, EscapingFindsEveryCharacterAtEveryPlace) {
  // Escapes one character at a time, as a plain model to hold the block-wise code against.
  const auto reference = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
      }
    }
    return out;
  };
  // Length 40 is two blocks of sixteen and a rest of eight, so full blocks, short texts and rests
  // are all covered.
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string plain;
    // Alternates letters with a byte above 7F, which a signed comparison of bytes could mistake
    // for a small value. None of these needs escaping.
    for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : '\xC3');
    // The text already there shows that escaping appends and does not overwrite.
    std::string out = "kept";
    AppendXMLEscaped(out, plain);
    ASSERT_EQ(out, "kept" + plain) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char c : {'&', '<', '>', '"', '\''}) {
        std::string text = plain;
        text[at] = c;
        // Puts a second hit at the end, so the search has to go on after the first. With length 10
        // this applies to places 0 to 6.
        if (at + 3 < length) text[length - 1] = '&';
        out.clear();
        AppendXMLEscaped(out, text);
        ASSERT_EQ(out, reference(text)) << "length " << length << " at " << at;
        // Tags are written through room for their longest form: the same characters.
        TXMLUnicode doc;
        doc.SetWriteDocType(false);
        // The name grows with the text, from 1 to 41 characters, so copying of names is tried at
        // each length too.
        const std::string name = "n" + std::string(length, 'm');
        doc.CreateElement(name, text);
        doc.AddAttrib(name, text);
        std::string saved;
        ASSERT_TRUE(doc.SaveToString(saved, false));
        ASSERT_EQ(saved, "<" + name + " " + name + "=\"" + reference(text) + "\">" + reference(text) + "</" + name + ">")
            << "length " << length << " at " << at;
      }
    }
  }
}

TEST(XmlWriter, DeclarationLineAlwaysEndsWithCRLF) {
  TXMLUnicode doc;
  doc.CreateElement("r");
  EXPECT_EQ(Save(doc, false), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r/>");
  // This changes the declared name alone: the bytes that follow are still plain UTF-8.
  doc.DocType()->dtEncoding = "UTF-16";
  doc.DocType()->dtVersion = "1.1";
  EXPECT_EQ(Save(doc, true), "<?xml version=\"1.1\" encoding=\"UTF-16\"?>\r\n<r/>");
  doc.SetWriteDocType(false);
  EXPECT_EQ(Save(doc, true), "<r/>");
}

TEST(XmlWriter, EncodingsAndByteOrderMarks) {
  TXMLUnicode doc;
  doc.SetWriteDocType(false);
  doc.CreateElement("r", "\xC3\xA9\xF0\x9F\x8E\xA5");  // e-acute, a character beyond U+FFFF
  struct Case {
    TTextEncoding Encoding;
    bool Mark;
    // Texts with zero bytes need an explicit length, or they would end at the first zero. The
    // document is ten UTF-16 units, hence 20 bytes, or 22 with the mark.
    std::string Bytes;
  };
  const Case cases[] = {
      {TTextEncoding::teNone, false, "<r>\xC3\xA9\xF0\x9F\x8E\xA5</r>"},
      {TTextEncoding::teNone, true, "\xEF\xBB\xBF<r>\xC3\xA9\xF0\x9F\x8E\xA5</r>"},
      {TTextEncoding::teUTF8, true, "\xEF\xBB\xBF<r>\xC3\xA9\xF0\x9F\x8E\xA5</r>"},
      {TTextEncoding::teUTF16LE, true,
       std::string("\xFF\xFE<\0r\0>\0\xE9\0\x3C\xD8\xA5\xDF<\0/\0r\0>\0", 22)},
      {TTextEncoding::teUTF16BE, false, std::string("\0<\0r\0>\0\xE9\xD8\x3C\xDF\xA5\0<\0/\0r\0>", 20)},
      {TTextEncoding::teANSI, true, "<r>\xE9?</r>"},
  };
  for (const Case& c : cases) {
    // Without a forced encoding the output is UTF-8. ANSI gets no mark even when one is asked for,
    // and the character it cannot hold becomes a question mark.
    doc.SetForcedEncoding(c.Encoding);
    doc.SetWriteByteMarker(c.Mark);
    EXPECT_EQ(Save(doc, false), c.Bytes) << static_cast<int>(c.Encoding);
  }

  // The wide string holds the text itself when the output is UTF-16LE.
  doc.SetForcedEncoding(TTextEncoding::teUTF16LE);
  doc.SetWriteByteMarker(false);
  std::u16string wide;
  ASSERT_TRUE(doc.SaveToWideString(wide, false));
  EXPECT_EQ(wide, u"<r>\u00E9\U0001F3A5</r>");

  // A mark is written at the start of a stream only.
  doc.SetForcedEncoding(TTextEncoding::teNone);
  doc.SetWriteByteMarker(true);
  std::ostringstream fresh;
  ASSERT_TRUE(doc.SaveToStream(fresh, false));
  EXPECT_EQ(fresh.str().substr(0, 3), "\xEF\xBB\xBF");
  std::ostringstream after;
  // The stream now stands at position 4, so the mark is left out although it is switched on.
  after << "head";
  ASSERT_TRUE(doc.SaveToStream(after, false));
  EXPECT_EQ(after.str(), "head<r>\xC3\xA9\xF0\x9F\x8E\xA5</r>");
}

TEST(XmlWriter, LongTextsCrossTheBufferInEveryEncoding) {
  // Multi-byte characters straddle the writer's buffer boundary somewhere in here.
  std::string text;
  // Characters of 3, 1 and 4 bytes take turns, 106667 bytes in all, so a boundary can fall inside
  // a character.
  for (int i = 0; i < 40000; ++i) text += (i % 3 == 0) ? "\xE2\x82\xAC" : (i % 3 == 1) ? "a" : "\xF0\x9F\x8E\xA5";
  TXMLUnicode doc;
  doc.SetWriteDocType(false);
  doc.CreateElement("r", text);
  const std::string utf8 = "<r>" + text + "</r>";
  for (TTextEncoding e : {TTextEncoding::teUTF8, TTextEncoding::teUTF16LE, TTextEncoding::teUTF16BE}) {
    doc.SetForcedEncoding(e);
    // Converting the whole text in one call gives the reference: output written in pieces must not
    // differ from it.
    EXPECT_EQ(Save(doc, false), quillan::platform::EncodeText(utf8, e)) << static_cast<int>(e);
  }
}

TEST(XmlWriter, FailedStreamIsReported) {
  TXMLUnicode doc;
  doc.CreateElement("r", "x");
  std::ostringstream out;
  // The stream is broken before the first byte, so the failure has to come back as a result and a
  // message.
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(doc.SaveToStream(out, true));
  EXPECT_FALSE(doc.LastError().empty());
}

TEST(XmlWriter, DeepDocumentsAreWrittenWithoutRecursion) {
  // A writer that called itself for each level would need 200000 nested calls here and could
  // exhaust the stack.
  constexpr int kDepth = 200000;
  TXMLUnicode doc;
  doc.SetWriteDocType(false);
  // Nothing is closed, so each element becomes the child of the one before.
  for (int i = 0; i < kDepth; ++i) doc.CreateElement("e");
  std::string out;
  ASSERT_TRUE(doc.SaveToString(out, false));
  // The innermost element is empty and takes the 4 bytes of "<e/>"; the 199999 around it take 7
  // each, 1399997 in all.
  EXPECT_EQ(out.size(), static_cast<std::size_t>(kDepth - 1) * std::string("<e></e>").size() + 4);
  EXPECT_EQ(out.substr(0, 6), "<e><e>");
  // Only the opening tags, 3 bytes each, come before the innermost element.
  EXPECT_EQ(out.find("<e/>"), static_cast<std::size_t>(kDepth - 1) * 3);
}

TEST(XmlWriter, SaveToFileReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.Path() / "quillans.dat";
  {
    std::ofstream old(target, std::ios::binary);
    // Longer than the new document, so writing over it without cutting it off would leave a
    // visible tail.
    old << "old contents that are longer than the new document";
  }
  // Sets a mode to recognise later: the file that takes the old one's place must carry the same
  // permissions.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  TXMLUnicode doc;
  doc.SetForcedEncoding(TTextEncoding::teUTF16LE);  // files are always UTF-8
  doc.CreateElement("cfg");
  doc.WriteElement("a", "1");
  ASSERT_TRUE(doc.SaveToFile(target.string())) << doc.LastError();
  EXPECT_EQ(ReadFile(target), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cfg>\r\n<a>1</a>\r\n</cfg>");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  doc.SetWriteByteMarker(true);
  ASSERT_TRUE(doc.SaveToFile(target.string()));
  EXPECT_EQ(ReadFile(target).substr(0, 4), "\xEF\xBB\xBF<");
  // The target is the single entry, so no temporary file remains after two saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(XmlWriter, FailedFileSaveKeepsTheOldFile) {
  TempDir dir;
  TXMLUnicode doc;
  doc.CreateElement("cfg");

  // The parent folder does not exist and saving does not create it, so the failure comes before
  // anything is replaced.
  EXPECT_FALSE(doc.SaveToFile((dir.Path() / "missing" / "x.xml").string()));
  EXPECT_NE(doc.LastError().find("Cannot create file"), std::string::npos);

  // The rename cannot replace a folder: the folder and its contents stay, no temporary
  // file is left behind.
  const fs::path folder = dir.Path() / "taken";
  fs::create_directory(folder);
  { std::ofstream(folder / "keep") << "k"; }
  EXPECT_FALSE(doc.SaveToFile(folder.string()));
  EXPECT_NE(doc.LastError().find("Cannot replace file"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ReadFile(folder / "keep"), "k");
  // Counts "taken" alone, which also shows that the first attempt left no "missing" folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(XmlWriter, XmllintAcceptsWhatIsWritten) {
  // The shell's "command -v" fails when the tool is not found, and the test is then skipped, not
  // failed.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  TempDir dir;
  const fs::path file = dir.Path() / "out.xml";
  TXMLUnicode doc;
  doc.CreateElement("packet");
  doc.AddAttrib("type", "data");
  doc.AddAttrib("data", "a \"quoted\" <tag> & 'apostrophe'");
  doc.WriteElement("text", "x < y && y > z");
  // Contains the CDATA terminator, so a real parser gets to judge the split into two sections.
  doc.WriteCDATAElement("raw <b>]]> inside");
  doc.CreateElement("list");
  for (int i = 0; i < 3; ++i) doc.WriteElement("item", i);
  // Closes "list", so the elements that follow belong to "packet" again.
  doc.CloseElement();
  doc.WriteElement("unicode", "caf\xC3\xA9 \xF0\x9F\x8E\xA5");
  doc.WriteElement("empty", "");
  doc.CloseElement();
  for (bool mark : {false, true}) {
    doc.SetWriteByteMarker(mark);
    ASSERT_TRUE(doc.SaveToFile(file.string())) << doc.LastError();
    const std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
    // xmllint exits with 0 when the file parses; "--noout" keeps it from printing the document.
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(file);
  }
  std::string compact;
  // Without declaration or mark an XML parser assumes UTF-8, so the non-ASCII text must still be
  // accepted.
  doc.SetWriteDocType(false);
  ASSERT_TRUE(doc.SaveToString(compact, false));
  { std::ofstream(file, std::ios::binary) << compact; }
  // The unnamed stream above is closed at the end of its statement, so the file is complete before
  // xmllint opens it.
  EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "' 2>&1").c_str()), 0) << compact;
}
