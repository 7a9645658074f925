#pragma once

// The node classes of the XML document: texts, attributes, elements. Texts are UTF-8.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"
#include "foundation/xml_conversions.h"
#include "platform/export.h"

namespace quillan::foundation {

class TXMLUnicode;
class TXMLElement;
class TTextWriter;  // the serialiser's output, defined with the writer
class TElementPool;

namespace xml_detail {
// Storage of the pointer lists below: from the document's pool when there is one, else
// from the heap. Count is the list's capacity (a power of two).
inline void** AllocateNodeList(TElementPool* Pool, std::size_t Count);
inline void FreeNodeList(TElementPool* Pool, void** List, std::size_t Count) noexcept;
// True when a list of Count pointers came from the heap (no pool).
inline bool NodeListOnHeap(const TElementPool* Pool, std::size_t) noexcept { return Pool == nullptr; }
// The children of one element grouped by name (see TXMLElement::ChildIndex).
struct TChildIndex;

// The name of elements and attributes. The names documents use are few and the same again
// and again (the tags of a protocol, the keys of a feed), so the process keeps one of each
// for all documents and threads: a node costs a pointer, not a string of its own, and the
// string Name() hands out exists from the start, so readers never make one. Shared names
// are never freed; their number and length are bounded, and a name beyond the bounds is
// owned by its node instead.
struct TXMLName {
  std::string Text;
  // The first eight characters, case folded, as one number: sorting attributes compares
  // the names themselves only where these are the same.
  std::uint64_t SortKey = 0;
  // The name as an attribute's in a tag, followed by '="', as one word (its bytes in memory
  // order) and the mask of those bytes: the reader tells a sibling's attribute with one
  // comparison. A mask of 0 for longer names and those that could not stand in a tag so.
  std::uint64_t InTag = 0;
  std::uint64_t InTagMask = 0;
  bool Owned = false;  // freed with its node
};
// Characters that end a name in a tag: blanks, ">", "/", "=", the double quote and (so
// that names never hold a zero byte by accident of a table) NUL.
constexpr bool EndsNameInTag(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '=' || c == '"' || c == '\0';
}
// The shared name Name, or a new owned one when Name is beyond the bounds. Safe on any
// thread.
QUILLAN_API const TXMLName* NameOf(std::string_view Name);
// The shared name Name, or nullptr when Name is beyond the bounds.
QUILLAN_API const TXMLName* SharedName(std::string_view Name);
// The empty name of default-made nodes (the stand-ins).
QUILLAN_API const TXMLName* NoName() noexcept;

// The string a text or attribute value hands out. Those of a document's nodes are listed
// by its pool, which frees them all with the document (see TElementPool).
struct TMadeText {
  std::string Text;
  TMadeText* Next = nullptr;      // the pool's list of all its made texts
  TMadeText* NextFree = nullptr;  // the pool's list of those no node holds any more
  bool InPool = false;            // storage from the pool, not the heap
};

// The characters of a text or an attribute value, always at Data (NUL-terminated). What
// the reader reads stays where it put it, in the document's storage; the std::string the
// API hands out is made only when first asked for. Readers share a document across
// threads, so that first request may come from several at once: the string is published
// atomically and the first one published is kept. Changes are exclusive: they change the
// string and point the characters at it.
class QUILLAN_API TLazyText {
 public:
  TLazyText() = default;
  explicit TLazyText(std::string_view Value) {
    if (!Value.empty()) Assign(Value);
  }
  // Size characters at Data, followed by a NUL, listed by Pool (see SetView, SetPool).
  TLazyText(const char* Data, std::size_t Size, TElementPool* Pool) noexcept : FData(Data), FSize(Size), FPool(Pool) {}
  ~TLazyText();
  TLazyText(const TLazyText&) = delete;
  TLazyText& operator=(const TLazyText&) = delete;

  std::string_view View() const noexcept { return {FData, FSize}; }
  const char* CStr() const noexcept { return FData; }
  // The value as a string, made on the first call for characters read.
  const std::string& String() const {
    if (const TMadeText* made = FMade.load(std::memory_order_acquire)) return made->Text;
    return Make();
  }
  // True while the characters are not (yet) a string's.
  bool IsView() const noexcept { return FMade.load(std::memory_order_relaxed) == nullptr; }
  // The value becomes a copy of Value (which may be this value's own characters).
  void Assign(std::string_view Value);
  // Changes the string in place: Change(std::string&).
  template <typename TChange>
  void Change(TChange&& Changer) {
    TMadeText* made = Own();
    Changer(made->Text);
    FData = made->Text.c_str();
    FSize = made->Text.size();
  }
  // Size characters at Data, followed by a NUL, that live as long as this value; only for
  // a value without string (IsView).
  void SetView(const char* Data, std::size_t Size) noexcept {
    FData = Data;
    FSize = Size;
  }
  // The pool that lists this value's string (nullptr: the value frees it itself); set
  // before the value has one.
  void SetPool(TElementPool* Pool) noexcept { FPool = Pool; }
  TElementPool* Pool() const noexcept { return FPool; }

 private:
  const std::string& Make() const;
  // The string, holding the characters.
  TMadeText* Own();

  const char* FData = "";
  std::size_t FSize = 0;
  mutable std::atomic<TMadeText*> FMade{nullptr};
  TElementPool* FPool = nullptr;
};
}  // namespace xml_detail

// The child and attribute lists: a plain array of pointers whose storage comes from the
// document's pool, so building and freeing a document costs no allocation per list. The
// owner passes the pool (nullptr: the heap) to every call that allocates or frees and
// frees the storage itself; the list has no destructor of its own.
template <typename T>
class TNodeList {
 public:
  TNodeList() = default;
  TNodeList(const TNodeList&) = delete;
  TNodeList& operator=(const TNodeList&) = delete;

  std::size_t size() const noexcept { return FSize; }
  std::size_t capacity() const noexcept { return FCapacity; }
  bool empty() const noexcept { return FSize == 0; }
  T*& operator[](std::size_t i) noexcept { return FData[i]; }
  T* operator[](std::size_t i) const noexcept { return FData[i]; }
  T* back() const noexcept { return FData[FSize - 1]; }
  T** begin() const noexcept { return FData; }
  T** end() const noexcept { return FData + FSize; }

  void reserve(TElementPool* Pool, std::size_t Count) {
    if (Count <= FCapacity) return;
    std::size_t cap = FCapacity == 0 ? 2 : FCapacity;
    while (cap < Count) cap *= 2;
    void** fresh = xml_detail::AllocateNodeList(Pool, cap);
    if (FSize > 0) std::memcpy(fresh, FData, FSize * sizeof(T*));
    if (FData != nullptr) xml_detail::FreeNodeList(Pool, reinterpret_cast<void**>(FData), FCapacity);
    FData = reinterpret_cast<T**>(fresh);
    FCapacity = static_cast<std::uint32_t>(cap);
  }
  void push_back(TElementPool* Pool, T* Item) {
    if (FSize == FCapacity) reserve(Pool, FCapacity == 0 ? 4 : std::size_t{FCapacity} * 2);
    FData[FSize++] = Item;
  }
  // Appends Item where reserve made room: no check on the reader's way.
  void AppendReserved(T* Item) noexcept { FData[FSize++] = Item; }
  // Gives a list without storage room for Capacity items (a power of two from 2 on) at
  // Storage, which came from Pool as reserve would have taken it.
  void UseStorage(T** Storage, std::size_t Capacity) noexcept {
    FData = Storage;
    FCapacity = static_cast<std::uint32_t>(Capacity);
  }
  // The first Count items, written at begin() within the capacity, become the list.
  void CountPlaced(std::size_t Count) noexcept { FSize = static_cast<std::uint32_t>(Count); }
  void pop_back() noexcept { --FSize; }
  // Keeps the storage.
  void clear() noexcept { FSize = 0; }
  // Removes Count entries from Index on; later entries move up.
  void erase(std::size_t Index, std::size_t Count = 1) noexcept {
    std::memmove(FData + Index, FData + Index + Count, (FSize - Index - Count) * sizeof(T*));
    FSize -= static_cast<std::uint32_t>(Count);
  }
  // Gives the storage back.
  void Free(TElementPool* Pool) noexcept {
    if (FData != nullptr) xml_detail::FreeNodeList(Pool, reinterpret_cast<void**>(FData), FCapacity);
    FData = nullptr;
    FSize = FCapacity = 0;
  }
  // Forgets the storage when the pool is released as a whole (heap storage is still freed).
  void Abandon(TElementPool* Pool) noexcept {
    if (FData != nullptr && xml_detail::NodeListOnHeap(Pool, FCapacity))
      xml_detail::FreeNodeList(Pool, reinterpret_cast<void**>(FData), FCapacity);
    FData = nullptr;
    FSize = FCapacity = 0;
  }

 private:
  T** FData = nullptr;
  std::uint32_t FSize = 0;
  std::uint32_t FCapacity = 0;
};

// The kind of value an element holds; drives the JSON output. Ordinals are fixed.
enum TElementType : std::uint8_t { etString = 0, etNumber = 1, etBoolean = 2, etArray = 3 };

// The fields of the XML declaration; only the writer uses them.
struct TDocType {
  std::string dtType = "xml";
  std::string dtVersion = "1.0";
  std::string dtEncoding = "UTF-8";
};

// The text of an element.
//
// Every document hands out one shared empty text (and attribute) for lookups that find
// nothing. That stand-in is read-only: writes to it are ignored, so a write through a
// failed lookup can never change what later failed lookups return.
class QUILLAN_API TXMLText {
 public:
  TXMLText() = default;
  explicit TXMLText(std::string_view value) : FValue(value) {}
  TXMLText(const TXMLText&) = delete;
  TXMLText& operator=(const TXMLText&) = delete;

  // The string is made from the characters read on the first call (see TLazyText).
  const std::string& Value() const { return FValue.String(); }
  // The characters, without making the string Value hands out.
  std::string_view View() const noexcept { return FValue.View(); }
  void SetValue(std::string_view value);
  // True for the shared stand-in of failed lookups.
  bool IsStandIn() const noexcept;

  // Default when the text is blank; otherwise the text unchanged, blanks included.
  std::string AsString(std::string_view Default = {}) const;
  // The text; Default when it is empty (no trimming).
  std::string AsWideString(std::string_view Default = {}) const;
  // AsString in the ANSI code page; Default (ANSI bytes) when the text is blank.
  std::string AsAnsiString(std::string_view Default = {}) const;
  // The text decoded from Base64, the bytes read as ANSI text; Default when the text is
  // empty or not valid Base64.
  std::string AsBase64String(std::string_view Default = {}) const;
  // The getters below that trim store the trimmed text back into the value.
  std::int32_t AsInteger(std::int32_t Default = 0);
  std::uint32_t AsDWORD(std::uint32_t Default = 0);
  std::uint32_t AsDWORDHex(std::uint32_t Default = 0);
  std::int64_t AsInt64(std::int64_t Default = 0);
  // Default when empty; otherwise true exactly when the text is "1".
  bool AsBool(bool Default = false) const noexcept;
  double AsFloat(double Default = 0) const noexcept;
  // The characters of the text; nullptr when it is empty.
  const char* AsPChar() const noexcept { return FValue.View().empty() ? nullptr : FValue.CStr(); }
  TDateTime AsDateTime(TDateTime Default = 0) const noexcept;
  bool AsGUID(TGUID& guid) const noexcept;
  TGUID AsGUID(const TGUID* Default) const noexcept;

  void Update(std::int32_t Value);
  void Update(double Value);
  void Update(bool Value);
  void Update(std::string_view Value);
  void Update(const char* Value) { Update(std::string_view(Value)); }
  // Appends to the text.
  void Add(std::string_view Value);

 private:
  friend class TXMLUnicode;  // the reader puts texts in the document's storage
  void TrimInPlace();
  xml_detail::TLazyText FValue;
};

// Base of elements and attributes.
class QUILLAN_API TXMLNamedObject {
 public:
  const std::string& Name() const noexcept { return FName->Text; }
  TElementType ElementType() const noexcept { return FElementType; }
  void SetElementType(TElementType type) noexcept { FElementType = type; }

 protected:
  TXMLNamedObject() noexcept : FName(xml_detail::NoName()) {}
  explicit TXMLNamedObject(const xml_detail::TXMLName* name) noexcept : FName(name) {}
  ~TXMLNamedObject() {
    if (FName->Owned) delete FName;
  }
  // Name becomes the name; Pool is told when the node owns it.
  void ReplaceName(TElementPool* Pool, std::string_view Name);
  const xml_detail::TXMLName* FName;
  TElementType FElementType = etString;
};

class QUILLAN_API TXMLAttribute : public TXMLNamedObject {
 public:
  TXMLAttribute() = default;
  // An attribute outside a document.
  TXMLAttribute(std::string_view name, std::string_view value)
      : TXMLNamedObject(xml_detail::NameOf(name)), FValue(value) {}
  TXMLAttribute(const TXMLAttribute&) = delete;
  TXMLAttribute& operator=(const TXMLAttribute&) = delete;

  void SetName(std::string_view name);
  // The string is made from the characters read on the first call (see TLazyText).
  const std::string& Value() const { return FValue.String(); }
  // The characters, without making the string Value hands out.
  std::string_view View() const noexcept { return FValue.View(); }
  void SetValue(std::string_view value);
  // True for the shared stand-in of failed lookups (read-only).
  bool IsStandIn() const noexcept;
  void SetElementType(TElementType type) noexcept {
    if (!IsStandIn()) FElementType = type;
  }

  // The value; Default when it is empty (no trimming).
  std::string AsString(std::string_view Default = {}) const;
  std::string AsWideString(std::string_view Default = {}) const { return AsString(Default); }
  // Read without trimming: "7 " gives Default.
  std::int32_t AsInteger(std::int32_t Default = 0) const noexcept;
  // The getters below trim and store the trimmed value back.
  std::int64_t AsInt64(std::int64_t Default = 0);
  std::uint32_t AsDWORD(std::uint32_t Default = 0);
  std::uint32_t AsDWORDHex(std::uint32_t Default = 0);
  bool AsBool(bool Default = false) const noexcept;
  float AsSingle(float Default = 0) const noexcept;
  double AsFloat(double Default = 0) const noexcept;
  TGUID AsGUID(const TGUID* Default) const noexcept;
  // ISO 8601; 0 when empty or unreadable.
  TDateTime AsISODateTime(bool ReturnUTC) const noexcept;

  void Update(std::int32_t Value);
  void Update(double Value);
  void Update(bool Value);
  void Update(std::string_view Value);
  void Update(const char* Value) { Update(std::string_view(Value)); }

 private:
  friend class TXMLUnicode;  // the reader puts values in the document's storage
  friend class TXMLAttributes;
  // An attribute of a document: Name is the document's, the value is set afterwards.
  explicit TXMLAttribute(const xml_detail::TXMLName* Name) noexcept : TXMLNamedObject(Name) {}
  // An attribute read into a document: its value is Size characters (NUL-terminated) at
  // Data, in the storage of Pool.
  TXMLAttribute(const xml_detail::TXMLName* Name, TElementPool* Pool, const char* Data, std::size_t Size) noexcept
      : TXMLNamedObject(Name), FValue(Data, Size, Pool) {}
  void TrimInPlace();
  xml_detail::TLazyText FValue;
};

// The attributes of one element, in insertion order; duplicates are allowed and lookups
// take the first. Pointers to attributes stay valid until the attribute is deleted.
class QUILLAN_API TXMLAttributes {
 public:
  TXMLAttributes() = default;
  ~TXMLAttributes();
  TXMLAttributes(const TXMLAttributes&) = delete;
  TXMLAttributes& operator=(const TXMLAttributes&) = delete;

  TXMLAttribute* Add(std::string_view Name, std::string_view Value);
  // The same with a shared name (see xml_detail::SharedName), for builders that keep names.
  TXMLAttribute* Add(const xml_detail::TXMLName& Name, std::string_view Value);
  // Room for Count attributes in all (the reader knows how many a tag holds).
  void Reserve(int Count) {
    if (Count > 0) FItems.reserve(FPool, static_cast<std::size_t>(Count));
  }
  // The first attribute named Name exactly, or nullptr.
  TXMLAttribute* Find(std::string_view Name) const noexcept;
  // Stable sort by name: letters ordered alphabetically, lower case before upper case of
  // the same letter, then byte order.
  void Sort();
  // The same order for the first Count attributes only; the others keep their places.
  void SortFirst(int Count);
  // The attribute at Index, or nullptr when out of range.
  TXMLAttribute* GetValue(int Index) const noexcept {
    return static_cast<unsigned>(Index) < FItems.size() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
  }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // Removes and frees the attribute; false when it is not in this collection.
  bool Delete(TXMLAttribute* Attrib);
  void Clear();

 private:
  friend class TXMLUnicode;
  friend class TXMLElement;
  void DestroyAttribute(TXMLAttribute* Attrib) noexcept;

  TNodeList<TXMLAttribute> FItems;  // owned
  TElementPool* FPool = nullptr;    // the document's storage; nullptr: the heap
};

// One element. Elements of a document are created by the document (TXMLUnicode::NewElement
// and the reader, builder and JSON operations), which registers each in its flat element
// list and frees them through it.
class QUILLAN_API TXMLElement : public TXMLNamedObject {
 public:
  // Appends itself to Parent when given. Does not register with Owner: the caller does.
  TXMLElement(TXMLUnicode* Owner, TXMLElement* Parent, std::string_view Name);
  TXMLElement(const TXMLElement&) = delete;
  TXMLElement& operator=(const TXMLElement&) = delete;

  // Serialiser hooks, overridden by CDATA sections.
  virtual void WriteText(TTextWriter& Writer);
  virtual void WriteTextAndEndTag(TTextWriter& Writer);
  // Frees the children still in the child list (only elements outside a document have any).
  virtual ~TXMLElement();

  // Renaming a child regroups its parent's children by name.
  void SetName(std::string_view name);
  TXMLText& Text() noexcept { return FText; }
  const TXMLText& Text() const noexcept { return FText; }
  TXMLElement* Parent() const noexcept { return FParent; }
  TXMLUnicode* Owner() const noexcept { return FOwner; }
  bool IsCDATA() const noexcept { return FIsCDATA; }
  // Position in the parent's child list; -1 without a parent.
  int Index() const noexcept;

  int Count() const noexcept { return static_cast<int>(FElements.size() - FFirst); }
  int GetElementCount() const noexcept { return Count(); }
  // The child at Index, or nullptr when out of range.
  TXMLElement* GetElement(int Index) const noexcept {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FElements[FFirst + static_cast<std::size_t>(Index)];
  }
  // Appends Element, taking it out of the child list it stood in before. Refuses this
  // element itself and its ancestors.
  void AddElement(TXMLElement* Element);
  // Takes Element out of the child list (not freed); later siblings move up one place.
  // Element is left without parent.
  void RemoveElement(TXMLElement* Element);
  int IndexOf(const TXMLElement* Element) const noexcept;

  // The first child named Name; with Recursive, depth first in document order.
  TXMLElement* Find(std::string_view Name, bool Recursive = false) const;
  TXMLElement* ByName(std::string_view Name) const { return Find(Name, false); }
  int GetElementCountByName(std::string_view Name) const noexcept;
  // The Index-th (1-based) child named Name; past the end with Wrap, counting wraps
  // round; nullptr for an index of 0 or below, or past the end without Wrap.
  TXMLElement* ByNameIndexed(std::string_view Name, int Index, bool Wrap) const noexcept;

  TXMLAttributes& Attributes() noexcept { return FAttributes; }
  const TXMLAttributes& Attributes() const noexcept { return FAttributes; }
  int AttributeCount() const noexcept { return FAttributes.Count(); }
  int GetAttributesCount() const noexcept { return FAttributes.Count(); }
  // The first attribute named Name, else the document's read-only stand-in.
  TXMLAttribute& Attrib(std::string_view Name) const noexcept;
  bool AttribExists(std::string_view Name) const noexcept { return FAttributes.Find(Name) != nullptr; }
  TXMLAttribute* AddAttribute(std::string_view Name, std::string_view Value);
  TXMLAttribute* AddOrUpdateAttribute(std::string_view Name, std::string_view Value);
  void DeleteAttribute(TXMLAttribute* Attrib);
  void DeleteAttributeByName(std::string_view Name);

  // Copies Source's children (names, texts, recursively) below this element, registered
  // with this element's document, and with MergeAttributes the attributes of every level.
  // Works without recursion, also when Source lies inside this element or is this element.
  void Merge(const TXMLElement* Source, bool MergeAttributes);
  // Frees all children; only for elements whose children belong to no document.
  void ClearBeforeDestroy();

 protected:
  TXMLElement(TXMLUnicode* Owner, TXMLElement* Parent, std::string_view Name, bool IsCDATA);
  // An element of a document, appended to no parent.
  struct TNamed {
    const xml_detail::TXMLName* Name;
  };
  TXMLElement(TXMLUnicode* Owner, TNamed Name, bool IsCDATA) noexcept
      : TXMLNamedObject(Name.Name), FOwner(Owner), FIsCDATA(IsCDATA) {}

 private:
  friend class TXMLUnicode;
  friend class TElementList;

  void CompactChildren() noexcept;
  // Find with Recursive, apart: a lookup among the children then costs no frame of its walk.
  TXMLElement* FindBelow(std::string_view Name) const;
  // Appends an element that stands in no child list (AddElement past its checks).
  void AppendNew(TXMLElement* Element) {
    FElements.push_back(FPool, Element);
    Element->FParent = this;
    Element->FIndex = static_cast<std::int32_t>(FElements.size() - 1);
    if (FChildIndex.load(std::memory_order_relaxed) != nullptr) JoinChildIndex(Element);
  }
  void JoinChildIndex(TXMLElement* Element) noexcept;
  // The children grouped by name, built on the first lookup by name that would otherwise
  // walk a long child list; nullptr for short lists. Lookups are const and may run on
  // several threads at once (readers share a document), so the index is published
  // atomically; changes are exclusive, so they simply drop it (an appended child joins it).
  const xml_detail::TChildIndex* ChildIndex() const noexcept {
    if (Count() < kIndexedChildren) return nullptr;
    if (const xml_detail::TChildIndex* index = FChildIndex.load(std::memory_order_acquire)) return index;
    return BuildChildIndex();
  }
  const xml_detail::TChildIndex* BuildChildIndex() const noexcept;
  void DropChildIndex() noexcept;
  // Shorter child lists are walked: grouping them would cost more than it saves.
  static constexpr int kIndexedChildren = 16;

  TXMLElement* FParent = nullptr;
  // Here, not with the other late additions: freeing a document reads it with the fields
  // below from the element's first two cache lines.
  mutable std::atomic<xml_detail::TChildIndex*> FChildIndex{nullptr};
  TXMLAttributes FAttributes;
  // Children live in FElements[FFirst..]; removing the first child only advances FFirst,
  // so emptying a long child list from the front stays linear.
  TNodeList<TXMLElement> FElements;
  TXMLText FText;
  TXMLUnicode* FOwner = nullptr;
  TElementPool* FPool = nullptr;  // storage of the lists; set for a document's own elements
  std::int32_t FIndex = -1;      // slot in the parent's FElements; -1 without parent
  std::int32_t FListIndex = -1;  // slot in the owner's element list; -1 unregistered
  std::uint32_t FFirst = 0;
  bool FIsCDATA = false;
};

// An element named "#CDATA" whose text is written as a CDATA section.
class QUILLAN_API TCDATAElement : public TXMLElement {
 public:
  TCDATAElement(TXMLUnicode* Owner, TXMLElement* Parent);
  // An element of a document, appended to no parent.
  TCDATAElement(TXMLUnicode* Owner, TNamed Name) noexcept : TXMLElement(Owner, Name, true) {}
  void WriteText(TTextWriter& Writer) override;
  void WriteTextAndEndTag(TTextWriter& Writer) override;
};

// The flat list of every element of one document. Removing is O(1): the last entry takes
// the removed one's place (the list's order carries no meaning).
class QUILLAN_API TElementList {
 public:
  TElementList() = default;
  TElementList(const TElementList&) = delete;
  TElementList& operator=(const TElementList&) = delete;

  void Add(TXMLElement* Element) {
    if (FItems.size() == FItems.capacity()) Grow();
    Element->FListIndex = static_cast<std::int32_t>(FItems.size());
    FItems.push_back(Element);
  }
  // Room for one more element, so that the next Add cannot fail.
  void ReserveOne() {
    if (FItems.size() == FItems.capacity()) Grow();
  }
  void Remove(TXMLElement* Element) noexcept;
  bool Contains(const TXMLElement* Element) const noexcept;
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TXMLElement* Get(int Index) const noexcept { return FItems[static_cast<std::size_t>(Index)]; }
  std::size_t Capacity() const noexcept { return FItems.capacity(); }
  // Empties the list, keeping its capacity; the elements are the caller's to free.
  void Clear() noexcept;

 private:
  friend class TXMLUnicode;
  // Lends the storage of an emptied list at its first size to the thread's next new list.
  void Donate() noexcept;
  void Grow();
  std::vector<TXMLElement*> FItems;
};

namespace xml_detail {
// What the pool's blocks are aligned to: everything it holds is made of pointers and
// integers, and a smaller step packs the nodes closer.
constexpr std::size_t kPoolAlign = alignof(void*);
constexpr std::size_t RoundToAlign(std::size_t n) noexcept { return (n + kPoolAlign - 1) / kPoolAlign * kPoolAlign; }
}  // namespace xml_detail

// The storage of one document's elements, attributes and lists: blocks carved from chunks
// that grow from 4 KB to 256 KB, with freed blocks reused per size. Building a table costs
// one allocation per chunk instead of several per element, and clearing returns whole
// chunks. Released 256 KB chunks are kept (up to 128 MB per process) for the next large
// document: memory fresh from the system costs a page fault per 4 KB, which took longer
// than building the nodes on it.
class QUILLAN_API TElementPool {
 public:
  TElementPool() = default;
  ~TElementPool() { ReleaseAll(); }
  TElementPool(const TElementPool&) = delete;
  TElementPool& operator=(const TElementPool&) = delete;

  // Storage for one TXMLElement or TCDATAElement.
  void* Allocate() { return FFree != nullptr ? Pop(FFree) : Take(kSlotSize); }
  void Release(void* Slot) noexcept { Push(FFree, Slot); }
  // Returns every chunk; all slots must have been destroyed.
  void ReleaseAll() noexcept;
  // Storage for one TXMLAttribute.
  void* AllocateAttribute() { return FFreeAttributes != nullptr ? Pop(FFreeAttributes) : Take(kAttributeSize); }
  void ReleaseAttribute(void* Slot) noexcept { Push(FFreeAttributes, Slot); }
  // Storage for one element and, in the same piece, Count attribute slots side by side,
  // Extra bytes (a multiple of kPoolAlign) and Text characters of texts: an element read
  // with its attributes, their list and their values. Each part is released on its own, as
  // if taken apart; nullptr while released slots wait to be reused or when the texts want
  // a chunk of their own (take the parts one by one then).
  void* AllocateElementWith(std::size_t Count, std::size_t Extra, std::size_t Text) {
    if (FFree != nullptr || FFreeAttributes != nullptr || Text > kOwnChunkText) return nullptr;
    FTextTaken += Text;
    return Take(kSlotSize + Count * kAttributeSize + Extra + Text);
  }
  static constexpr std::size_t ElementSlotSize() noexcept { return kSlotSize; }
  static constexpr std::size_t AttributeSlotSize() noexcept { return kAttributeSize; }
  // Storage for a list of Count pointers (a power of two from 2 on).
  void** AllocateList(std::size_t Count) {
    TFreeSlot*& head = FFreeLists[ListClass(Count)];
    if (head != nullptr) return static_cast<void**>(Pop(head));
    const std::size_t size = Count * sizeof(void*);
    return reinterpret_cast<void**>(size > kOwnChunkText ? TakeOwnChunk(size) : static_cast<char*>(Take(size)));
  }
  void ReleaseList(void** List, std::size_t Count) noexcept { Push(FFreeLists[ListClass(Count)], List); }

  // The strings of values (see TLazyText), all freed with the pool. New and Recycle are
  // for changes (one thread); List is for strings made by readers, on any thread.
  xml_detail::TMadeText* NewMadeText();
  void ListMadeText(xml_detail::TMadeText* Made) noexcept;
  void RecycleMadeText(xml_detail::TMadeText* Made) noexcept;
  // The index of a child list, deleted with the pool unless unlisted first. List may be
  // called by readers on any thread; Unlist only by changes.
  void ListChildIndex(xml_detail::TChildIndex* Index) noexcept;
  void UnlistChildIndex(xml_detail::TChildIndex* Index) noexcept;
  // The name Name for a node of the pool, which notes when the node owns it.
  const xml_detail::TXMLName* Name(std::string_view Name) {
    const xml_detail::TXMLName* name = xml_detail::NameOf(Name);
    if (name->Owned) FOwnedNames = true;
    return name;
  }
  // True when some node of the pool owns its name (see TXMLUnicode::FreeAllElements).
  bool HasOwnedNames() const noexcept { return FOwnedNames; }
  // Texts given up before the pool is released (a value changed or its node deleted).
  void NoteDeadText(std::size_t Size) noexcept { FDeadText += Size; }
  // Whether a value set by a change may take its characters from the pool too: while what
  // changes left behind stays small against what the pool holds, so a long-lived document
  // changed over and over does not grow without end.
  bool TextRoomForChanges(std::size_t Size) const noexcept {
    return Size <= kOwnChunkText && FDeadText <= kDeadTextAllowance + FTextTaken / 2;
  }

  // Room for Size characters of texts (no alignment), given back only with the whole pool.
  // The room ends at the pool's top unless the text is long enough for a chunk of its own.
  char* TakeText(std::size_t Size) {
    FTextTaken += Size;
    if (Size > kOwnChunkText) return TakeOwnChunk(Size);
    if (static_cast<std::size_t>(FEnd - FNext) < Size) NewChunk(Size);
    char* text = FNext;
    FNext += Size;
    return text;
  }
  // Grows the room ending at End by More characters when it ends at the top and the chunk
  // has them.
  bool ExtendText(const char* End, std::size_t More) noexcept {
    if (End != FNext || static_cast<std::size_t>(FEnd - FNext) < More) return false;
    FNext += More;
    return true;
  }
  // Gives back the end of the room ending at End, from Used on, when it is still the top.
  void ShrinkText(const char* End, char* Used) noexcept {
    if (End == FNext) FNext = Used;
  }

 private:
  struct TFreeSlot {
    TFreeSlot* Next;
  };
  static constexpr std::size_t kSlotSize =
      xml_detail::RoundToAlign(std::max(sizeof(TXMLElement), sizeof(TCDATAElement)));
  static constexpr std::size_t kAttributeSize = xml_detail::RoundToAlign(sizeof(TXMLAttribute));
  static constexpr int kListClasses = 40;  // 2^1 .. 2^40 pointers
  // The class of a list of Count pointers: Count == 2 << class.
  static int ListClass(std::size_t Count) noexcept { return std::min(std::countr_zero(Count) - 1, kListClasses - 1); }
  // Texts longer than this get a chunk of their own.
  static constexpr std::size_t kOwnChunkText = 32 * 1024;
  static_assert(alignof(TXMLElement) <= xml_detail::kPoolAlign && alignof(TXMLAttribute) <= xml_detail::kPoolAlign &&
                alignof(xml_detail::TMadeText) <= xml_detail::kPoolAlign);
  // Size bytes from the newest chunk, aligned (texts leave the top unaligned; chunks end
  // aligned).
  void* Take(std::size_t Size) {
    FNext = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(FNext) + (xml_detail::kPoolAlign - 1)) &
                                    ~std::uintptr_t{xml_detail::kPoolAlign - 1});
    if (static_cast<std::size_t>(FEnd - FNext) < Size) NewChunk(Size);
    void* block = FNext;
    FNext += Size;
    return block;
  }
  void NewChunk(std::size_t Size);
  char* TakeOwnChunk(std::size_t Size);
  static void* Pop(TFreeSlot*& Head) noexcept {
    TFreeSlot* slot = Head;
    Head = slot->Next;
    return slot;
  }
  static void Push(TFreeSlot*& Head, void* Slot) noexcept {
    auto* free = static_cast<TFreeSlot*>(Slot);
    free->Next = Head;
    Head = free;
  }
  // The head of each chunk: the chunks form a list, newest first.
  struct alignas(16) TChunk {
    TChunk* Next;
    std::size_t Size;  // with the head
  };
  TChunk* FChunks = nullptr;
  void AddChunk(void* Memory, std::size_t Size) noexcept {
    FChunks = new (Memory) TChunk{FChunks, Size};
  }
  TFreeSlot* FFree = nullptr;            // element slots
  TFreeSlot* FFreeAttributes = nullptr;  // attribute slots
  TFreeSlot* FFreeLists[kListClasses] = {};
  char* FNext = nullptr;  // the unused rest of the newest chunk
  char* FEnd = nullptr;
  std::size_t FChunkSize = 0;
  std::atomic<xml_detail::TMadeText*> FMadeTexts{nullptr};
  xml_detail::TMadeText* FFreeMadeTexts = nullptr;
  std::mutex FChildIndexLock;
  xml_detail::TChildIndex* FChildIndexes = nullptr;  // a list through the indexes
  static constexpr std::size_t kDeadTextAllowance = 64 * 1024;
  bool FOwnedNames = false;
  std::size_t FTextTaken = 0;
  std::size_t FDeadText = 0;
};

namespace xml_detail {
inline void** AllocateNodeList(TElementPool* Pool, std::size_t Count) {
  if (Pool == nullptr) return static_cast<void**>(::operator new(Count * sizeof(void*)));
  return Pool->AllocateList(Count);
}

inline void FreeNodeList(TElementPool* Pool, void** List, std::size_t Count) noexcept {
  if (Pool == nullptr) {
    ::operator delete(List);
  } else {
    Pool->ReleaseList(List, Count);
  }
}
}  // namespace xml_detail

}  // namespace quillan::foundation
