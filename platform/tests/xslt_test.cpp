#include "platform/xslt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillan::platform {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(QUILLAN_FIXTURES_DIR) + "/xslt/";

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the reference processor makes of the same two files.
std::string ReferenceOutput(const std::string& Xsl, const std::string& Xml) {
  std::string command = "xsltproc --nonet '" + Xsl + "' '" + Xml + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

TEST(Xslt, MatchesTheReferenceProcessorByteForByte) {
  // XML output with sorting and indentation, text output with arithmetic and non-ASCII
  // text, a non-UTF-8 output encoding, and an include resolved beside the style sheet.
  const std::string xmlFile = kFixtures + "scores.xml";
  const std::string xml = ReadFile(xmlFile);
  for (const char* sheet : {"sorted.xsl", "text.xsl", "latin1.xsl", "include.xsl"}) {
    SCOPED_TRACE(sheet);
    std::string result, error;
    ASSERT_TRUE(TransformXMLWithFile(xml, xmlFile, kFixtures + sheet, result, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(result, ReferenceOutput(kFixtures + sheet, xmlFile));
  }
}

TEST(Xslt, WritesUtf8WhenAsked) {
  const std::string xmlFile = kFixtures + "scores.xml";
  std::string result, error;
  ASSERT_TRUE(TransformXMLWithFile(ReadFile(xmlFile), xmlFile, kFixtures + "latin1.xsl", result, error, true)) << error;
  EXPECT_EQ(result.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u);
  EXPECT_NE(result.find("Süd &amp; Nord"), std::string::npos);
  EXPECT_NE(result.find("Łódź"), std::string::npos);
}

TEST(Xslt, ReportsBrokenInputAsText) {
  const std::string good = ReadFile(kFixtures + "sorted.xsl");
  struct Case {
    const char* name;
    std::string xml;
    std::string xsl;
  } cases[] = {
      {"document not well-formed", "<a><b></a>", good},
      {"style sheet not well-formed", "<a/>", "<xsl:stylesheet"},
      {"broken expression",
       "<a/>",
       R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
            <xsl:template match="/"><xsl:value-of select="count(("/></xsl:template></xsl:stylesheet>)x"},
      {"terminating message",
       "<a/>",
       R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
            <xsl:template match="/"><xsl:message terminate="yes">stop here</xsl:message></xsl:template></xsl:stylesheet>)x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result = "stale", error;
    EXPECT_FALSE(TransformXMLText(c.xml, "", c.xsl, "", result, error));
    EXPECT_TRUE(result.empty());
    EXPECT_FALSE(error.empty());
  }
  std::string result, error;
  EXPECT_FALSE(TransformXMLWithFile("<a/>", "", kFixtures + "missing.xsl", result, error));
  EXPECT_NE(error.find("missing.xsl"), std::string::npos);
}

TEST(Xslt, ForbidsFileWritesNetworkAndExternalEntities) {
  const fs::path dir = fs::temp_directory_path() / ("quillan_xslt_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path secret = dir / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  const fs::path written = dir / "written.xml";

  // A style sheet that tries to write a file with xsl:document.
  const std::string writer = R"x(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="/"><xsl:document href=")x" + written.string() +
                             R"x("><x/></xsl:document><done/></xsl:template></xsl:stylesheet>)x";
  std::string result, error;
  EXPECT_FALSE(TransformXMLText("<a/>", "", writer, "", result, error));
  EXPECT_FALSE(fs::exists(written));

  // document() of a network address is refused; nothing is fetched from loopback.
  const std::string fetcher = R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="/"><r><xsl:copy-of select="document('http://127.0.0.1:9/x.xml')"/></r></xsl:template>
      </xsl:stylesheet>)x";
  TransformXMLText("<a/>", "", fetcher, "", result, error);
  EXPECT_EQ(result.find("x.xml"), std::string::npos);

  // An external entity in the input is never expanded into the output.
  const std::string xxe = "<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]><a>&s;</a>";
  const std::string copier = R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="/"><r><xsl:value-of select="/a"/></r></xsl:template></xsl:stylesheet>)x";
  TransformXMLText(xxe, "", copier, "", result, error);
  EXPECT_EQ(result.find("TOPSECRET"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillan::platform
