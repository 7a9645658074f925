// The binary layout of the contract: slot order of every interface, interface ids, and
// the behaviour of the implementation bases and of the host's IXML.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "contract/quillan_contract.h"

namespace quillan::contract {
namespace {

// The vtable slot a pointer to a virtual member function names (Itanium C++ ABI: the
// pointer field holds 1 + the slot's byte offset).
template <class C, class F>
std::ptrdiff_t SlotOf(F C::*method) {
  // A pointer to a member function is two words in this ABI. Its bytes are copied into a matching
  // struct because no cast turns such a pointer into an integer.
  struct {
    std::uintptr_t Ptr;
    std::ptrdiff_t Adj;
  } rep;
  // Stops the build on an ABI whose member pointers have another size, where the copy would read
  // the wrong bytes.
  static_assert(sizeof(method) == sizeof(rep));
  std::memcpy(&rep, &method, sizeof rep);
  if ((rep.Ptr & 1) == 0) return -1;  // not virtual
  // With 8-byte pointers, Release in the third slot has byte offset 16 and is stored as 17, so (17
  // - 1) / 8 gives slot 2.
  return static_cast<std::ptrdiff_t>((rep.Ptr - 1) / sizeof(void*));
}

// Slots listed in contract order; IUnknown's three come first.
void ExpectSlotsInOrder(const char* name, const std::vector<std::ptrdiff_t>& slots) {
  // The position in the list is the expected slot less 3: GetUID, first in its list, must be in
  // slot 3. Messages count operations from 1.
  for (size_t i = 0; i < slots.size(); ++i)
    EXPECT_EQ(slots[i], static_cast<std::ptrdiff_t>(i + 3)) << name << " operation " << i + 1;
}

TEST(ContractLayout, IUnknownComesFirst) {
  EXPECT_EQ(SlotOf(&IUnknown::QueryInterface), 0);
  EXPECT_EQ(SlotOf(&IUnknown::AddRef), 1);
  EXPECT_EQ(SlotOf(&IUnknown::Release), 2);
}

// Callers built apart from an implementation reach a method by its slot number alone, so a
// reordered declaration would silently call another method. An operation inserted in the middle
// shifts the later ones and fails here; one appended at the end goes unnoticed until it is added
// to the list.
TEST(ContractLayout, QuillanInterfacesKeepTheirSlotOrder) {
  ExpectSlotsInOrder("IQuillanFactory",
                     {SlotOf(&IQuillanFactory::GetUID), SlotOf(&IQuillanFactory::GetName),
                      SlotOf(&IQuillanFactory::GetDescription), SlotOf(&IQuillanFactory::CreateQuillan),
                      SlotOf(&IQuillanFactory::GetLastError), SlotOf(&IQuillanFactory::FactoryLock),
                      SlotOf(&IQuillanFactory::FactoryUnlock)});
  ExpectSlotsInOrder("IQuillan",
                     {SlotOf(&IQuillan::Init),
                      SlotOf(&IQuillan::UnlinkWrapper),
                      SlotOf(&IQuillan::GetRepresentMode),
                      SlotOf(&IQuillan::GetTables),
                      SlotOf(&IQuillan::GetBrowseData),
                      SlotOf(&IQuillan::GetUserData),
                      SlotOf(&IQuillan::SetUserData),
                      SlotOf(&IQuillan::Configure),
                      SlotOf(&IQuillan::GetName),
                      SlotOf(&IQuillan::SetName),
                      SlotOf(&IQuillan::GetConfigDescription),
                      SlotOf(&IQuillan::GetDataFromXML),
                      SlotOf(&IQuillan::GetMultiDataFromXML),
                      SlotOf(&IQuillan::BeginGetData),
                      SlotOf(&IQuillan::EndGetData),
                      SlotOf(&IQuillan::SaveToXML),
                      SlotOf(&IQuillan::LoadFromXML),
                      SlotOf(&IQuillan::GetLastError),
                      SlotOf(&IQuillan::BeforeDelete),
                      SlotOf(&IQuillan::BeforeShutdown),
                      SlotOf(&IQuillan::BeginUpdates),
                      SlotOf(&IQuillan::EndUpdates),
                      SlotOf(&IQuillan::GetListData),
                      SlotOf(&IQuillan::GetCaps),
                      SlotOf(&IQuillan::ShowRuntime),
                      SlotOf(&IQuillan::PrefetchData)});
  ExpectSlotsInOrder("IQuillanWrapper",
                     {SlotOf(&IQuillanWrapper::DataChanged), SlotOf(&IQuillanWrapper::AddLogMessage),
                      SlotOf(&IQuillanWrapper::LockFactory), SlotOf(&IQuillanWrapper::UnlockFactory),
                      SlotOf(&IQuillanWrapper::GetSourceName)});
}

TEST(ContractLayout, XMLInterfacesKeepTheirSlotOrder) {
  ExpectSlotsInOrder("IXML", {SlotOf(&IXML::GetObject),
                              SlotOf(&IXML::CreateElement),
                              SlotOf(&IXML::CreateElementWithText),
                              SlotOf(&IXML::CloseElement),
                              SlotOf(&IXML::WriteElement),
                              SlotOf(&IXML::WriteElementInt),
                              SlotOf(&IXML::WriteElementInt64),
                              SlotOf(&IXML::WriteElementCardinal),
                              SlotOf(&IXML::WriteElementHex),
                              SlotOf(&IXML::WriteElementFloat),
                              SlotOf(&IXML::WriteElementBool),
                              SlotOf(&IXML::WriteElementGUID),
                              SlotOf(&IXML::WriteElementWord),
                              SlotOf(&IXML::WriteCDATAElement),
                              SlotOf(&IXML::AddAttrib),
                              SlotOf(&IXML::AddAttribBool),
                              SlotOf(&IXML::AddAttribCardinal),
                              SlotOf(&IXML::AddAttribInt),
                              SlotOf(&IXML::AddAttribFloat),
                              SlotOf(&IXML::AddAttribInt64),
                              SlotOf(&IXML::PushBookMark),
                              SlotOf(&IXML::PopBookMark),
                              SlotOf(&IXML::MoveTo),
                              SlotOf(&IXML::Next),
                              SlotOf(&IXML::ElementExists),
                              SlotOf(&IXML::TextByName),
                              SlotOf(&IXML::GetAttrib)});
  // Similar operations sit in different slots in the two view interfaces. AsInt64 is in slot 7
  // here but in slot 6 of IXMLAttribute, where this interface has AsDWORD, so a pointer of one
  // type must not be used as the other.
  ExpectSlotsInOrder("IXMLElement",
                     {SlotOf(&IXMLElement::AsString), SlotOf(&IXMLElement::AsInteger), SlotOf(&IXMLElement::AsDWORDHex),
                      SlotOf(&IXMLElement::AsDWORD), SlotOf(&IXMLElement::AsInt64), SlotOf(&IXMLElement::AsBool),
                      SlotOf(&IXMLElement::AsFloat), SlotOf(&IXMLElement::AsGUID)});
  ExpectSlotsInOrder("IXMLAttribute",
                     {SlotOf(&IXMLAttribute::AsString), SlotOf(&IXMLAttribute::AsInteger),
                      SlotOf(&IXMLAttribute::AsDWORD), SlotOf(&IXMLAttribute::AsInt64),
                      SlotOf(&IXMLAttribute::AsBool)});
}

TEST(ContractLayout, InterfaceIdsAndTypeCodes) {
  struct TCase {
    TGUID Iid;
    const char* Text;
  };
  // The ids are written out as text, so a change to any part of a declared id shows up as a
  // mismatch.
  const TCase cases[] = {
      {IQuillanFactory::IID, "{512AD997-63BC-4138-8F1F-BF288ED74370}"},
      {IQuillan::IID, "{6D5A5A51-D073-4FCC-AD6B-D83AD1F9028D}"},
      {IQuillanWrapper::IID, "{EE05151F-AB41-4C83-9564-F0B773479FAF}"},
      {IXML::IID, "{E1D27D48-A0F8-49C4-B137-C3DD60BB1240}"},
      {IXMLElement::IID, "{AFAF4CAC-4056-4BC6-AB8C-F7F807A1B79D}"},
      {IXMLAttribute::IID, "{81FE9D07-8CED-4071-9D38-9B2C519EF36A}"},
      {IUnknown::IID, "{00000000-0000-0000-C000-000000000046}"},
  };
  for (const TCase& c : cases) EXPECT_EQ(foundation::GUIDToString(c.Iid), c.Text);

  // The first character goes into the lowest byte: "ADOS" is 0x41, 0x44, 0x4F, 0x53, which makes
  // 0x534F4441.
  static_assert(MakeQuillanUID("ADOS") == 0x534F4441);
  static_assert(MakeQuillanUID("XMLP") == 0x504C4D58);
  EXPECT_EQ(QuillanUIDToText(0x504C4D58), "XMLP");
  // GetCaps fills this record through a reference, so both sides of the call must agree on its
  // size.
  EXPECT_EQ(sizeof(TQuillanCaps), 2u);
}

// ---- implementation bases ------------------------------------------------------------

int gDestroyed = 0;

// One object behind two interfaces, where a single AsString or AsInteger overrides the method of
// both. The numeric reads return different values, so a result shows which method was reached, and
// the destructor counts the objects freed.
class TCounted final : public TInterfacedObject<IXMLAttribute, IXMLElement> {
 public:
  ~TCounted() override { ++gDestroyed; }
  std::string AsString(std::string_view) override { return "counted"; }
  std::int32_t AsInteger(std::int32_t) override { return 1; }
  std::uint32_t AsDWORDHex(std::uint32_t) override { return 2; }
  std::uint32_t AsDWORD(std::uint32_t) override { return 3; }
  std::int64_t AsInt64(std::int64_t) override { return 4; }
  bool AsBool(bool) override { return true; }
  double AsFloat(double) override { return 5; }
  bool AsGUID(TGUID&) override { return false; }
};

TEST(ContractObjects, ReferenceCountedObjectsFreeThemselvesOnLastRelease) {
  // The counter is a global, so it is set back here to keep the test correct when it is run
  // repeatedly in one process.
  gDestroyed = 0;
  {
    TInterfacePtr<IXMLAttribute> attribute(new TCounted());
    // The other interface of the same object, with a reference of its own.
    TInterfacePtr<IXMLElement> element = QueryInterfaceAs<IXMLElement>(attribute.Get());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->AsInt64(0), 4);
    // One reference for each of the two holders. The cast is needed because RefCount is called on
    // the class, not through the interface.
    EXPECT_EQ(static_cast<TCounted*>(attribute.Get())->RefCount(), 2);
    EXPECT_FALSE(QueryInterfaceAs<IXML>(attribute.Get()));

    void* unknown = nullptr;
    ASSERT_EQ(attribute->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // QueryInterface hands out a reference of its own, and a raw pointer does not give it back.
    // Without this Release the object would outlive both holders and the final count would stay 0.
    static_cast<IUnknown*>(unknown)->Release();
    // Starts out non-null so that the check below can tell a pointer cleared on failure from one
    // left untouched.
    void* none = &unknown;
    EXPECT_EQ(attribute->QueryInterface(IXML::IID, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(attribute->QueryInterface(IXML::IID, nullptr), E_POINTER);
    // Drops one of the two references; element still keeps the object alive. The end of the block
    // drops the last one, and only then does the destructor run.
    attribute.Reset();
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 1);
}

// An implementation whose lifetime belongs to whoever declares it, not to its references.
class THostWrapper final : public TNonRefCountedObject<IQuillanWrapper> {
 public:
  void DataChanged(std::string_view) override {}
  void AddLogMessage(bool, std::string_view) override {}
  bool LockFactory() override { return true; }
  bool UnlockFactory() override { return true; }
  std::string GetSourceName() override { return "A"; }
};

// The wrapper lives on the stack, so a Release that deleted it would free memory that did not come
// from new. Both counting calls answer a constant -1, and interface lookup works as it does for
// counted objects.
TEST(ContractObjects, NonRefCountedObjectsIgnoreCounting) {
  THostWrapper wrapper;
  EXPECT_EQ(wrapper.AddRef(), -1);
  EXPECT_EQ(wrapper.Release(), -1);
  EXPECT_EQ(wrapper.Release(), -1);  // never frees: still usable
  void* out = nullptr;
  EXPECT_EQ(wrapper.QueryInterface(IQuillanWrapper::IID, &out), S_OK);
  EXPECT_EQ(out, static_cast<IQuillanWrapper*>(&wrapper));
  EXPECT_EQ(wrapper.QueryInterface(IQuillan::IID, &out), E_NOINTERFACE);
  { TInterfacePtr<IQuillanWrapper> held(&wrapper); }  // holding and letting go frees nothing
  EXPECT_EQ(wrapper.GetSourceName(), "A");
}

// ---- IXML over the document ----------------------------------------------------------

std::string Attribute(const foundation::TXMLElement* e, const char* name) { return e->Attrib(name).Value(); }

TEST(XMLInterface, WritesThroughEverySlot) {
  foundation::TXMLUnicode doc;
  TXMLi xmli(&doc);
  // The calls go through the interface pointer, as a plug-in would make them.
  IXML* xml = &xmli;
  xml->CreateElement("settings");
  xml->AddAttrib("s", "text");
  xml->AddAttribBool("b", true);
  // The limits reveal a value squeezed through a narrower or signed type: this one would come out
  // as -1 from a signed 32-bit conversion.
  xml->AddAttribCardinal("max", std::numeric_limits<std::uint32_t>::max());
  xml->AddAttribInt("i", -5);
  xml->AddAttribFloat("f", 1.5);
  xml->AddAttribInt64("big", std::numeric_limits<std::int64_t>::min());
  // This call leaves its element open for further content, hence the CloseElement after it. The
  // WriteElement calls open and close theirs in one step.
  xml->CreateElementWithText("named", "inner");
  xml->CloseElement();
  xml->WriteElement("w", "v");
  xml->WriteElementInt("int", -7);
  xml->WriteElementInt64("int64", 1LL << 40);
  xml->WriteElementCardinal("card", 4000000000u);
  // The last argument is the number of digits: 0xAB padded to 4 gives "00AB", in capitals and
  // without a prefix.
  xml->WriteElementHex("hex", 0xAB, 4);
  xml->WriteElementFloat("float", 0.25);
  xml->WriteElementBool("bool", false);
  xml->WriteElementGUID("guid", IXML::IID);
  xml->WriteElementWord("word", 65535);
  xml->WriteCDATAElement("<raw>");
  xml->CloseElement();

  const foundation::TXMLElement* root = doc.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "settings");
  EXPECT_EQ(Attribute(root, "s"), "text");
  EXPECT_EQ(Attribute(root, "b"), "1");
  EXPECT_EQ(Attribute(root, "max"), "4294967295");
  EXPECT_EQ(Attribute(root, "i"), "-5");
  EXPECT_EQ(Attribute(root, "f"), "1.5");
  EXPECT_EQ(Attribute(root, "big"), "-9223372036854775808");
  const std::pair<const char*, const char*> texts[] = {
      {"named", "inner"}, {"w", "v"},       {"int", "-7"},    {"int64", "1099511627776"},
      {"card", "4000000000"}, {"hex", "00AB"}, {"float", "0.25"}, {"bool", "0"},
      {"guid", "{E1D27D48-A0F8-49C4-B137-C3DD60BB1240}"}, {"word", "65535"},
  };
  for (const auto& [name, text] : texts) {
    const foundation::TXMLElement* e = root->Find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->Text().Value(), text) << name;
  }
  // The CDATA section is a child of the root like the elements, but it was written without a name,
  // so it is fetched by position as the last one.
  const foundation::TXMLElement* last = root->GetElement(root->Count() - 1);
  EXPECT_TRUE(last->IsCDATA());
  EXPECT_EQ(last->Text().Value(), "<raw>");
  EXPECT_EQ(doc.Current(), nullptr);  // closed back out of the root
}

TEST(XMLInterface, ReadsThroughCursorAndViews) {
  foundation::TXMLUnicode doc;
  TXMLi xmli(&doc);
  IXML* xml = &xmli;
  xml->CreateElement("cfg");
  // The blanks around the number are deliberate: the integer read must skip them and still give
  // 8080.
  xml->WriteElement("port", " 8080 ");
  xml->WriteElement("hex", "FF");
  xml->WriteElement("flag", "1");
  xml->WriteElement("float", "2.5");
  xml->WriteElement("guid", "{512AD997-63BC-4138-8F1F-BF288ED74370}");
  xml->WriteElement("bad", "q7");
  for (const char* n : {"1", "2", "3"}) {
    xml->CreateElement("item");
    xml->AddAttrib("n", n);
    xml->CloseElement();
  }
  xml->CreateElement("deep");
  xml->CreateElement("deeper");
  xml->AddAttrib("id", "4294967295");
  xml->CloseElement();
  xml->CloseElement();
  // The cursor stays on cfg.
  EXPECT_EQ(xml->TextByName("port")->AsInteger(0), 8080);
  EXPECT_EQ(xml->TextByName("hex")->AsDWORDHex(0), 0xFFu);
  EXPECT_TRUE(xml->TextByName("flag")->AsBool(false));
  EXPECT_EQ(xml->TextByName("float")->AsFloat(0), 2.5);
  TGUID guid;
  EXPECT_TRUE(xml->TextByName("guid")->AsGUID(guid));
  EXPECT_EQ(guid, IQuillanFactory::IID);
  // Text that does not parse counts as no value: AsGUID reports false and AsInt64 gives the
  // caller's default.
  EXPECT_FALSE(xml->TextByName("bad")->AsGUID(guid));
  EXPECT_EQ(xml->TextByName("bad")->AsInt64(-1), -1);
  EXPECT_TRUE(xml->ElementExists("deep"));
  EXPECT_FALSE(xml->ElementExists("deeper"));  // children only

  // Missing children and attributes give every default.
  auto missing = xml->TextByName("absent");
  // A missing child still yields a view, not null, so callers can chain the read without a check.
  // The defaults differ from call to call, so a fixed answer could not pass.
  EXPECT_EQ(missing->AsString("d"), "d");
  EXPECT_EQ(missing->AsInteger(-3), -3);
  EXPECT_EQ(missing->AsDWORDHex(9), 9u);
  EXPECT_EQ(missing->AsDWORD(8), 8u);
  EXPECT_EQ(missing->AsInt64(-9), -9);
  EXPECT_TRUE(missing->AsBool(true));
  EXPECT_EQ(missing->AsFloat(0.5), 0.5);
  EXPECT_FALSE(missing->AsGUID(guid));
  auto noAttribute = xml->GetAttrib("absent");
  EXPECT_EQ(noAttribute->AsString("d"), "d");
  EXPECT_EQ(noAttribute->AsInteger(-3), -3);
  EXPECT_EQ(noAttribute->AsDWORD(8), 8u);
  EXPECT_EQ(noAttribute->AsInt64(-9), -9);
  EXPECT_FALSE(noAttribute->AsBool(false));

  // Next walks the items; bookmarks bring the cursor back.
  xml->PushBookMark();
  // The first Next goes from cfg to its first item and the later ones to the following items,
  // which collects "1", "2" and "3" in document order.
  std::string seen;
  while (xml->Next("item")) seen += xml->GetAttrib("n")->AsString("");
  EXPECT_EQ(seen, "123");
  xml->PopBookMark();
  EXPECT_EQ(doc.Current()->Name(), "cfg");
  xml->PushBookMark();
  // With true the search goes below the direct children, which it must, since deeper lies inside
  // deep. With false the same name is not found further down, and the cursor stays on cfg.
  ASSERT_TRUE(xml->MoveTo("deeper", true));
  EXPECT_EQ(xml->GetAttrib("id")->AsDWORD(0), 4294967295u);
  EXPECT_FALSE(xml->MoveTo("nothing", true));
  xml->PopBookMark();
  EXPECT_FALSE(xml->MoveTo("deeper", false));
  EXPECT_EQ(doc.Current()->Name(), "cfg");
}

TEST(XMLInterface, OwnershipAndIdentity) {
  // A raw pointer because the document is handed from wrapper to wrapper: the first leaves it
  // alive, the second takes ownership and frees it. From the end of that second block on, doc must
  // not be used.
  auto* doc = new foundation::TXMLUnicode();
  {
    TXMLi wrapping(doc);
    EXPECT_FALSE(wrapping.OwnsXML());
    EXPECT_EQ(wrapping.XML(), doc);
    IXML* xml = &wrapping;
    EXPECT_EQ(xml->GetObject(), &wrapping);
    EXPECT_EQ(xml->GetObject(), xml->GetObject());
    // DocumentOf gets from the bare interface back to the document it writes to.
    EXPECT_EQ(DocumentOf(xml), doc);
    // The IXML reached through QueryInterface answers the same object.
    void* again = nullptr;
    ASSERT_EQ(xml->QueryInterface(IXML::IID, &again), S_OK);
    // The void pointer holds an IXML, so it has to be cast to exactly that type before use.
    EXPECT_EQ(static_cast<IXML*>(again)->GetObject(), &wrapping);
    xml->CreateElement("kept");
  }
  EXPECT_EQ(doc->Root()->Name(), "kept");  // still alive: not owned
  {
    TXMLi owning(doc);
    owning.SetOwnsXML(true);  // the document goes with it (ASan checks it is freed once)
  }
  {
    TXMLi made;
    EXPECT_TRUE(made.OwnsXML());
    made.CreateElement("x");
    EXPECT_EQ(made.XML()->Root()->Name(), "x");
  }
  {
    TXMLi none(nullptr);  // no document to wrap: an owned empty one stands in
    ASSERT_NE(none.XML(), nullptr);
    EXPECT_TRUE(none.OwnsXML());
    EXPECT_FALSE(none.MoveTo("a", true));
    EXPECT_EQ(none.TextByName("a")->AsString("d"), "d");
  }
  // A null interface is accepted and answered with a null document.
  EXPECT_EQ(DocumentOf(nullptr), nullptr);
}

TEST(XMLInterface, BrowseDataMayCloseDataAndAddInfo) {
  // The host opens "data" and closes the current element after the call; a plug-in that
  // closed "data" itself and wrote "info" gets "info" beside "data", closed by the host.
  foundation::TXMLUnicode reply;
  TXMLi xml(&reply);
  xml.CreateElement("packet");
  xml.CreateElement("data");
  xml.WriteElement("v", "cell");
  // Moves the cursor from data back to packet, so info is created beside data. The host's single
  // CloseElement then closes info where it would otherwise have closed data, and the cursor ends
  // on packet either way.
  xml.CloseElement();  // the plug-in
  xml.CreateElement("info");
  xml.WriteElement("url", "http://127.0.0.1/feed");
  xml.CloseElement();  // the host
  EXPECT_EQ(reply.Current(), reply.Root());
  ASSERT_EQ(reply.Root()->Count(), 2);
  EXPECT_EQ(reply.Root()->GetElement(0)->Name(), "data");
  EXPECT_EQ(reply.Root()->GetElement(1)->Name(), "info");
  EXPECT_EQ(reply.Root()->GetElement(1)->Find("url")->Text().Value(), "http://127.0.0.1/feed");
}

TEST(XMLInterface, FailedLookupsCannotChangeLaterLookups) {
  foundation::TXMLUnicode doc;
  TXMLi xml(&doc);
  xml.CreateElement("root");
  // Reading through views of the shared stand-ins trims nothing and stores nothing.
  EXPECT_EQ(xml.TextByName("absent")->AsInteger(1), 1);
  EXPECT_EQ(xml.GetAttrib("absent")->AsInt64(2), 2);
  EXPECT_EQ(xml.TextByName("other")->AsString("d"), "d");
  EXPECT_EQ(xml.GetAttrib("other")->AsString("e"), "e");
}

}  // namespace
}  // namespace quillan::contract
