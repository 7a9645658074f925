#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "foundation/guid.h"
#include "foundation/xml_conversions.h"
#include "platform/export.h"

namespace quillan::foundation {

// 0x00BBGGRR; a high byte of 0xFF names a system colour by its index.
using TColor = std::uint32_t;

// The abstract builder: code that adds attributes and elements to an XML output without
// knowing the concrete document. The order of the operations is part of the binary layout
// shared by the server and the plug-ins: append, never reorder.
class QUILLAN_API TXMLBase {
 public:
  virtual void AddAttrib(std::string_view Name, std::string_view Value) = 0;          // 0
  virtual void AddAttrib(std::string_view Name, bool Value) = 0;                      // 1
  virtual void AddAttrib(std::string_view Name, std::int32_t Value) = 0;              // 2
  virtual void AddAttrib(std::string_view Name, double Value) = 0;                    // 3
  virtual void AddAttrib(std::string_view Name, double Value, int Digits) = 0;        // 4
  virtual void AddAttrib(std::string_view Name, std::int64_t Value) = 0;              // 5
  virtual void AddAttrib(std::string_view Name, const TGUID& Value) = 0;              // 6
  virtual void AddAttribColor(std::string_view Name, TColor Value) = 0;               // 7
  virtual void AddAttribHex(std::string_view Name, std::int32_t Value) = 0;           // 8
  virtual void CreateElement(std::string_view Name, std::string_view Value) = 0;      // 9
  virtual void CloseElement() = 0;                                                    // 10
  virtual void WriteElement(std::string_view Name, std::string_view Value) = 0;       // 11
  // Value in the ANSI code page.
  virtual void WriteElementAnsi(std::string_view Name, std::string_view Value) = 0;   // 12
  virtual void WriteElement(std::string_view Name, std::int32_t Value) = 0;           // 13
  virtual void WriteElement(std::string_view Name, std::int64_t Value) = 0;           // 14
  virtual void WriteElement(std::string_view Name, std::uint32_t Value) = 0;          // 15
  virtual void WriteElement(std::string_view Name, double Value) = 0;                 // 16
  virtual void WriteElement(std::string_view Name, bool Value) = 0;                   // 17
  virtual void WriteElement(std::string_view Name, std::uint16_t Value) = 0;          // 18
  virtual void WriteElement(std::string_view Name, const TGUID& Value) = 0;           // 19
  virtual void WriteHex(std::string_view Name, std::uint32_t Value) = 0;              // 20
  virtual void WriteHex(std::string_view Name, std::int64_t Value) = 0;               // 21
  virtual void WriteDateTime(std::string_view Name, TDateTime Value) = 0;             // 22
  virtual bool SaveToStream(std::ostream& Stream, bool IncludeCRLF) = 0;              // 23

  // A string literal would otherwise pick the Boolean overloads.
  void AddAttrib(std::string_view Name, const char* Value) { AddAttrib(Name, std::string_view(Value)); }
  void WriteElement(std::string_view Name, const char* Value) { WriteElement(Name, std::string_view(Value)); }
  void CreateElement(std::string_view Name) { CreateElement(Name, std::string_view()); }

 protected:
  TXMLBase() = default;
  ~TXMLBase() = default;
};

}  // namespace quillan::foundation
