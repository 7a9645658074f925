#pragma once

// The receive path of a Consolia source: the stream of empty elements ending in "/>" cut
// into elements (TConsoliaSplitter), and each element applied to the two flat indexes or the
// parameter tree (TConsoliaStore), which also answers the lookups of requests.
//
// Neither class locks: the source holds its lock around every call into the store.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/xml_interfaces.h"
#include "foundation/fast_list.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::plugins::consolia {

// Held bytes beyond this many without an element end are garbage: the first kHeldDrop go.
inline constexpr std::size_t kHeldLimit = 6000;
inline constexpr std::size_t kHeldDrop = 5000;
// A partial element older than this is dropped when the next data arrives.
inline constexpr std::int64_t kStaleMs = 1000;
// Array indexes above this are refused, and so is an OID that would add more than
// kMaxNewElements elements (arrays of arrays multiply) or fill the tree past
// kMaxTreeElements: one short element must not grow the tree without end.
inline constexpr int kMaxArrayIndex = 4096;
inline constexpr int kMaxNewElements = 16384;
inline constexpr int kMaxTreeElements = 262144;

inline constexpr const char* kOverflowText =
    "Recoverable buffer overflow occured. More than 6000 bytes of unrecognized data was received.";

// The bytes of one TCP connection not yet consumed.
class QUILLAN_API TConsoliaSplitter {
 public:
  // New bytes arrived at Now. Held bytes left from a read more than kStaleMs ago are
  // dropped first; unless they were a lone CR, Timeout receives the time-out text.
  void Append(std::string_view Chunk, std::int64_t Now, std::string& Timeout);
  // Cuts every complete element from the front, bytes before its last "<" dropped; Element
  // gets each (a piece with no "<" too: the parser refuses it). Then the overflow rule:
  // true when it dropped bytes.
  bool Split(const std::function<void(std::string_view Element)>& Element);
  std::string_view Held() const { return std::string_view(FData).substr(FStart); }
  void Clear();

 private:
  std::string FData;
  std::size_t FStart = 0;  // consumed bytes at the front of FData
  bool FSeen = false;
  std::int64_t FLastTimeStamp = 0;
};

struct TConsoliaValue {
  std::string OID, Name, Value, Numeric;
};

struct TConsoliaSwitches {
  bool DataAsTree = false;
  bool IncludeParams = false;
  bool WrapIndices = false;
};

// One flat index: keys compared ignoring case, kept sorted; it owns its values.
class QUILLAN_API TConsoliaIndex {
 public:
  TConsoliaValue* Find(std::string_view Key);
  void Add(std::string_view Key, const TConsoliaValue& Value);
  int Count() const { return FList.Count(); }
  const TConsoliaValue* At(int Index) const { return static_cast<const TConsoliaValue*>(FList.GetValueByIndex(Index)); }

 private:
  foundation::TFastStringList FList;
  std::vector<std::unique_ptr<TConsoliaValue>> FValues;
};

class QUILLAN_API TConsoliaStore {
 public:
  TConsoliaStore();
  TConsoliaStore(const TConsoliaStore&) = delete;
  TConsoliaStore& operator=(const TConsoliaStore&) = delete;

  void SetSwitches(const TConsoliaSwitches& Switches) { FSwitches = Switches; }
  const TConsoliaSwitches& Switches() const { return FSwitches; }

  // Parses one element text (UTF-8) and applies it; false with Error when it was refused
  // (nothing stored then).
  bool Apply(std::string_view ElementText, std::string& Error);
  // Data changed since the flag was last taken.
  bool Changed() const { return FDataChanged; }
  void SetChanged() { FDataChanged = true; }
  bool TakeChanged() { return std::exchange(FDataChanged, false); }

  // The tree becomes the lone element "root"; the flat indexes stay.
  void ClearTree();
  const foundation::TXMLUnicode& Document() const { return FXMLTree; }
  int Count() const { return FKeyListByOID.Count(); }
  TConsoliaIndex& ByOID() { return FKeyListByOID; }
  TConsoliaIndex& ByName() { return FKeyListByName; }

  // A cell by request texts (after key resolution): tree or flat by the switches.
  bool Lookup(std::string_view Column, std::string_view Row, std::string& Value);
  // Browse output of the mode: the tree's copy, or the flat grid.
  void WriteBrowse(contract::IXML* xml) const;
  void WriteFlatGrid(contract::IXML* xml) const;
  bool Tree() const { return FSwitches.DataAsTree; }

 private:
  bool ApplyFlat(const TConsoliaValue& Value);
  bool ApplyTree(const TConsoliaValue& Value, std::string& Error);
  bool LookupTree(std::string_view Column, std::string_view Row, std::string& Value);
  bool LookupFlat(std::string_view Column, std::string_view Row, std::string& Value);
  // The entry a text row names; Position tells a bracket position ("<n>").
  const TConsoliaValue* RowEntry(std::string_view Row, bool& Position);

  TConsoliaSwitches FSwitches;
  TConsoliaIndex FKeyListByOID;
  TConsoliaIndex FKeyListByName;
  foundation::TXMLUnicode FXMLTree;
  foundation::TXMLUnicode FElement;  // the element being parsed, reused
  bool FDataChanged = true;
};

// A token as an element name: letters, digits, "_", "-", "." and non-ASCII, not starting
// with a digit, "-" or ".".
QUILLAN_API bool ValidElementName(std::string_view Name);

}  // namespace quillan::plugins::consolia
