/*
 * Adapts a TXMLUnicode document to the plug-in interfaces by forwarding each operation to it.
 * TXMLi passes writes, cursor moves and lookups straight on, so the cursor and bookmarks live in
 * the document and are shared with whoever else uses it. TextByName and GetAttrib wrap the node
 * they find in a new view object, whose getters forward to that node in turn. Only the ownership
 * of the document is decided here.
 */
#include "contract/xml_i.h"

namespace quillan::contract {

using foundation::TXMLUnicode;

TXMLi::TXMLi() : FXML(new TXMLUnicode()), FOwnsXML(true) {}

TXMLi::TXMLi(TXMLUnicode* xml) : FXML(xml), FOwnsXML(false) {
  // FXML is never null after construction, which is why the forwarding methods use it unchecked.
  // The replacement document is owned, since the caller has no pointer of its own to free.
  if (FXML == nullptr) {
    FXML = new TXMLUnicode();
    FOwnsXML = true;
  }
}

TXMLi::~TXMLi() {
  // The flag is read at destruction, so a SetOwnsXML call after construction decides who frees the
  // document.
  if (FOwnsXML) delete FXML;
}

// DocumentOf casts this void pointer straight back to TXMLi, so it must be the TXMLi address
// itself and not that of a base class.
void* TXMLi::GetObject() { return this; }

void TXMLi::CreateElement(std::string_view Name) { FXML->CreateElement(Name, std::string_view()); }
void TXMLi::CreateElementWithText(std::string_view Name, std::string_view Value) { FXML->CreateElement(Name, Value); }
void TXMLi::CloseElement() { FXML->CloseElement(); }
void TXMLi::WriteElement(std::string_view Name, std::string_view Value) { FXML->WriteElement(Name, Value); }
// The typed writers differ only in the type of Value, which picks the WriteElement overload;
// changing a parameter type here can silently change the text written.
void TXMLi::WriteElementInt(std::string_view Name, std::int32_t Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteElementInt64(std::string_view Name, std::int64_t Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteElementCardinal(std::string_view Name, std::uint32_t Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteElementHex(std::string_view Name, std::uint32_t Value, std::int32_t Digits) {
  FXML->WriteElementHex(Name, Value, Digits);
}
void TXMLi::WriteElementFloat(std::string_view Name, double Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteElementBool(std::string_view Name, bool Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteElementGUID(std::string_view Name, const TGUID& Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteElementWord(std::string_view Name, std::uint16_t Value) { FXML->WriteElement(Name, Value); }
void TXMLi::WriteCDATAElement(std::string_view Value) { FXML->WriteCDATAElement(Value); }
void TXMLi::AddAttrib(std::string_view Name, std::string_view Value) { FXML->AddAttrib(Name, Value); }
void TXMLi::AddAttribBool(std::string_view Name, bool Value) { FXML->AddAttrib(Name, Value); }
// Through the 64-bit form so the top bit never reads as a sign.
void TXMLi::AddAttribCardinal(std::string_view Name, std::uint32_t Value) {
  FXML->AddAttrib(Name, static_cast<std::int64_t>(Value));
}
void TXMLi::AddAttribInt(std::string_view Name, std::int32_t Value) { FXML->AddAttrib(Name, Value); }
void TXMLi::AddAttribFloat(std::string_view Name, double Value) { FXML->AddAttrib(Name, Value); }
void TXMLi::AddAttribInt64(std::string_view Name, std::int64_t Value) { FXML->AddAttrib(Name, Value); }
void TXMLi::PushBookMark() { FXML->PushBookMark(); }
void TXMLi::PopBookMark() { FXML->PopBookMark(); }
bool TXMLi::MoveTo(std::string_view Name, bool Recursive) { return FXML->MoveTo(Name, Recursive); }
bool TXMLi::Next(std::string_view Name) { return FXML->Next(Name); }
bool TXMLi::ElementExists(std::string_view Name) { return FXML->ElementExists(Name); }

TInterfacePtr<IXMLElement> TXMLi::TextByName(std::string_view Name) {
  // The view keeps a pointer to the text, not a copy, so it reads the text as it stands when a
  // getter is called. A failed lookup still yields a view, never a null pointer.
  return TInterfacePtr<IXMLElement>(new TXMLElementi(FXML->TextByName(Name)));
}

TInterfacePtr<IXMLAttribute> TXMLi::GetAttrib(std::string_view Name) {
  return TInterfacePtr<IXMLAttribute>(new TXMLAttributei(FXML->GetAttrib(Name)));
}

std::string TXMLElementi::AsString(std::string_view Default) { return FText->AsString(Default); }
std::int32_t TXMLElementi::AsInteger(std::int32_t Default) { return FText->AsInteger(Default); }
std::uint32_t TXMLElementi::AsDWORDHex(std::uint32_t Default) { return FText->AsDWORDHex(Default); }
std::uint32_t TXMLElementi::AsDWORD(std::uint32_t Default) { return FText->AsDWORD(Default); }
std::int64_t TXMLElementi::AsInt64(std::int64_t Default) { return FText->AsInt64(Default); }
bool TXMLElementi::AsBool(bool Default) { return FText->AsBool(Default); }
double TXMLElementi::AsFloat(double Default) { return FText->AsFloat(Default); }
// Takes no default: the result alone tells whether GUID was read.
bool TXMLElementi::AsGUID(TGUID& GUID) { return FText->AsGUID(GUID); }

std::string TXMLAttributei::AsString(std::string_view Default) { return FAttribute->AsString(Default); }
std::int32_t TXMLAttributei::AsInteger(std::int32_t Default) { return FAttribute->AsInteger(Default); }
std::uint32_t TXMLAttributei::AsDWORD(std::uint32_t Default) { return FAttribute->AsDWORD(Default); }
std::int64_t TXMLAttributei::AsInt64(std::int64_t Default) { return FAttribute->AsInt64(Default); }
bool TXMLAttributei::AsBool(bool Default) { return FAttribute->AsBool(Default); }

}  // namespace quillan::contract
