#pragma once

// TXMLUnicode: the in-memory XML document shared by the server and every plug-in (passed by
// pointer across the plug-in boundary, so the layout below is shared: append members and
// virtual operations only at the end of their groups).
//
// The class is implemented across several files: the model, cursor and bookmarks here
// (xml_document.cpp), the builder operations (xml_builder.cpp), the serialiser
// (xml_writer.cpp) and the reader (xml_reader.cpp).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_base.h"
#include "foundation/text_reader.h"
#include "foundation/xml_nodes.h"
#include "platform/code_page.h"
#include "platform/export.h"

namespace quillan::foundation {

// The read-only stand-ins that failed lookups return (shared by all documents).
QUILLAN_API TXMLText& StandInText() noexcept;
QUILLAN_API TXMLAttribute& StandInAttrib() noexcept;

// Load progress: the total once before reading (bytes), then the position (characters
// parsed so far); returning false from ProgressPosition cancels the load.
// Interface id {4E004EEE-6092-49E6-AFDD-4B32B7A8AB48}.
class IXMLUnicodeProgressNotifier {
 public:
  virtual void ProgressTotal(std::int64_t Total) = 0;
  virtual bool ProgressPosition(std::int64_t Position) = 0;

 protected:
  ~IXMLUnicodeProgressNotifier() = default;
};
inline constexpr TGUID IID_IXMLUnicodeProgressNotifier{
    0x4E004EEE, 0x6092, 0x49E6, {0xAF, 0xDD, 0x4B, 0x32, 0xB7, 0xA8, 0xAB, 0x48}};

class QUILLAN_API TXMLUnicode : public TXMLBase {
 public:
  TXMLUnicode();
  virtual ~TXMLUnicode();
  TXMLUnicode(const TXMLUnicode&) = delete;
  TXMLUnicode& operator=(const TXMLUnicode&) = delete;

  // ---- builder (xml_builder.cpp) -------------------------------------------------------
  // Leaf operations append a child to the cursor (the root when the document has none)
  // and leave the cursor; attribute operations need a cursor and do nothing without one.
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
  // ---- serialiser (xml_writer.cpp) -----------------------------------------------------
  bool SaveToStream(std::ostream& Stream, bool IncludeCRLF) override;
  // Every piece of XML and JSON output goes through this.
  virtual void WriteRaw(TTextWriter& Writer, std::string_view Text);
  // ---- reader (xml_reader.cpp) ---------------------------------------------------------
  virtual bool LoadFromFile(const std::string& FileName);
  virtual bool LoadFromStream(std::istream& Stream, std::int32_t MaxRead = -1,
                              IXMLUnicodeProgressNotifier* ProgressNotifier = nullptr);

  using TXMLBase::AddAttrib;
  using TXMLBase::CreateElement;
  using TXMLBase::WriteElement;

  // ---- further builder operations (xml_builder.cpp) ------------------------------------
  TXMLElement* CreateAndReturnElement(std::string_view Name, std::string_view Value = {});
  TXMLElement* CreateArray(std::string_view Name, std::string_view Value = {});
  void CloseArray() { CloseElement(); }
  void WriteElement(std::string_view Name, std::string_view Value, TElementType ElementType);
  void WriteElementHex(std::string_view Name, std::uint32_t Value, int Digits);
  // Value's bytes as Base64 text.
  void WriteElementBase64(std::string_view Name, std::string_view Value);
  void WriteCDATAElement(std::string_view Value);
  void AddAttribISODate(std::string_view Name, TDateTime Value, bool IsUTC);

  // ---- further serialiser operations (xml_writer.cpp) ----------------------------------
  bool SaveToString(std::string& Value, bool IncludeCRLF);
  bool SaveToFile(const std::string& FileName);

  // ---- further reader operations (xml_reader.cpp) --------------------------------------
  bool LoadFromFileInMemory(const std::string& FileName);
  bool LoadFromBuffer(const void* Buf, std::size_t Size, IXMLUnicodeProgressNotifier* ProgressNotifier = nullptr);
  void LoadFromString(std::string_view Value);
  void LoadFromSegment(const void* Buf, std::size_t Size);

  // ---- model and cursor (xml_document.cpp) ---------------------------------------------
  // Frees every element and resets the document to empty. Bookmarks keep their places on
  // the stack but no longer point at anything (popping one gives no cursor).
  void Clear();
  // Replaces this document by a copy of xml: names, texts and attributes (element types
  // become etString, the declaration fields their defaults); the cursor ends on the root.
  void Assign(const TXMLUnicode* xml);

  // Creates an element named Name as the last child of Parent (parentless when Parent is
  // nullptr), registers it with this document and makes it the root when there is none.
  // The cursor does not move. This is how every element of a document comes to be.
  TXMLElement* NewElement(TXMLElement* Parent, std::string_view Name);
  // The same with a shared name (see xml_detail::SharedName), for builders that keep names.
  TXMLElement* NewElement(TXMLElement* Parent, const xml_detail::TXMLName& Name);
  TCDATAElement* NewCDATAElement(TXMLElement* Parent, std::string_view Text);

  TXMLElement* Root() const noexcept { return FRootElement; }
  TXMLElement* Elements() const noexcept { return FRootElement; }
  TXMLElement* Current() const noexcept { return FCurrentElement; }
  // Sets the cursor field as it is, without the rules of SetCurrentElement.
  void SetCurrent(TXMLElement* Element) noexcept { FCurrentElement = Element; }
  // The cursor becomes Element; nullptr moves it to the root; on a document without root
  // Element becomes the root.
  void SetCurrentElement(TXMLElement* Element) noexcept;
  bool SetRoot() noexcept;
  bool MoveTo(std::string_view Name, bool Recursive = false);
  bool Next(std::string_view Name) noexcept;
  bool Up(std::uint16_t Levels = 1) noexcept;
  bool ElementExists(std::string_view Name) const noexcept;
  // The text of the cursor's first child named Name, else the read-only stand-in.
  TXMLText& TextByName(std::string_view Name) const noexcept;
  // The cursor's text; the read-only stand-in when there is no cursor.
  TXMLText& GetText() const noexcept;
  // The cursor's attribute Name, else the read-only stand-in (also without a cursor).
  TXMLAttribute& GetAttrib(std::string_view Name) const noexcept;
  bool AttribExists(std::string_view Name) const noexcept;

  void PushBookMark();
  void PopBookMark() noexcept;
  void ClearBookMarks() noexcept { FBookMarks.clear(); }
  int BookMarkCount() const noexcept { return static_cast<int>(FBookMarks.size()); }

  // Frees Element and everything below it (never the root), without recursion. A cursor
  // or bookmark on a freed element moves to Element's parent (the root when it has none).
  void DeleteElement(TXMLElement* Element);

  // Returns the last error text and clears it.
  std::string LastError();
  void SetLastError(std::string_view Text) { FLastError = Text; }

  bool Eof() const noexcept { return FEOF; }
  bool WriteDocType() const noexcept { return FWriteDocType; }
  void SetWriteDocType(bool Value) noexcept { FWriteDocType = Value; }
  platform::TTextEncoding ForcedEncoding() const noexcept { return FForcedEncoding; }
  void SetForcedEncoding(platform::TTextEncoding Value) noexcept { FForcedEncoding = Value; }
  TDocType* DocType() noexcept { return &FDocType; }
  bool WriteByteMarker() const noexcept { return FWriteByteMarker; }
  void SetWriteByteMarker(bool Value) noexcept { FWriteByteMarker = Value; }
  std::int32_t ElementsOpen() const noexcept { return FElementsOpen; }
  // Number of elements registered with the document.
  int ElementCount() const noexcept { return FElementList.Count(); }
  const TElementList& ElementList() const noexcept { return FElementList; }

  // ---- path navigation (xml_paths.cpp) -------------------------------------------------
  // Paths are "\"-separated element names below the starting element (the root unless
  // given), which the path never names. ByPath takes names literally; ByPathIndexed reads
  // name<n>, name<MAX>, name<MAX-1> (any formula of MAX) and name<field=value;...<n>>.
  TXMLElement* ByPath(std::string_view Path, TXMLElement* Element = nullptr) const;
  // ByPath from the root; the cursor becomes the result, nullptr when nothing is found.
  TXMLElement* SetPath(std::string_view Path);
  TXMLElement* ByPathIndexed(std::string_view Path, bool Wrap = false) const;
  TXMLElement* SetPathIndexed(std::string_view Path, bool Wrap = false);
  // How many siblings share the name of the element the path reaches (each step taking the
  // first child of its name); 0 when it reaches nothing.
  int GetElementCountByPath(std::string_view Path) const;

  // ---- JSON bridge (json_reader.cpp, json_writer.cpp) ----------------------------------
  // The loaders clear the document, then build it under an element "root"; false (with
  // LastError, the document left empty) for text that is not strict JSON or nests deeper
  // than kJSONMaxDepth. LoadJSONFromFile gives false for a missing file before clearing.
  bool LoadJSONFromBuffer(const void* Buf, std::size_t Size);
  bool LoadJSONFromStream(std::istream& Stream);
  bool LoadJSONFromFile(const std::string& FileName, bool DenyWrite = false);
  // The document as JSON text (UTF-8) in the fixed layout of the JSON output.
  void SaveJSONToText(std::string& Text) const;
  // The JSON text through WriteRaw, in pieces; True. Errors of the writer pass on.
  bool SaveJSONToStreamWriter(TTextWriter& Writer);
  // In ForcedEncoding (UTF-8 when none), with a byte-order mark when WriteByteMarker is set
  // and the stream is at its start. Errors of the stream pass on as exceptions.
  bool SaveJSONToStream(std::ostream& Stream);
  // The encoded bytes of SaveJSONToStream.
  bool SaveJSONToString(std::string& Value);
  friend class TJSONUnicode;

 protected:
  bool FIsClosingTag = false;
  TXMLElement* FRootElement = nullptr;
  TXMLElement* FCurrentElement = nullptr;
  bool FEOF = false;
  bool FBetweenTags = false;
  std::string FData;  // the reader's pending text
  std::int32_t FElementsOpen = 0;
  TDocType FDocType;
  TXMLAttribute* FDummyAttrib;  // the shared read-only stand-ins
  TXMLText* FDummyText;
  std::vector<TXMLElement*> FBookMarks;
  std::string FLastError;
  TElementList FElementList;
  bool FWriteDocType = true;
  platform::TTextEncoding FForcedEncoding = platform::TTextEncoding::teNone;
  // The reader's state machine.
  std::int32_t FCDataCounter = 1;
  bool FCheckForCData = false;
  bool FInCData = false;
  std::int32_t FCommentCounter = 1;
  bool FCheckForComment = false;
  bool FInComment = false;
  std::int32_t FDocTypeCounter = 1;
  bool FCheckForDocType = false;
  bool FInDocType = false;
  bool FInDocTypeData = false;
  bool FInTag = false;
  bool FInQuote = false;
  char FQuote = '"';  // the quote that ends the value FInQuote is in
  bool FWriteByteMarker = false;

 private:
  // Elements are created and freed only here: every registered element lives in FPool.
  TXMLElement* Register(TXMLElement* Element, TXMLElement* Parent);
  // Gives a new element the document's storage for its lists and attributes, before the
  // element has any list: each list must be freed where it was allocated.
  void Adopt(TXMLElement* Element) noexcept {
    Element->FPool = &FPool;
    Element->FAttributes.FPool = &FPool;
    Element->FText.FValue.SetPool(&FPool);
  }
  void FreeElement(TXMLElement* Element) noexcept;
  void FreeAllElements() noexcept;
  TElementPool FPool;

  // ==== reader and writer additions (xml_reader.cpp, xml_writer.cpp) ======================
 public:
  // Deepest nesting the reader accepts from a text: a deeper start tag fails the load
  // (LoadFromBuffer and LoadFromStream give false, the others throw std::runtime_error).
  static constexpr std::int32_t kMaxReadDepth = 1024;

  // The bytes SaveToString gives, two per character (little-endian; a last odd byte is
  // dropped): the text itself when ForcedEncoding is teUTF16LE.
  bool SaveToWideString(std::u16string& Value, bool IncludeCRLF);

  // Feeds one character.
  void LoadFromChar(char32_t Value);
  // Groups of four hexadecimal digits, each one UTF-16 code unit, fed as text. A last group
  // of two or three digits counts, a single last digit is ignored; a group that is not
  // hexadecimal throws std::invalid_argument before anything is fed.
  void LoadFromEncodedString(std::string_view Value);
  // Parses Size bytes (below 0: the rest) from the stream's position through
  // LoadFromBuffer, leaving the stream after them. True even when the parse failed; false
  // only when reading the stream throws.
  bool LoadFromMemoryStream(std::istream& Stream, std::int64_t Size);
  // The text reader all loaders use: ForcedEncoding when set, else byte-order-mark
  // detection with UTF-8 by default.
  std::unique_ptr<TTextReader> CreateReader(std::istream& Stream) const;

 private:
  bool WriteDocument(TTextWriter& Writer, bool IncludeCRLF);
  // Runs UTF-8 text through the reader's state machine.
  void ParseText(std::string_view Text);
  // Parses all text of Reader; false when ProgressNotifier cancelled.
  bool ParseReader(TTextReader& Reader, IXMLUnicodeProgressNotifier* ProgressNotifier, std::int64_t Total);
  void TagEnd(std::string_view Tag);
  void StartTag(std::string_view Tag);
  void EndTag();
  void ParseAttributes(std::string_view Text);
  // Appends one attribute read from a tag; MayHaveReferences: decode character references.
  void AddReadAttribute(TXMLAttributes& Attributes, std::string_view Name, std::string_view Value,
                        bool MayHaveReferences);
  // The attributes of a plain start tag as ReadPlainTag finds them (xml_reader.cpp).
  struct TReadTag;
  // Creates the element of a plain start tag named Name, with the attributes of Tag, read
  // from text that ends at End, as the last child of Parent; Previous: the element whose
  // names are tried first (its previous sibling or cousin, see ReadPlainTag). The element,
  // its attributes and their values take one piece of the document's storage.
  TXMLElement* NewReadElement(TXMLElement* Parent, std::string_view Name, const TXMLElement* Previous,
                              const TReadTag& Tag, const char* End);
  // Value becomes Text (references decoded when Decode) kept in the document's storage.
  void StoreText(xml_detail::TLazyText& Value, std::string_view Text, bool Decode);
  // Reads the start or end tag whose text begins at P (after its "<") when it is whole in
  // [P, End) and in the plain form documents are written in; the position after its ">",
  // or nullptr to leave the tag to the state machine.
  const char* ReadPlainTag(const char* P, const char* End);
  // The same for a CDATA section whose text begins at P (after its "<").
  const char* ReadCDataSection(const char* P, const char* End);
  // The child of Parent's previous sibling at the place Parent's next child takes, or nullptr.
  static const TXMLElement* Cousin(const TXMLElement* Parent) noexcept;
  void AddElementText(std::string_view Text);

  // Longer texts are read into their string (the document's storage keeps texts in chunks
  // that a huge text would not fit).
  static constexpr std::size_t kLongestPoolText = std::size_t{1} << 30;
  // The room of a text that grows in pieces (see AddElementText), per depth.
  struct TTextRoom {
    const char* Start = nullptr;
    const char* End = nullptr;
  };
  std::vector<TTextRoom> FTextRooms;
};

}  // namespace quillan::foundation
