/*
 * Checks the text rules behind archive and entry names: SanitizeFileName cleans a piece of a file
 * name, the Format functions write one moment in three styles, MakeZipName joins station,
 * description and time, ZipEntryName turns a path into a name inside the zip, and IsCollectedFile
 * picks files by name. Tables of input and expected output drive most of it, and the time tests
 * share one fixed moment.
 */
#include "logcollector/engine/file_names.h"

#include <gtest/gtest.h>

#include "logcollector/engine/tests/peers.h"

namespace quillan::logcollector {
namespace {

// Nine forbidden characters in a row, as in the third case, leave one space, and a space at either
// end is dropped: "*star" gives "star". Tabs and line ends count as forbidden too.
TEST(SanitizeFileNameTest, RunsOfForbiddenCharactersBecomeOneSpace) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"WXYZ Channel 1/2", "WXYZ Channel 1 2"},
      {"a  b", "a b"},
      {"a/\\:*?\"<>|b", "a b"},
      {"  lead and trail  ", "lead and trail"},
      {"tab\there\r\nnext", "tab here next"},
      {"*star", "star"},
      {"x**y", "x y"},
      {"Überfall: 1", "Überfall 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SanitizeFileName(c.In), c.Out) << c.In;
  }
  // Nothing is left of these after cleaning, which is an error and not an empty name.
  for (const char* empty : {"", "   ", "/", "*?*", "\t\r\n"}) {
    try {
      SanitizeFileName(empty);
      ADD_FAILURE() << "no error for \"" << empty << "\"";
    } catch (const ELogCollectorError& e) {
      // The message ends in the input as given, control characters included.
      EXPECT_EQ(std::string(e.what()), std::string("Resulting FileName was empty Input string was: ") + empty);
    }
  }
}

TEST(ArchiveNameTest, StationDescriptionAndTime) {
  EXPECT_EQ(FormatArchiveTime(testing::TuesdayOct08()), "Tue Oct 08 24 14_05_09");
  EXPECT_EQ(FormatCollectedTime(testing::TuesdayOct08()), "2024/10/08 14:05:09");
  EXPECT_EQ(FormatClockTime(testing::TuesdayOct08()), "14:05:09");
  EXPECT_EQ(MakeZipName("WXYZ", "Channel 1/2", testing::TuesdayOct08()), "WXYZ Channel 1 2 Tue Oct 08 24 14_05_09.zip");
  // Blanks pass the engine's requirement and leave the date and time alone.
  EXPECT_EQ(MakeZipName("  ", " ", testing::TuesdayOct08()), "Tue Oct 08 24 14_05_09.zip");
}

// A ".." removes the folder before it and is dropped when none is left: the third ".." after
// /opt/app has nothing to remove, so etc/x.ini remains.
TEST(ZipEntryNameTest, FullPathWithoutRootDotsOrBadBytes) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"/var/log/a.log", "var/log/a.log"},
      {"/opt/app//logs/./b.log", "opt/app/logs/b.log"},
      {"/opt/app/../../../etc/x.ini", "etc/x.ini"},
      {"../../x.log", "x.log"},
      {"/opt/app/", "opt/app"},
      {"/data/caf\xE9.log", "data/caf\xC3\xA9.log"},  // Latin-1 byte taken as its character
      {"/data/\xC3\xA9t\xC3\xA9.log", "data/\xC3\xA9t\xC3\xA9.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZipEntryName(c.In), c.Out) << c.In;
}

// Only the end of the name is matched, so a.log.1 is out. The unins rule holds at the start and in
// lower case, so Unins000.dat and my.unins.log stay in.
TEST(CollectedFileTest, MasksIgnoreCaseUninsDoesNot) {
  for (const char* yes : {"a.log", "Setup.LOG", "x.arlog", "c.XML", "d.dat", "e.kbd", "f.Ini", "g.cfg", "h.dly",
                          "i.pbms", "j.pbm", "k.idx", "l.dmp", ".log", "Unins000.dat", "my.unins.log"})
    EXPECT_TRUE(IsCollectedFile(yes)) << yes;
  for (const char* no : {"unins000.dat", "uninstall.log", "a.txt", "a.log.1", "a.zip", "log", "a.pbmx", "a.logx"})
    EXPECT_FALSE(IsCollectedFile(no)) << no;
}

}  // namespace
}  // namespace quillan::logcollector
