/*
 * Checks how whole files are read and how their bytes become UTF-8. The reading tests work on real
 * files in a temporary folder, one of them against a thread that keeps rewriting the file. The
 * decoding test needs no files and runs a table of byte strings through DecodeFileText.
 */
#include "plugins/FileSourceKit/file_reading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/code_page.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::filesource {
namespace {

using testing::TTempFolder;
using testing::WriteInPlace;

TEST(FileReading, StatusOfMissingFoldersAndRegularFiles) {
  TTempFolder dir;
  std::string bytes, error;
  EXPECT_EQ(ReadWholeFile(dir.File("none.xml"), bytes, error), TFileReadStatus::frsMissing);
  // A missing parent folder counts as a missing file, not as a failed open.
  EXPECT_EQ(ReadWholeFile(dir.File("none/deeper.xml"), bytes, error), TFileReadStatus::frsMissing);
  std::filesystem::create_directories(dir.File("folder"));
  EXPECT_EQ(ReadWholeFile(dir.File("folder"), bytes, error), TFileReadStatus::frsOpenFailed);
  EXPECT_FALSE(error.empty());
  const std::string big(200000, 'x');
  WriteInPlace(dir.File("big"), big);
  EXPECT_EQ(ReadWholeFile(dir.File("big"), bytes, error), TFileReadStatus::frsRead);
  EXPECT_EQ(bytes, big);
  EXPECT_EQ(ReadWholeFile(dir.File("big"), bytes, error, 1000), TFileReadStatus::frsOpenFailed);
  // On hitting the limit of 1000, Bytes may keep what was read so far, but at most 66536 bytes.
  EXPECT_TRUE(bytes.empty() || bytes.size() <= 1000 + 65536);
}

// A file rewritten in place while it is read: a read that reports success holds the file
// as it stood at one moment (one version, or the part of it written so far, which the
// parsers then reject), never bytes of two versions mixed.
TEST(FileReading, AFileChangingWhileReadIsReadAgain) {
  TTempFolder dir;
  const std::string file = dir.File("busy.xml");
  // The versions differ in letter and length, so a mix of the two shows up as a second letter.
  const std::string versions[] = {std::string(300000, 'a'), std::string(100000, 'b')};
  WriteInPlace(file, versions[0]);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 100000 && !stop.load(); ++i) WriteInPlace(file, versions[i % 2]);
  });

  for (int i = 0; i < 200; ++i) {
    std::string bytes, error;
    const TFileReadStatus status = ReadWholeFile(file, bytes, error);
    if (status == TFileReadStatus::frsRead) {
      // An empty read passes as one version: bytes[0] is not touched, and the search in an empty
      // string finds nothing.
      const bool one = bytes.find_first_not_of(bytes.empty() ? 'a' : bytes[0]) == std::string::npos;
      EXPECT_TRUE(one && bytes.size() <= versions[0].size()) << "size " << bytes.size();
    } else {
      EXPECT_TRUE(status == TFileReadStatus::frsUnstable || status == TFileReadStatus::frsMissing);
    }
  }
  // Set before the join, or the join would wait for all 100000 rewrites. With the writer gone, the
  // last read has to succeed.
  stop = true;
  writer.join();
  std::string bytes, error;
  EXPECT_EQ(ReadWholeFile(file, bytes, error), TFileReadStatus::frsRead);
}

TEST(FileReading, DecodesEachEncodingToUtf8) {
  const std::string text = "Zürich İş";
  struct Case {
    TFileEncoding Encoding;
    std::string Bytes;
    std::string Expected;
    // False only for feAuto without a byte order mark, where the bytes come back as they are.
    bool Decoded;
  } cases[] = {
      {TFileEncoding::feAuto, text, text, false},
      {TFileEncoding::feAuto, "\xEF\xBB\xBF" + text, text, true},
      {TFileEncoding::feAuto, "\xFF\xFE" + platform::Utf8ToUtf16LE(text), text, true},
      {TFileEncoding::feAuto, "\xFE\xFF" + platform::Utf8ToUtf16BE(text), text, true},
      {TFileEncoding::feUTF8, "\xEF\xBB\xBF" + text, text, true},
      {TFileEncoding::feUTF16LE, platform::Utf8ToUtf16LE(text), text, true},
      {TFileEncoding::feUTF16BE, "\xFE\xFF" + platform::Utf8ToUtf16BE(text), text, true},
      {TFileEncoding::feISO8859_9, "Z\xFCrich \xDD\xFE", text, true},
      {TFileEncoding::feASCII, text, "Z??rich ????", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Encoding));
    // Starts as the opposite of the expected value, so a call that leaves the flag unset fails.
    bool decoded = !c.Decoded;
    EXPECT_EQ(DecodeFileText(c.Bytes, c.Encoding, decoded), c.Expected);
    EXPECT_EQ(decoded, c.Decoded);
  }
}

}  // namespace
}  // namespace quillan::plugins::filesource
