// ITF template files: sections and keys without case, missing sections skipped, defaults,
// Windows-1252 text, and a field count far beyond the sections present.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/serial_test_support.h"
#include "plugins/RTDQuill/itf_template.h"

namespace quillan::plugins::rtd {
namespace {

// The description and the field set beforehand show that an import replaces what the configuration
// held instead of adding to it.
TRTDConfig Import(const std::string& Text) {
  TRTDConfig c;
  c.Description = "old";
  c.AddField({});
  ImportITFText(Text, c);
  return c;
}

// The sections stand in the file as 3, then 1, and come out in number order. NumFields is 3, but
// the absent FIELD2 leaves no empty field behind, so the count is 2.
TEST(ITFTemplate, FieldsFromPresentSectionsInOrder) {
  const TRTDConfig c = Import(
      "; a template\r\n"
      "[Template]\r\nDescription = Basketball Main\r\nNumFields=3\r\n"
      "[FIELD3]\r\nNAME=Home Score\r\nLENGTH=3\r\nJUSTIFY=R\r\nTRIM=0\r\nSAMPLE_TEXT=  0\r\n"
      "[field1]\r\nname=Clock\r\nlength=5\r\njustify=r\r\n");
  EXPECT_EQ(c.Description, "Basketball Main");
  ASSERT_EQ(c.FieldCount(), 2);
  EXPECT_EQ(c.GetField(0)->Name, "Clock");
  EXPECT_EQ(c.GetField(0)->Length, 5);
  EXPECT_EQ(c.GetField(0)->Justify, jCenter);  // only "L" and "R" name a side
  EXPECT_TRUE(c.GetField(0)->Trim);
  EXPECT_EQ(c.GetField(1)->Name, "Home Score");
  EXPECT_EQ(c.GetField(1)->Justify, jRight);
  EXPECT_FALSE(c.GetField(1)->Trim);
  // The blanks after the equals sign are not part of the value.
  EXPECT_EQ(c.GetField(1)->Sample, "0");
  EXPECT_EQ(c.GetField(1)->StartByte, 0);  // computed once the configuration is applied
}

// A missing key and an empty one differ: FIELD2 has no JUSTIFY and gets jLeft, while the empty
// JUSTIFY of FIELD1 gives jCenter. Without a NAME the section's own name serves.
TEST(ITFTemplate, Defaults) {
  const TRTDConfig c = Import("[TEMPLATE]\nNUMFIELDS=2\n[FIELD2]\nSAMPLE_TEXT=x\n[FIELD1]\nLENGTH=-4\nJUSTIFY=\n");
  ASSERT_EQ(c.FieldCount(), 2);
  EXPECT_EQ(c.GetField(0)->Name, "FIELD1");
  EXPECT_EQ(c.GetField(0)->Length, -4);
  EXPECT_EQ(c.GetField(0)->Justify, jCenter);
  EXPECT_EQ(c.GetField(1)->Name, "FIELD2");
  EXPECT_EQ(c.GetField(1)->Length, 0);
  EXPECT_EQ(c.GetField(1)->Justify, jLeft);
  EXPECT_EQ(c.Description, "");
  TRTDConfig applied = c;
  EXPECT_EQ(applied.TotalLength(), 0);  // the negative length counts as 0
}

TEST(ITFTemplate, NothingWithoutTemplateOrFile) {
  // In the last text NUMFIELDS stands before any section header, so it belongs to no template.
  for (const char* text : {"", "[FIELD1]\nNAME=A\n", "NUMFIELDS=1\n[FIELD1]\nNAME=A"}) {
    const TRTDConfig c = Import(text);
    EXPECT_EQ(c.FieldCount(), 0) << text;
    EXPECT_EQ(c.Description, "") << text;
  }
  TRTDConfig c;
  c.AddField({});
  // A file that cannot be read clears the field added above as well as returning false.
  EXPECT_FALSE(ImportITF("/nonexistent/folder/template.itf", c));
  EXPECT_EQ(c.FieldCount(), 0);
}

TEST(ITFTemplate, Windows1252FileAndAHugeFieldCount) {
  platform::testing::TTempDir dir;
  const std::string path = dir.Path + "/sample.itf";
  {
    // The inner scope closes the stream, so the text is on disk before the import reads it.
    std::ofstream out(path, std::ios::binary);
    // FIELD7 counts because 7 lies within NUMFIELDS; FIELDX has no number and FIELD01 is not the
    // spelling of field 1, so both are passed over. The byte E9 must come back as the UTF-8 pair
    // C3 A9, and C0 as C3 80.
    out << "[TEMPLATE]\r\nDESCRIPTION=Equipe \xE9quipe\r\nNUMFIELDS=2000000000\r\n[FIELD1]\r\nNAME=Pointage \xC0 domicile\r\nLENGTH=3\r\n"
           "[FIELD7]\r\nNAME=B\r\n[FIELDX]\r\nNAME=C\r\n[FIELD01]\r\nNAME=D\r\n";
  }
  TRTDConfig c;
  ASSERT_TRUE(ImportITF(path, c));  // visits the sections present, not two billion names
  EXPECT_EQ(c.Description, "Equipe \xC3\xA9quipe");
  ASSERT_EQ(c.FieldCount(), 2);
  EXPECT_EQ(c.GetField(0)->Name, "Pointage \xC3\x80 domicile");
  EXPECT_EQ(c.GetField(1)->Name, "B");
}

}  // namespace
}  // namespace quillan::plugins::rtd
