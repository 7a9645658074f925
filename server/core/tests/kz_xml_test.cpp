/*
 * Builds small XML documents element by element, saves them and compares the exact text, then does
 * the same for the paste buffer block that carries such a document. CreateElement opens an element
 * that stays current until CloseElement, while WriteElement adds a finished leaf, so the order of
 * calls gives the nesting. Further tests look up paths, read text back, including broken text, and
 * check that freed subtrees still appear in the output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "server/core/kz_xml.h"
#include "server/core/paste_buffer.h"

using namespace quillan::server;
using kzxml::TXML;

namespace {

std::string Saved(TXML& x) {
  std::string s;
  EXPECT_TRUE(x.SaveToString(s));
  return s;
}

const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

}  // namespace

TEST(KzXml, PasteBufferDocumentIsOneLineAfterTheDeclaration) {
  auto doc = NewPasteBuffer("quillansink");
  doc->WriteElement("link", "S");
  doc->WriteElement("col", "a\\b");
  doc->WriteElement("row", "x");
  doc->WriteElement("table", "T");
  doc->CloseElement();
  EXPECT_EQ(Saved(*doc), std::string(kDecl) +
                             "<pastebuffer type=\"quillansink\"><link>S</link><col>a\\b</col><row>x</row>"
                             "<table>T</table></pastebuffer>");
}

TEST(KzXml, TextsAreStoredEscapedAndNotEscapedAgain) {
  TXML x;
  x.SetWriteDocType(false);
  x.CreateElement("r");
  x.WriteElement("v", "a<b");
  x.AddAttrib("q", "\"&'");
  ASSERT_TRUE(x.SetPath("v"));
  // Text is escaped once on its way in and saved as stored; a second pass would give a&amp;lt;b.
  EXPECT_EQ(x.GetText().AsString(), "a&lt;b");
  EXPECT_EQ(Saved(x), "<r q=\"&quot;&amp;&apos;\"><v>a&lt;b</v></r>");
}

TEST(KzXml, AbsentAndEmptyAttributes) {
  TXML x;
  x.CreateElement("r");
  x.AddAttrib("e", "");
  // The default stands in for an absent attribute, not for an empty one.
  EXPECT_EQ(x.GetAttrib("missing").AsString("x"), "x");
  EXPECT_EQ(x.GetAttrib("e").AsString("x"), "");
  EXPECT_EQ(x.GetAttrib("missing").AsInteger(7), 7);
  EXPECT_FALSE(x.AttribExists("missing"));
  EXPECT_TRUE(x.AttribExists("e"));
}

TEST(KzXml, TextBeforeChildrenAndEmptyLeaves) {
  TXML x;
  x.SetWriteDocType(false);
  x.CreateElement("e", "t");
  x.CreateElement("c");
  x.CloseElement();
  x.CloseElement();
  EXPECT_EQ(Saved(x), "<e>t<c/></e>");
}

TEST(KzXml, CollapsedSubtreesAreFreedButStillWritten) {
  TXML x;
  x.SetWriteDocType(false);
  x.SetCollapseNodes(true);
  // The root has depth 1, so elements deeper than that collapse as they close.
  x.SetCollapseLevel(1);
  x.CreateElement("root");
  x.CreateElement("big");
  x.AddAttrib("n", "1");
  x.WriteElement("a", "1");
  x.CreateElement("b");
  x.WriteElement("c", "2");
  x.CloseElement();  // depth 3: collapsed too, then folded into big
  EXPECT_EQ(x.ElementCount(), 4);  // c went with b
  x.CloseElement();  // big, depth 2
  ASSERT_TRUE(x.Current() != nullptr);
  EXPECT_EQ(x.Current()->Name(), "root");
  // root and big remain; a and b were freed once big held their text.
  EXPECT_EQ(x.ElementCount(), 2);
  EXPECT_EQ(x.Root()->GetElement(0)->Count(), 0);
  EXPECT_TRUE(x.Root()->GetElement(0)->Collapsed());
  x.CloseElement();  // root, depth 1: not collapsed
  EXPECT_FALSE(x.Root()->Collapsed());
  EXPECT_EQ(Saved(x), "<root><big n=\"1\"><a>1</a><b><c>2</c></b></big></root>");
}

TEST(KzXml, PathsStartAtTheRootsChildren) {
  TXML x;
  x.CreateElement("r");
  x.CreateElement("a");
  x.WriteElement("b", "v");
  x.CloseElement();
  x.CloseElement();
  // Null means nothing may be found. Blanks before a name are skipped, but a leading or trailing
  // backslash makes an empty step that matches nothing, and b alone is not a child of the root.
  struct Case {
    const char* path;
    const char* found;
  } cases[] = {{"a\\b", "b"}, {"a\\ \tb", "b"}, {"a", "a"}, {"\\a\\b", nullptr}, {"b", nullptr}, {"a\\", nullptr}};
  for (const auto& c : cases) {
    kzxml::TXMLElement* e = x.ByPath(c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(e, nullptr) << c.path;
    } else {
      ASSERT_NE(e, nullptr) << c.path;
      EXPECT_EQ(e->Name(), c.found) << c.path;
    }
  }
}

TEST(KzXml, ReadsWhatItWritesAndDecodesReferences) {
  TXML x;
  ASSERT_TRUE(x.LoadFromString(
      "<?xml version=\"1.0\"?>\r\n<r a=\"1&amp;2\">\n <v>x &lt; y</v><e/><w k=\"q\" /></r>"));
  EXPECT_TRUE(x.Eof());
  ASSERT_NE(x.Root(), nullptr);
  EXPECT_EQ(x.Root()->Name(), "r");
  EXPECT_EQ(x.Root()->Attrib("a").Value(), "1&2");
  // The line break and space before v do not count as a child.
  ASSERT_EQ(x.Root()->Count(), 3);
  EXPECT_EQ(x.Root()->GetElement(0)->Text().Value(), "x < y");
  EXPECT_EQ(x.Root()->GetElement(1)->Name(), "e");
  EXPECT_EQ(x.Root()->GetElement(2)->Attrib("k").Value(), "q");
}

TEST(KzXml, MalformedInputBuildsWhatItCanWithoutFailing) {
  // Loading reports success even for empty text and for end tags without a start, so the return
  // value says nothing about well-formed input.
  for (const char* text : {"<a><b>", "</x></y>", "<<>>", ">", "<a b=\"unterminated>", ""}) {
    TXML x;
    EXPECT_TRUE(x.LoadFromString(text)) << text;
    std::string out;
    EXPECT_TRUE(x.SaveToString(out)) << text;
  }
}

TEST(PasteBuffer, BlockLayout) {
  auto doc = NewPasteBuffer("quillansink");
  doc->WriteElement("link", "S");
  doc->WriteElement("col", "a\\b");
  doc->WriteElement("row", "x");
  doc->WriteElement("table", "T");
  // The root is still open here, yet the block must end with its closing tag.
  std::string block;
  ASSERT_TRUE(PasteBufferBlock(*doc, block));
  ASSERT_GT(block.size(), kPasteBufferDocumentOffset);
  // A length byte, the type name, then zeros up to the document: 11 at 0, the name at 1 to 11,
  // zeros from 12.
  EXPECT_EQ(static_cast<unsigned char>(block[0]), 11);
  EXPECT_EQ(block.substr(1, 11), "quillansink");
  EXPECT_EQ(block.substr(12, kPasteBufferDocumentOffset - 12), std::string(kPasteBufferDocumentOffset - 12, '\0'));
  EXPECT_EQ(block.substr(kPasteBufferDocumentOffset),
            std::string(kDecl) +
                "<pastebuffer type=\"quillansink\"><link>S</link><col>a\\b</col><row>x</row><table>T</table></pastebuffer>");
}

TEST(PasteBuffer, TypeThatWouldOverlapTheDocumentIsRefused) {
  auto doc = NewPasteBuffer(std::string(100, 't'));
  // A preset value shows that a refusal leaves the caller's string alone.
  std::string block = "kept";
  EXPECT_FALSE(PasteBufferBlock(*doc, block));
  EXPECT_EQ(block, "kept");
  // 99 characters and their length byte take 100 bytes and fit; one more does not.
  auto fits = NewPasteBuffer(std::string(99, 't'));
  EXPECT_TRUE(PasteBufferBlock(*fits, block));
  EXPECT_EQ(static_cast<unsigned char>(block[0]), 99);
}
