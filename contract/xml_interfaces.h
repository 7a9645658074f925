#pragma once

// The XML interfaces the host hands to plug-ins: IXML writes into and reads from one of the
// host's documents through a fixed slot layout; IXMLElement and IXMLAttribute are small
// typed views of one text or attribute.
//
// An IXML is valid only during the call it is passed to (the host frees it right after);
// never keep it. Views are reference-counted and may be kept, but they point into the
// document: do not use one after the document is freed or its node deleted.

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/interface_base.h"

namespace quillan::contract {

// The text of one element (TXMLText getters); each getter returns Default when the text is
// missing or does not convert.
class IXMLElement : public IUnknown {
 public:
  // {AFAF4CAC-4056-4BC6-AB8C-F7F807A1B79D}
  static constexpr TGUID IID{0xAFAF4CAC, 0x4056, 0x4BC6, {0xAB, 0x8C, 0xF7, 0xF8, 0x07, 0xA1, 0xB7, 0x9D}};

  // Default when the text is blank.
  virtual std::string AsString(std::string_view Default) = 0;   // 1
  virtual std::int32_t AsInteger(std::int32_t Default) = 0;     // 2
  virtual std::uint32_t AsDWORDHex(std::uint32_t Default) = 0;  // 3
  virtual std::uint32_t AsDWORD(std::uint32_t Default) = 0;     // 4
  virtual std::int64_t AsInt64(std::int64_t Default) = 0;       // 5
  // Default when empty, else true exactly for "1".
  virtual bool AsBool(bool Default) = 0;       // 6
  virtual double AsFloat(double Default) = 0;  // 7
  // True and GUID set when the text is a braced GUID.
  virtual bool AsGUID(TGUID& GUID) = 0;  // 8

 protected:
  ~IXMLElement() = default;
};

// One attribute (TXMLAttribute getters), Default when missing or unreadable.
class IXMLAttribute : public IUnknown {
 public:
  // {81FE9D07-8CED-4071-9D38-9B2C519EF36A}
  static constexpr TGUID IID{0x81FE9D07, 0x8CED, 0x4071, {0x9D, 0x38, 0x9B, 0x2C, 0x51, 0x9E, 0xF3, 0x6A}};

  // Default when the value is empty.
  virtual std::string AsString(std::string_view Default) = 0;  // 1
  virtual std::int32_t AsInteger(std::int32_t Default) = 0;    // 2
  virtual std::uint32_t AsDWORD(std::uint32_t Default) = 0;    // 3
  virtual std::int64_t AsInt64(std::int64_t Default) = 0;      // 4
  virtual bool AsBool(bool Default) = 0;                       // 5

 protected:
  ~IXMLAttribute() = default;
};

// Builder and cursor operations on the wrapped document, exactly as the document's own
// operations of the same meaning. Leaf writes append a child to the cursor element;
// attribute writes act on the cursor element. Numbers are written locale-free.
class IXML : public IUnknown {
 public:
  // {E1D27D48-A0F8-49C4-B137-C3DD60BB1240}
  static constexpr TGUID IID{0xE1D27D48, 0xA0F8, 0x49C4, {0xB1, 0x37, 0xC3, 0xDD, 0x60, 0xBB, 0x12, 0x40}};

  // The implementing TXMLi (the same pointer on every call); DocumentOf (xml_i.h) gives
  // its document.
  virtual void* GetObject() = 0;  // 1
  // Opens a child element (empty text / with text) and makes it the cursor.
  virtual void CreateElement(std::string_view Name) = 0;                                 // 2
  virtual void CreateElementWithText(std::string_view Name, std::string_view Value) = 0;  // 3
  // The cursor goes back to the parent of the last opened element.
  virtual void CloseElement() = 0;                                                    // 4
  virtual void WriteElement(std::string_view Name, std::string_view Value) = 0;       // 5
  virtual void WriteElementInt(std::string_view Name, std::int32_t Value) = 0;        // 6
  virtual void WriteElementInt64(std::string_view Name, std::int64_t Value) = 0;      // 7
  virtual void WriteElementCardinal(std::string_view Name, std::uint32_t Value) = 0;  // 8
  // Upper-case hexadecimal, at least Digits digits.
  virtual void WriteElementHex(std::string_view Name, std::uint32_t Value, std::int32_t Digits) = 0;  // 9
  // General number format.
  virtual void WriteElementFloat(std::string_view Name, double Value) = 0;  // 10
  // "1" or "0".
  virtual void WriteElementBool(std::string_view Name, bool Value) = 0;  // 11
  // Braced upper-case GUID.
  virtual void WriteElementGUID(std::string_view Name, const TGUID& Value) = 0;     // 12
  virtual void WriteElementWord(std::string_view Name, std::uint16_t Value) = 0;    // 13
  virtual void WriteCDATAElement(std::string_view Value) = 0;                       // 14
  virtual void AddAttrib(std::string_view Name, std::string_view Value) = 0;        // 15
  virtual void AddAttribBool(std::string_view Name, bool Value) = 0;                // 16
  // Always unsigned decimal: 4294967295, never -1.
  virtual void AddAttribCardinal(std::string_view Name, std::uint32_t Value) = 0;  // 17
  virtual void AddAttribInt(std::string_view Name, std::int32_t Value) = 0;        // 18
  virtual void AddAttribFloat(std::string_view Name, double Value) = 0;            // 19
  virtual void AddAttribInt64(std::string_view Name, std::int64_t Value) = 0;      // 20
  // Saves / restores the cursor (a stack).
  virtual void PushBookMark() = 0;  // 21
  virtual void PopBookMark() = 0;   // 22
  // Moves the cursor to the first child (with Recursive, descendant) named Name.
  virtual bool MoveTo(std::string_view Name, bool Recursive) = 0;  // 23
  // From an element named Name: to its next sibling of that name; otherwise to the
  // cursor's first child of that name. False (cursor unchanged) when there is none.
  virtual bool Next(std::string_view Name) = 0;           // 24
  virtual bool ElementExists(std::string_view Name) = 0;  // 25
  // A new view of the text of the cursor's first child named Name (a view whose getters
  // give their defaults when there is none).
  virtual TInterfacePtr<IXMLElement> TextByName(std::string_view Name) = 0;  // 26
  // A new view of the cursor's attribute Name (defaults when there is none).
  virtual TInterfacePtr<IXMLAttribute> GetAttrib(std::string_view Name) = 0;  // 27

 protected:
  ~IXML() = default;
};

}  // namespace quillan::contract
