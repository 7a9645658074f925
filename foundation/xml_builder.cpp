// The builder operations of TXMLUnicode: they grow the tree at the cursor with the fixed
// text forms of numbers, Booleans, GUIDs, hexadecimal values, colours and dates.

#include "foundation/base64.h"
#include "foundation/xml_document.h"
#include "platform/code_page.h"

namespace quillan::foundation {

namespace {
// Adds a finished child under the cursor and leaves the cursor where it is, so a leaf needs no
// CloseElement and the next call adds a sibling. The typed writers below hand it their text
// together with the element type that matches the value.
void Leaf(TXMLUnicode& doc, std::string_view name, std::string_view text, TElementType type) {
  TXMLElement* e = doc.NewElement(doc.Current(), name);
  e->Text().SetValue(text);
  e->SetElementType(type);
}
}  // namespace

// Attributes go to the element the cursor is on, so they must be added after its CreateElement and
// before its CloseElement. A leaf written in between does not receive them, as it never becomes
// the cursor. With no current element the attribute is dropped without a sign to the caller.
void TXMLUnicode::AddAttrib(std::string_view Name, std::string_view Value) {
  if (FCurrentElement != nullptr) FCurrentElement->AddAttribute(Name, Value);
}
// The explicit string_view picks the text overload; a bare const char* could convert to bool and
// land here again.
void TXMLUnicode::AddAttrib(std::string_view Name, bool Value) { AddAttrib(Name, std::string_view(Value ? "1" : "0")); }
// The view points into a temporary string that lives until the end of this statement, so nothing
// called from here may hold on to the view itself.
void TXMLUnicode::AddAttrib(std::string_view Name, std::int32_t Value) { AddAttrib(Name, std::string_view(std::to_string(Value))); }
void TXMLUnicode::AddAttrib(std::string_view Name, double Value) { AddAttrib(Name, std::string_view(FormatFloatGeneral(Value))); }
// Digits counts the places after the point, and FormatFloatFixed limits it to 0..18: 2.5 with
// Digits 2 becomes "2.50".
void TXMLUnicode::AddAttrib(std::string_view Name, double Value, int Digits) {
  AddAttrib(Name, std::string_view(FormatFloatFixed(Value, Digits)));
}
void TXMLUnicode::AddAttrib(std::string_view Name, std::int64_t Value) { AddAttrib(Name, std::string_view(std::to_string(Value))); }
void TXMLUnicode::AddAttrib(std::string_view Name, const TGUID& Value) { AddAttrib(Name, std::string_view(GUIDToString(Value))); }

void TXMLUnicode::AddAttribColor(std::string_view Name, TColor Value) {
  // RRGGBB from the 0x00BBGGRR value.
  const std::uint32_t rgb = ((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF);
  // Six digits keep the leading zeros of a small red part: 0x00FF0000 swaps to 0x0000FF and is
  // written as "0000FF", while 0x000080FF gives "FF8000".
  AddAttrib(Name, std::string_view(IntToHex(rgb, 6)));
}

void TXMLUnicode::AddAttribHex(std::string_view Name, std::int32_t Value) {
  // The cast to 32 bits comes before the widening to the 64-bit parameter, so -1 gives eight F
  // digits and not the sixteen that sign extension would produce.
  AddAttrib(Name, std::string_view(IntToHex(static_cast<std::uint32_t>(Value))));
}

// With IsUTC false the value is taken as local time and the text ends in the local offset for that
// date.
void TXMLUnicode::AddAttribISODate(std::string_view Name, TDateTime Value, bool IsUTC) {
  AddAttrib(Name, std::string_view(FormatISODateTime(Value, IsUTC)));
}

// Opens a child and moves the cursor into it, so what follows is nested inside until CloseElement.
// FElementsOpen counts these moves; CreateElement and CreateArray both come through here, and each
// call needs one CloseElement.
TXMLElement* TXMLUnicode::CreateAndReturnElement(std::string_view Name, std::string_view Value) {
  TXMLElement* e = NewElement(FCurrentElement, Name);
  e->Text().SetValue(Value);
  FCurrentElement = e;
  ++FElementsOpen;
  return e;
}

void TXMLUnicode::CreateElement(std::string_view Name, std::string_view Value) { CreateAndReturnElement(Name, Value); }

TXMLElement* TXMLUnicode::CreateArray(std::string_view Name, std::string_view Value) {
  TXMLElement* e = CreateAndReturnElement(Name, Value);
  e->SetElementType(etArray);
  return e;
}

// Moves the cursor back to the parent. A call with no open element counted is ignored, so a
// surplus CloseElement cannot lift the cursor above the point where the first element was opened.
void TXMLUnicode::CloseElement() {
  if (FElementsOpen <= 0) return;
  if (FCurrentElement != nullptr) FCurrentElement = FCurrentElement->Parent();
  // Counted down even when the cursor is null, so the count still matches the calls made.
  --FElementsOpen;
}

void TXMLUnicode::WriteElement(std::string_view Name, std::string_view Value) { Leaf(*this, Name, Value, etString); }
void TXMLUnicode::WriteElementAnsi(std::string_view Name, std::string_view Value) {
  // The bytes are converted to UTF-8 before they enter the tree; the plain text overload stores
  // its argument as given.
  Leaf(*this, Name, platform::AnsiToUtf8(Value), etString);
}
void TXMLUnicode::WriteElement(std::string_view Name, std::int32_t Value) { Leaf(*this, Name, std::to_string(Value), etNumber); }
void TXMLUnicode::WriteElement(std::string_view Name, std::int64_t Value) { Leaf(*this, Name, std::to_string(Value), etNumber); }
void TXMLUnicode::WriteElement(std::string_view Name, std::uint32_t Value) { Leaf(*this, Name, std::to_string(Value), etNumber); }
// NaN and the infinities are written as NAN, INF and -INF, still typed as numbers, although
// TryReadFloat refuses those texts.
void TXMLUnicode::WriteElement(std::string_view Name, double Value) { Leaf(*this, Name, FormatFloatGeneral(Value), etNumber); }
void TXMLUnicode::WriteElement(std::string_view Name, bool Value) { Leaf(*this, Name, Value ? "1" : "0", etBoolean); }
void TXMLUnicode::WriteElement(std::string_view Name, std::uint16_t Value) { Leaf(*this, Name, std::to_string(Value), etNumber); }
void TXMLUnicode::WriteElement(std::string_view Name, const TGUID& Value) {
  WriteElement(Name, std::string_view(GUIDToString(Value)));
}
// Goes through the text overload, so the element is typed etString, unlike WriteElementHex, which
// marks its hexadecimal text as etNumber.
void TXMLUnicode::WriteHex(std::string_view Name, std::uint32_t Value) { WriteElement(Name, std::string_view(IntToHex(Value))); }
void TXMLUnicode::WriteHex(std::string_view Name, std::int64_t Value) {
  // The unsigned cast writes negative values in two's complement: -1 becomes sixteen F digits.
  WriteElement(Name, std::string_view(IntToHex(static_cast<std::uint64_t>(Value))));
}
// FormatDateTime has no field for milliseconds, so they are lost here; AddAttribISODate keeps
// them.
void TXMLUnicode::WriteDateTime(std::string_view Name, TDateTime Value) {
  WriteElement(Name, std::string_view(FormatDateTime(Value)));
}

// The caller chooses the type, and the text is not checked against it.
void TXMLUnicode::WriteElement(std::string_view Name, std::string_view Value, TElementType ElementType) {
  Leaf(*this, Name, Value, ElementType);
}

// Digits is a minimum width: 0xABC with Digits 6 is "000ABC", and a longer value is never cut.
void TXMLUnicode::WriteElementHex(std::string_view Name, std::uint32_t Value, int Digits) {
  Leaf(*this, Name, IntToHex(Value, Digits), etNumber);
}

// Base64 lets Value hold arbitrary bytes, including zeros and control characters that XML text
// cannot carry.
void TXMLUnicode::WriteElementBase64(std::string_view Name, std::string_view Value) {
  Leaf(*this, Name, EncodeBase64(Value), etString);
}

void TXMLUnicode::WriteCDATAElement(std::string_view Value) { NewCDATAElement(FCurrentElement, Value); }

}  // namespace quillan::foundation
