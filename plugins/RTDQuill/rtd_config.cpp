/*
 * Keeps an ordered field list together with a name index, and derives each field's place in the
 * feed image from the lengths. AddField is the one way fields enter, both when copying and when
 * loading, so list and index grow together. It leaves positions alone: Recalc must follow a run of
 * additions or a changed length before StartByte, TotalLength or FeedSize are used.
 */
#include "plugins/RTDQuill/rtd_config.h"

#include <algorithm>

namespace quillan::plugins::rtd {

TRTDConfig& TRTDConfig::operator=(const TRTDConfig& Other) {
  // Needed because ClearFields would otherwise empty the very list being copied.
  if (this == &Other) return *this;
  Mode = Other.Mode;
  Serial = Other.Serial;
  NetPort = Other.NetPort;
  SOP = Other.SOP;
  EOP = Other.EOP;
  LogMode = Other.LogMode;
  // Members are copied by hand, and the copy constructor relies on this too, so a new setting must
  // be added here.
  Description = Other.Description;
  ClearFields();
  for (const TRTDField& field : Other.FFields) AddField(field);
  Recalc();
  return *this;
}

void TRTDConfig::ClearFields() {
  FFields.clear();
  FHashedList.clear();
  FTotalLength = 0;
}

void TRTDConfig::AddField(const TRTDField& Item) {
  TRTDField field = Item;
  field.FieldNum = FieldCount();
  // emplace leaves an existing entry alone, so a later duplicate is reachable by index only. This
  // must precede the push_back, which moves the name away.
  FHashedList.emplace(field.Name, field.FieldNum);
  FFields.push_back(std::move(field));
}

const TRTDField* TRTDConfig::FieldByName(std::string_view Name) const {
  const auto found = FHashedList.find(std::string(Name));
  // The pointer leads into the vector, so adding or clearing fields can invalidate it. A name
  // changed through GetField is not re-indexed here.
  return found == FHashedList.end() ? nullptr : &FFields[static_cast<std::size_t>(found->second)];
}

const TRTDField* TRTDConfig::GetField(int Index) const {
  return Index >= 0 && Index < FieldCount() ? &FFields[static_cast<std::size_t>(Index)] : nullptr;
}

TRTDField* TRTDConfig::GetField(int Index) {
  return Index >= 0 && Index < FieldCount() ? &FFields[static_cast<std::size_t>(Index)] : nullptr;
}

// Lengths 4, -1 and 3 give start bytes 0, 4 and 4 and a total of 7. The 64-bit sum keeps large
// lengths from overflowing.
void TRTDConfig::Recalc() {
  std::int64_t at = 0;
  for (TRTDField& field : FFields) {
    field.StartByte = at;
    at += std::max<std::int32_t>(field.Length, 0);  // a negative length would read before the image
  }
  FTotalLength = at;
}

std::size_t TRTDConfig::FeedSize() const {
  // A total of 100 gives 1124 bytes; from 115335 on, the cap applies.
  return static_cast<std::size_t>(std::min<std::int64_t>(FTotalLength + 1024, kMaxFeedSize));
}

void TRTDConfig::SaveToXML(contract::IXML* xml) const {
  xml->WriteElement("desc", Description);
  device::WriteComModeTransport(xml, Mode, Serial, NetPort);
  xml->WriteElementInt("sopchar", SOP);
  xml->WriteElementInt("eopchar", EOP);
  xml->WriteElementInt("logmode", LogMode);
  xml->CreateElement("fields");
  // StartByte and FieldNum are not written, as loading rebuilds both.
  for (const TRTDField& field : FFields) {
    xml->CreateElement("field");
    xml->WriteElement("name", field.Name);
    xml->WriteElementInt("len", field.Length);
    xml->WriteElementInt("just", field.Justify);
    xml->WriteElement("sample", field.Sample);
    xml->WriteElementBool("trim", field.Trim);
    xml->CloseElement();
  }
  xml->CloseElement();
}

void TRTDConfig::LoadFromXML(contract::IXML* xml) {
  Description = xml->TextByName("desc")->AsString("");
  // A missing port is COM1 and a missing network port 7795, as for a new source; a missing
  // mode is the TCP server and missing flow control hardware.
  Serial = device::TSerialSettings{};
  Serial.FlowControl = 0;
  Mode = sgmTCP;
  NetPort = 7795;
  device::ReadComModeTransport(xml, Mode, Serial, NetPort);
  SOP = static_cast<std::uint8_t>(xml->TextByName("sopchar")->AsInteger(0));
  EOP = static_cast<std::uint8_t>(xml->TextByName("eopchar")->AsInteger(0));
  LogMode = xml->TextByName("logmode")->AsInteger(0);
  ClearFields();
  // The bookmark restores the reader's position after the walk into the fields.
  xml->PushBookMark();
  if (xml->MoveTo("fields", false) && xml->Next("field")) {
    // Next has already moved to the first field, hence the test at the end.
    do {
      TRTDField field;
      field.Name = xml->TextByName("name")->AsString("Field");
      field.Length = xml->TextByName("len")->AsInteger(1);
      const std::int32_t just = xml->TextByName("just")->AsInteger(0);
      // An unknown number, such as 7, falls back to left instead of becoming an invalid enum
      // value.
      field.Justify = just == jCenter || just == jRight ? static_cast<TJustification>(just) : jLeft;
      field.Sample = xml->TextByName("sample")->AsString("");
      field.Trim = xml->TextByName("trim")->AsBool(false);
      AddField(field);
    } while (xml->Next("field"));
  }
  xml->PopBookMark();
  Recalc();
}

}  // namespace quillan::plugins::rtd
