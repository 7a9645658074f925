#pragma once

// TXML: the server's older, compact document. It stores texts already escaped, writes UTF-8
// without line breaks (except after the declaration), parses byte buffers with a simple
// tag scanner, and can collapse finished subtrees into bytes while a large document is
// built. The server uses it for the clipboard paste buffer; the node classes live in their
// own namespace so they never mix with the main document's.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_base.h"
#include "platform/export.h"

namespace quillan::server::kzxml {

// Replaces the six references the reader knows (&gt; &lt; &quot; &amp; &apos; &#39;), in
// that order, as the older document reads stored texts.
QUILLAN_API std::string DecodeReferences(std::string_view Text);

using foundation::TColor;
using foundation::TDateTime;
using foundation::TGUID;

class TXML;

// Text of an element, stored as written (escaped).
class QUILLAN_API TXMLText {
 public:
  const std::string& Value() const noexcept { return FValue; }
  void SetValue(std::string_view Value) { FValue = Value; }
  void Add(std::string_view Value) { FValue += Value; }
  std::string AsString(std::string_view Default = {}) const;
  std::int32_t AsInteger(std::int32_t Default = 0) const noexcept;
  std::int64_t AsInt64(std::int64_t Default = 0) const noexcept;
  bool AsBool(bool Default = false) const noexcept;
  double AsFloat(double Default = 0) const noexcept;
  double ValueAsFloat() const noexcept { return AsFloat(0); }
  void SetValueAsFloat(double Value);

 private:
  std::string FValue;
};

// "Present" means a non-empty name: the shared stand-in for absent attributes has none.
class QUILLAN_API TXMLAttribute {
 public:
  TXMLAttribute() = default;
  TXMLAttribute(std::string_view Name, std::string_view Value) : FName(Name), FValue(Value) {}
  const std::string& Name() const noexcept { return FName; }
  const std::string& Value() const noexcept { return FValue; }
  bool Present() const noexcept { return !FName.empty(); }
  // The value of a present attribute even when empty; Default only for the stand-in.
  std::string AsString(std::string_view Default = {}) const;
  std::int32_t AsInteger(std::int32_t Default = 0) const noexcept;
  bool AsBool(bool Default = false) const noexcept;
  float AsSingle(float Default = 0) const noexcept;

 private:
  std::string FName;
  std::string FValue;
};

class QUILLAN_API TXMLElement {
 public:
  TXMLElement(TXML* Owner, TXMLElement* Parent, std::string_view Name);
  virtual ~TXMLElement();
  TXMLElement(const TXMLElement&) = delete;
  TXMLElement& operator=(const TXMLElement&) = delete;

  // The element's tree (or its collapsed bytes); IncludeCRLF has no effect.
  virtual void WriteXML(std::ostream& Stream, bool IncludeCRLF);

  const std::string& Name() const noexcept { return FName; }
  TXMLElement* Parent() const noexcept { return FParent; }
  int Index() const noexcept { return FIndex; }
  TXMLText& Text() noexcept { return FText; }
  bool Collapsed() const noexcept { return FCollapsed != nullptr; }
  int Count() const noexcept { return static_cast<int>(FElements.size()); }
  int AttributeCount() const noexcept { return static_cast<int>(FAttributes.size()); }
  TXMLElement* GetElement(int Index) const noexcept;
  TXMLAttribute* GetAttribute(int Index) const noexcept;
  // The named attribute, or the shared stand-in.
  const TXMLAttribute& Attrib(std::string_view Name) const noexcept;
  TXMLAttribute* AddAttribute(std::string_view Name, std::string_view Value);
  TXMLElement* ByName(std::string_view Name) const noexcept;
  // Depth first in document order.
  TXMLElement* Find(std::string_view Name) const noexcept;

 private:
  friend class TXML;
  TXMLElement* FParent;
  int FIndex = -1;
  std::vector<std::unique_ptr<TXMLAttribute>> FAttributes;
  std::vector<std::unique_ptr<TXMLElement>> FElements;
  std::string FName;
  TXMLText FText;
  TXML* FOwner;
  std::unique_ptr<std::string> FCollapsed;
};

class QUILLAN_API TXML : public foundation::TXMLBase {
 public:
  TXML();
  virtual ~TXML();
  TXML(const TXML&) = delete;
  TXML& operator=(const TXML&) = delete;

  // Builder. Text slots 0, 11 and 12 escape & > < " ' before storing; the others store
  // their text forms as they are.
  void AddAttrib(std::string_view Name, std::string_view Value) override;
  void AddAttrib(std::string_view Name, bool Value) override;
  void AddAttrib(std::string_view Name, std::int32_t Value) override;
  void AddAttrib(std::string_view Name, double Value) override;
  void AddAttrib(std::string_view Name, double Value, int Digits) override;
  void AddAttrib(std::string_view Name, std::int64_t Value) override;
  void AddAttrib(std::string_view Name, const TGUID& Value) override;
  void AddAttribColor(std::string_view Name, TColor Value) override;
  void AddAttribHex(std::string_view Name, std::int32_t Value) override;
  void CreateElement(std::string_view Name, std::string_view Value) override;
  // Collapses the cursor's element when CollapseNodes and CollapseLevel < ElementsOpen,
  // then moves to its parent. Without a cursor it does nothing.
  void CloseElement() override;
  void WriteElement(std::string_view Name, std::string_view Value) override;
  void WriteElementAnsi(std::string_view Name, std::string_view Value) override;
  void WriteElement(std::string_view Name, std::int32_t Value) override;
  void WriteElement(std::string_view Name, std::int64_t Value) override;
  void WriteElement(std::string_view Name, std::uint32_t Value) override;
  void WriteElement(std::string_view Name, double Value) override;
  void WriteElement(std::string_view Name, bool Value) override;
  void WriteElement(std::string_view Name, std::uint16_t Value) override;
  void WriteElement(std::string_view Name, const TGUID& Value) override;
  void WriteHex(std::string_view Name, std::uint32_t Value) override;
  void WriteHex(std::string_view Name, std::int64_t Value) override;
  void WriteDateTime(std::string_view Name, TDateTime Value) override;
  bool SaveToStream(std::ostream& Stream, bool IncludeCRLF) override;
  using TXMLBase::AddAttrib;
  using TXMLBase::CreateElement;
  using TXMLBase::WriteElement;

  bool SaveToString(std::string& Value);
  bool SaveToFile(const std::string& FileName);

  // Reading (no entities beyond the five and &#39;, no comments or CDATA).
  bool LoadFromBuffer(const void* Buf, std::size_t Size);
  bool LoadFromString(std::string_view Value) { return LoadFromBuffer(Value.data(), Value.size()); }

  void Clear();

  TXMLElement* Root() const noexcept { return FRootElement.get(); }
  TXMLElement* Current() const noexcept { return FCurrentElement; }
  void SetCurrentElement(TXMLElement* Element) noexcept { FCurrentElement = Element; }
  bool SetRoot() noexcept;
  bool Up() noexcept;
  // "\"-separated names from the root's children; the cursor moves to the root first.
  TXMLElement* ByPath(std::string_view Path);
  bool SetPath(std::string_view Path);
  const TXMLAttribute& GetAttrib(std::string_view Name) const noexcept;
  bool AttribExists(std::string_view Name) const noexcept;
  TXMLText& GetText() noexcept;
  TXMLText& TextByName(std::string_view Name) noexcept;

  bool Eof() const noexcept { return FEOF; }
  std::int32_t ElementsOpen() const noexcept { return FElementsOpen; }
  int ElementCount() const noexcept { return static_cast<int>(FElementList.size()); }
  bool WriteDocType() const noexcept { return FWriteDocType; }
  void SetWriteDocType(bool Value) noexcept { FWriteDocType = Value; }
  bool CollapseNodes() const noexcept { return FCollapseNodes; }
  void SetCollapseNodes(bool Value) noexcept { FCollapseNodes = Value; }
  std::int32_t CollapseLevel() const noexcept { return FCollapseLevel; }
  void SetCollapseLevel(std::int32_t Value) noexcept { FCollapseLevel = Value; }
  // Returns and clears the last failure text.
  std::string LastError();

  // & > < " ' as the builder stores them.
  static std::string Escape(std::string_view Text);

 private:
  friend class TXMLElement;
  TXMLElement* NewElement(std::string_view Name);
  void AddLeaf(std::string_view Name, std::string_view StoredText);
  void AddStoredAttrib(std::string_view Name, std::string_view StoredValue);
  void Collapse(TXMLElement* Element);
  void Unregister(TXMLElement* Element) noexcept;
  void OpenTag(std::string_view Tag);
  void CloseTag();
  void FlushText();

  std::unique_ptr<TXMLElement> FRootElement;
  TXMLElement* FCurrentElement = nullptr;
  bool FEOF = false;
  bool FTagOpen = false;
  bool FBetweenTags = false;
  bool FLastCharWasClosingSlash = false;
  std::string FData;
  std::int32_t FElementsOpen = 0;
  std::string FLastError;
  std::vector<TXMLElement*> FElementList;
  bool FWriteDocType = true;
  bool FCollapseNodes = false;
  std::int32_t FCollapseLevel = 0;
  TXMLText FDummyText;
};

}  // namespace quillan::server::kzxml
