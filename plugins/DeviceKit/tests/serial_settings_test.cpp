// The stored transport of the sources with a serial, TCP or UDP mode: its keys in their
// order, and a read that keeps the caller's values for missing keys.
#include <gtest/gtest.h>

#include <string>

#include "contract/xml_i.h"
#include "foundation/xml_document.h"
#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::device {
namespace {

// Writes mode 2 with every serial field set, checks the text, then reads the same document back.
// The network port has its own key, tcpport, apart from the serial port's key, port.
TEST(ComModeTransport, KeysInTheirStoredOrderReadBack) {
  const TSerialSettings serial{.Port = 3, .BaudRate = 9, .DataBits = 2, .Parity = 1, .StopBits = 2, .FlowControl = 1};
  foundation::TXMLUnicode doc;
  doc.CreateElement("settings");
  contract::TXMLi xml(&doc);
  WriteComModeTransport(&xml, 2, serial, 6400);
  std::string text;
  doc.SaveToString(text, false);
  // Matching one unbroken string pins the order of the keys and that nothing stands between them.
  EXPECT_NE(text.find("<port>3</port><mode>2</mode><baudrate>9</baudrate><databits>2</databits><parity>1</parity>"
                      "<stopbits>2</stopbits><flowctrl>1</flowctrl><tcpport>6400</tcpport>"),
            std::string::npos)
      << text;

  // Makes the root element current again, so that the read starts from settings.
  doc.SetCurrentElement(doc.Root());
  std::int32_t mode = 0, port = 0;
  TSerialSettings back;
  ReadComModeTransport(&xml, mode, back, port);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(port, 6400);
  // Comparing tuples of references checks all six fields at once without needing an equality
  // operator on the struct.
  EXPECT_EQ(std::tie(back.Port, back.BaudRate, back.DataBits, back.Parity, back.StopBits, back.FlowControl),
            std::tie(serial.Port, serial.BaudRate, serial.DataBits, serial.Parity, serial.StopBits, serial.FlowControl));
}

// Only baudrate is stored, so it alone may change.
TEST(ComModeTransport, MissingKeysKeepTheValuesPassedIn) {
  foundation::TXMLUnicode doc;
  doc.CreateElement("settings");
  doc.WriteElement("baudrate", "12");
  doc.SetCurrentElement(doc.Root());
  contract::TXMLi xml(&doc);
  // These start values are not zero, so a read that cleared missing keys would fail the checks
  // below.
  std::int32_t mode = 1, port = 7795;
  TSerialSettings serial;
  serial.FlowControl = 0;
  ReadComModeTransport(&xml, mode, serial, port);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(port, 7795);
  EXPECT_EQ(serial.BaudRate, 12);
  // FlowControl was set by the test above; the 1, 3, 0 and 0 are what a default-constructed
  // TSerialSettings holds for the other fields.
  EXPECT_EQ(std::tie(serial.Port, serial.DataBits, serial.Parity, serial.StopBits, serial.FlowControl),
            std::make_tuple(1, 3, 0, 0, 0));
}

}  // namespace
}  // namespace quillan::plugins::device
