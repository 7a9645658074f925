#pragma once

// A tote source under a fake clock with a recording host wrapper (the device sources'
// fixture), for the tote plug-ins' tests: settings, cells, the document's text.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "plugins/DeviceKit/tests/source_fixture.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/ToteSourceKit/tote_settings.h"

namespace quillan::plugins::tote::testing {

// A document's text without its time stamps.
inline std::string Unstamped(const std::string& Xml) {
  static constexpr std::string_view kStamp = " last_msg_received=\"";
  std::string out;
  out.reserve(Xml.size());
  std::size_t at = 0;
  for (std::size_t found; (found = Xml.find(kStamp, at)) != std::string::npos;) {
    const std::size_t end = Xml.find('"', found + kStamp.size());
    if (end == std::string::npos) break;
    out.append(Xml, at, found - at);
    at = end + 1;
  }
  return out.append(Xml, at);
}

template <class TSource>
struct TToteSourceFixture : device::testing::TDeviceFixture<TSource> {
  using device::testing::TDeviceFixture<TSource>::Get;
  using device::testing::TDeviceFixture<TSource>::Source;
  using device::testing::TDeviceFixture<TSource>::Wrapper;

  // Settings with a transport that needs nothing: a serial device that does not exist.
  static TToteSettings Offline() {
    TToteSettings s;
    s.ConnectionType = ctSerial;
    s.Serial.Port = 250;
    return s;
  }
  void Apply(const TToteSettings& s) { Source->ApplySettings(s); }

  // Stream fed to offline sources whole, in two pieces cut after every Step-th byte, and a
  // byte at a time: the same document each time (stamps aside), and after the whole and the
  // cut feeds Changes change reports, the first of the whole feed ("").
  static void ExpectTheSameDocumentHoweverCut(const std::string& Stream, std::size_t Step, std::size_t Changes) {
    TToteSourceFixture whole;
    whole.Apply(Offline());
    whole.Source->ReceiveForTest(Stream);
    EXPECT_EQ(whole.Wrapper.ChangeCount(), Changes);
    const std::string expected = Unstamped(whole.Xml());
    for (std::size_t cut = 1; cut < Stream.size(); cut += Step) {
      SCOPED_TRACE(cut);
      TToteSourceFixture f;
      f.Apply(Offline());
      f.Source->ReceiveForTest(std::string_view(Stream).substr(0, cut));
      f.Source->ReceiveForTest(std::string_view(Stream).substr(cut));
      EXPECT_EQ(Unstamped(f.Xml()), expected);
      ASSERT_EQ(f.Wrapper.ChangeCount(), Changes);
      EXPECT_EQ(f.Wrapper.Changes().front(), "");
    }
    TToteSourceFixture bytes;
    bytes.Apply(Offline());
    for (const char c : Stream) bytes.Source->ReceiveForTest(std::string_view(&c, 1));
    EXPECT_EQ(Unstamped(bytes.Xml()), expected);
    ASSERT_FALSE(bytes.Wrapper.Changes().empty());
    EXPECT_EQ(bytes.Wrapper.Changes().front(), "");
  }

  // The cell at Column and Row of the source's whole document.
  std::string Get(const std::string& Column, const std::string& Row, bool* Found = nullptr) {
    return Get({{"t", ""}, {"c", Column}, {"r", Row}}, Found);
  }
  // The element names of the settings the source stores, in order: "<data>A,B,</data>".
  std::string StoredSettingNames() {
    const std::string xml = plugins::testing::CaptureXML([&](contract::IXML* x) {
      Source->SaveToXML(x);
      return true;
    });
    return std::regex_replace(xml, std::regex("<([A-Za-z]+)>[^<]*</[A-Za-z]+>|<([A-Za-z]+)/>"), "$1$2,");
  }
  std::string Xml() {
    return Source->ReadFeed([](const foundation::TXMLUnicode& Doc) {
      foundation::TXMLUnicode copy;
      copy.Assign(&Doc);
      std::string text;
      copy.SaveToString(text, false);
      return text;
    });
  }
};

}  // namespace quillan::plugins::tote::testing
