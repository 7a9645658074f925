#pragma once

// The host's implementation of the XML interfaces over TXMLUnicode.

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/xml_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::contract {

// IXML over one document. Not reference-counted: whoever makes it frees it, after the call
// that received its IXML.
class QUILLAN_API TXMLi final : public TNonRefCountedObject<IXML> {
 public:
  // A new empty document, owned.
  TXMLi();
  // Wraps xml without owning it. A null document is replaced by an owned empty one, so
  // every operation has somewhere to go.
  explicit TXMLi(foundation::TXMLUnicode* xml);
  // Frees the document only when OwnsXML.
  ~TXMLi() override;

  foundation::TXMLUnicode* XML() const noexcept { return FXML; }
  bool OwnsXML() const noexcept { return FOwnsXML; }
  void SetOwnsXML(bool Value) noexcept { FOwnsXML = Value; }

  void* GetObject() override;
  void CreateElement(std::string_view Name) override;
  void CreateElementWithText(std::string_view Name, std::string_view Value) override;
  void CloseElement() override;
  void WriteElement(std::string_view Name, std::string_view Value) override;
  void WriteElementInt(std::string_view Name, std::int32_t Value) override;
  void WriteElementInt64(std::string_view Name, std::int64_t Value) override;
  void WriteElementCardinal(std::string_view Name, std::uint32_t Value) override;
  void WriteElementHex(std::string_view Name, std::uint32_t Value, std::int32_t Digits) override;
  void WriteElementFloat(std::string_view Name, double Value) override;
  void WriteElementBool(std::string_view Name, bool Value) override;
  void WriteElementGUID(std::string_view Name, const TGUID& Value) override;
  void WriteElementWord(std::string_view Name, std::uint16_t Value) override;
  void WriteCDATAElement(std::string_view Value) override;
  void AddAttrib(std::string_view Name, std::string_view Value) override;
  void AddAttribBool(std::string_view Name, bool Value) override;
  void AddAttribCardinal(std::string_view Name, std::uint32_t Value) override;
  void AddAttribInt(std::string_view Name, std::int32_t Value) override;
  void AddAttribFloat(std::string_view Name, double Value) override;
  void AddAttribInt64(std::string_view Name, std::int64_t Value) override;
  void PushBookMark() override;
  void PopBookMark() override;
  bool MoveTo(std::string_view Name, bool Recursive) override;
  bool Next(std::string_view Name) override;
  bool ElementExists(std::string_view Name) override;
  TInterfacePtr<IXMLElement> TextByName(std::string_view Name) override;
  TInterfacePtr<IXMLAttribute> GetAttrib(std::string_view Name) override;

 private:
  foundation::TXMLUnicode* FXML;
  bool FOwnsXML;
};

// The document behind an IXML the host handed out.
inline foundation::TXMLUnicode* DocumentOf(IXML* xml) noexcept {
  return xml == nullptr ? nullptr : static_cast<TXMLi*>(xml->GetObject())->XML();
}

// A view of one element text (not owned); the stand-in text of failed lookups reads as
// missing.
class QUILLAN_API TXMLElementi final : public TInterfacedObject<IXMLElement> {
 public:
  explicit TXMLElementi(foundation::TXMLText& Text) : FText(&Text) {}

  std::string AsString(std::string_view Default) override;
  std::int32_t AsInteger(std::int32_t Default) override;
  std::uint32_t AsDWORDHex(std::uint32_t Default) override;
  std::uint32_t AsDWORD(std::uint32_t Default) override;
  std::int64_t AsInt64(std::int64_t Default) override;
  bool AsBool(bool Default) override;
  double AsFloat(double Default) override;
  bool AsGUID(TGUID& GUID) override;

 private:
  foundation::TXMLText* FText;
};

// A view of one attribute (not owned).
class QUILLAN_API TXMLAttributei final : public TInterfacedObject<IXMLAttribute> {
 public:
  explicit TXMLAttributei(foundation::TXMLAttribute& Attribute) : FAttribute(&Attribute) {}

  std::string AsString(std::string_view Default) override;
  std::int32_t AsInteger(std::int32_t Default) override;
  std::uint32_t AsDWORD(std::uint32_t Default) override;
  std::int64_t AsInt64(std::int64_t Default) override;
  bool AsBool(bool Default) override;

 private:
  foundation::TXMLAttribute* FAttribute;
};

}  // namespace quillan::contract
