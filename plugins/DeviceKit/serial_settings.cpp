/*
 * Maps stored serial ordinals to texts and to the port layer's configuration, and moves them to
 * and from XML. The ordinals are indexes into the tables below, so the order of a table is part of
 * the stored format. Reading does not check ranges; bad ordinals show up as empty texts and are
 * refused by ToSerialConfig.
 */
#include "plugins/DeviceKit/serial_settings.h"

#include <array>

namespace quillan::plugins::device {

namespace {

// Index 0 is the custom rate, which has no number; the other entries must stay plain decimal text
// because BaudRateValue parses them.
constexpr std::array<const char*, kBaudRateCount> kBaudTexts = {
    " ", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600",
    "115200", "128000", "256000"};
constexpr std::array<const char*, 4> kDataBits = {"5", "6", "7", "8"};
constexpr std::array<const char*, 5> kParity = {"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 3> kStopBits = {"1", "1.5", "2"};
constexpr std::array<const char*, 4> kFlowControl = {"Hardware", "Software", "None", "Custom"};

template <std::size_t N>
std::string Pick(const std::array<const char*, N>& Texts, std::int32_t Ordinal) {
  // The negative test comes before the cast, which would otherwise turn -1 into a huge index.
  return Ordinal >= 0 && static_cast<std::size_t>(Ordinal) < N ? Texts[static_cast<std::size_t>(Ordinal)] : "";
}

}  // namespace

std::string BaudRateText(std::int32_t Ordinal) { return Pick(kBaudTexts, Ordinal); }
std::string DataBitsText(std::int32_t Ordinal) { return Pick(kDataBits, Ordinal); }
std::string ParityText(std::int32_t Ordinal) { return Pick(kParity, Ordinal); }
std::string StopBitsText(std::int32_t Ordinal) { return Pick(kStopBits, Ordinal); }
std::string FlowControlText(std::int32_t Ordinal) { return Pick(kFlowControl, Ordinal); }

std::uint32_t BaudRateValue(std::int32_t Ordinal) {
  // Ordinal 0 has to stop here, since stoul throws on the blank text. Ordinal 7 goes on to give
  // 9600.
  if (Ordinal < 1 || Ordinal >= kBaudRateCount) return 0;
  return static_cast<std::uint32_t>(std::stoul(kBaudTexts[static_cast<std::size_t>(Ordinal)]));
}

// An ordinal outside its list leaves a gap instead of failing, so parity 9 with 8 data bits and 1
// stop bit reads "8--1". ToSerialConfig relies on this to describe the settings it refuses.
std::string SerialDescription(const TSerialSettings& Settings) {
  return "COM" + std::to_string(Settings.Port) + ", " + BaudRateText(Settings.BaudRate) + ", " +
         DataBitsText(Settings.DataBits) + "-" + ParityText(Settings.Parity) + "-" + StopBitsText(Settings.StopBits) +
         ", " + FlowControlText(Settings.FlowControl);
}

bool ToSerialConfig(const TSerialSettings& Settings, platform::TSerialConfig& Config, std::string& Error) {
  // Config is written before the checks, so after a false return its rate may already have
  // changed.
  Config.BaudRate = BaudRateValue(Settings.BaudRate);
  if (Config.BaudRate == 0) {
    Error = "Baud rate setting " + std::to_string(Settings.BaudRate) + " names no rate";
    return false;
  }
  // The ranges are tested before the casts below, which accept any number. Flow control stops at
  // 2: "Custom" at 3 has a text but is refused here.
  if (Settings.DataBits < 0 || Settings.DataBits > 3 || Settings.Parity < 0 || Settings.Parity > 4 ||
      Settings.StopBits < 0 || Settings.StopBits > 2 || Settings.FlowControl < 0 || Settings.FlowControl > 2) {
    Error = "Serial settings out of range: " + SerialDescription(Settings);
    return false;
  }
  // Ordinal 3 becomes 5 + 3 = 8 data bits.
  Config.DataBits = 5 + Settings.DataBits;
  // The three casts need the port layer's enumerators to have the same numbers as the stored
  // ordinals.
  Config.Parity = static_cast<platform::TSerialParity>(Settings.Parity);
  Config.StopBits = static_cast<platform::TSerialStopBits>(Settings.StopBits);
  Config.FlowControl = static_cast<platform::TSerialFlowControl>(Settings.FlowControl);
  return true;
}

// The current value goes in as the default of each read, so Settings must be initialised before
// the call.
void ReadSerialSettings(contract::IXML* xml, TSerialSettings& Settings, const TSerialKeys& Keys) {
  Settings.Port = xml->TextByName(Keys.Port)->AsInteger(Settings.Port);
  Settings.BaudRate = xml->TextByName(Keys.BaudRate)->AsInteger(Settings.BaudRate);
  Settings.DataBits = xml->TextByName(Keys.DataBits)->AsInteger(Settings.DataBits);
  Settings.Parity = xml->TextByName(Keys.Parity)->AsInteger(Settings.Parity);
  Settings.StopBits = xml->TextByName(Keys.StopBits)->AsInteger(Settings.StopBits);
  Settings.FlowControl = xml->TextByName(Keys.FlowControl)->AsInteger(Settings.FlowControl);
}

namespace {

// Shared by the writer and the reader below, so that the names cannot drift apart; "mode" and
// "tcpport" are spelled out in both.
constexpr TSerialKeys kComModeSerialKeys{"port", "baudrate", "databits", "parity", "stopbits", "flowctrl"};

}  // namespace

void WriteComModeTransport(contract::IXML* xml, std::int32_t Mode, const TSerialSettings& Serial,
                           std::int32_t NetPort) {
  // "mode" stands between the port and the rest of the serial settings.
  xml->WriteElementInt(kComModeSerialKeys.Port, Serial.Port);
  xml->WriteElementInt("mode", Mode);
  xml->WriteElementInt(kComModeSerialKeys.BaudRate, Serial.BaudRate);
  xml->WriteElementInt(kComModeSerialKeys.DataBits, Serial.DataBits);
  xml->WriteElementInt(kComModeSerialKeys.Parity, Serial.Parity);
  xml->WriteElementInt(kComModeSerialKeys.StopBits, Serial.StopBits);
  xml->WriteElementInt(kComModeSerialKeys.FlowControl, Serial.FlowControl);
  xml->WriteElementInt("tcpport", NetPort);
}

void ReadComModeTransport(contract::IXML* xml, std::int32_t& Mode, TSerialSettings& Serial, std::int32_t& NetPort) {
  // The mode is taken as stored, without a range check; ComModeKind treats an unknown one as the
  // serial port.
  Mode = xml->TextByName("mode")->AsInteger(Mode);
  ReadSerialSettings(xml, Serial, kComModeSerialKeys);
  NetPort = xml->TextByName("tcpport")->AsInteger(NetPort);
}

// Reading the values back needs the same Keys; with others the reader finds nothing and keeps its
// defaults.
void WriteSerialSettings(contract::IXML* xml, const TSerialSettings& Settings, const TSerialKeys& Keys) {
  xml->WriteElementInt(Keys.Port, Settings.Port);
  xml->WriteElementInt(Keys.BaudRate, Settings.BaudRate);
  xml->WriteElementInt(Keys.DataBits, Settings.DataBits);
  xml->WriteElementInt(Keys.Parity, Settings.Parity);
  xml->WriteElementInt(Keys.StopBits, Settings.StopBits);
  xml->WriteElementInt(Keys.FlowControl, Settings.FlowControl);
}

}  // namespace quillan::plugins::device
