// The one-pass lookup of one-letter attributes finds what a lookup by name finds.

#include "foundation/xml_letter_attributes.h"

#include <gtest/gtest.h>

#include "foundation/xml_document.h"

using namespace quillan::foundation;

TEST(LetterAttributes, FindWhatTheLookupByNameFinds) {
  // Duplicates (the first counts), longer names sharing the letter, other cases, missing ones.
  const char* cases[] = {
      R"(<r t="" c="c7" r="" o="7"/>)",
      R"(<r cc="x" C="y" c="col" rr="z" r="row" c="second" t="tab" r="again"/>)",
      R"(<r/>)",
      R"(<r m="3" mr="9" o=""/>)",
      R"(<r c="" c="late" oo="1" t="x"/>)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TXMLUnicode doc;
    doc.LoadFromString(text);
    ASSERT_NE(doc.Root(), nullptr);
    const TXMLAttribute* found[5];
    FindLetterAttributes(*doc.Root(), "crtom", found);
    const char names[] = "crtom";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(found[i], doc.Root()->Attributes().Find(std::string_view(names + i, 1))) << names[i];
  }
}
