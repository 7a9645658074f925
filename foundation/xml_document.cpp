#include "foundation/xml_document.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace quillan::foundation {

// Every member starts as Clear leaves it.
TXMLUnicode::TXMLUnicode() : FDummyAttrib(&StandInAttrib()), FDummyText(&StandInText()) {}

TXMLUnicode::~TXMLUnicode() {
  FreeAllElements();
  FElementList.Donate();
}

void TXMLUnicode::FreeAllElements() noexcept {
  // The pool is released whole, with the strings of values and the child indexes it lists,
  // so elements and attributes are dropped without a walk: what else they hold lives in the
  // pool or is shared, but for names their nodes own. Child lists are never walked: they
  // may name already-freed children.
  if (FPool.HasOwnedNames()) {
    for (int i = 0; i < FElementList.Count(); ++i) {
      TXMLElement* e = FElementList.Get(i);
      if (e->FName->Owned) delete e->FName;
      for (TXMLAttribute* a : e->FAttributes.FItems) {
        if (a->FName->Owned) delete a->FName;
      }
    }
  }
  FElementList.Clear();
  FPool.ReleaseAll();
}

void TXMLUnicode::FreeElement(TXMLElement* Element) noexcept {
  FElementList.Remove(Element);
  Element->~TXMLElement();
  FPool.Release(Element);
}

TXMLElement* TXMLUnicode::Register(TXMLElement* Element, TXMLElement* Parent) {
  try {
    FElementList.Add(Element);
  } catch (...) {
    Element->~TXMLElement();
    FPool.Release(Element);
    throw;
  }
  // A new element has no parent and no children: none of AddElement's checks apply.
  if (Parent != nullptr) Parent->AppendNew(Element);
  if (FRootElement == nullptr) FRootElement = Element;
  return Element;
}

void TXMLUnicode::Clear() {
  FreeAllElements();
  FTextRooms.clear();
  FEOF = false;
  FBetweenTags = false;
  FElementsOpen = 0;
  FData.clear();
  FRootElement = nullptr;
  FCurrentElement = nullptr;
  FDocType = TDocType{};
  FInCData = FInComment = FInDocType = FInDocTypeData = FInTag = FInQuote = false;
  // Bookmarks keep their places so pushes and pops stay paired, but point at nothing.
  std::fill(FBookMarks.begin(), FBookMarks.end(), nullptr);
}

TXMLElement* TXMLUnicode::NewElement(TXMLElement* Parent, std::string_view Name) {
  void* slot = FPool.Allocate();
  const xml_detail::TXMLName* name;
  try {
    name = FPool.Name(Name);
  } catch (...) {
    FPool.Release(slot);
    throw;
  }
  auto* e = new (slot) TXMLElement(this, TXMLElement::TNamed{name}, false);
  Adopt(e);
  return Register(e, Parent);
}

TXMLElement* TXMLUnicode::NewElement(TXMLElement* Parent, const xml_detail::TXMLName& Name) {
  auto* e = new (FPool.Allocate()) TXMLElement(this, TXMLElement::TNamed{&Name}, false);
  Adopt(e);
  return Register(e, Parent);
}

TCDATAElement* TXMLUnicode::NewCDATAElement(TXMLElement* Parent, std::string_view Text) {
  const xml_detail::TXMLName* name = FPool.Name("#CDATA");
  auto* e = new (FPool.Allocate()) TCDATAElement(this, TXMLElement::TNamed{name});
  Adopt(e);
  Register(e, Parent);
  e->Text().SetValue(Text);
  return e;
}

void TXMLUnicode::Assign(const TXMLUnicode* xml) {
  if (xml == this) return;
  Clear();
  if (xml == nullptr || xml->FRootElement == nullptr) return;
  // A direct copy, without recursion, of what a save and reload would carry over.
  std::vector<std::pair<const TXMLElement*, TXMLElement*>> stack;  // (source, copy's parent)
  stack.emplace_back(xml->FRootElement, nullptr);
  while (!stack.empty()) {
    const auto [src, parent] = stack.back();
    stack.pop_back();
    TXMLElement* copy = src->IsCDATA() ? NewCDATAElement(parent, src->Text().View())
                                       : NewElement(parent, src->Name());
    copy->Text().SetValue(src->Text().View());
    for (int i = 0; i < src->AttributeCount(); ++i) {
      const TXMLAttribute* a = src->Attributes().GetValue(i);
      copy->AddAttribute(a->Name(), a->View());
    }
    for (int i = src->Count() - 1; i >= 0; --i) stack.emplace_back(src->GetElement(i), copy);
  }
  FCurrentElement = FRootElement;
  FEOF = true;
}

void TXMLUnicode::SetCurrentElement(TXMLElement* Element) noexcept {
  if (FRootElement == nullptr) FRootElement = Element;
  FCurrentElement = Element != nullptr ? Element : FRootElement;
}

bool TXMLUnicode::SetRoot() noexcept {
  FCurrentElement = FRootElement;
  return FRootElement != nullptr;
}

bool TXMLUnicode::MoveTo(std::string_view Name, bool Recursive) {
  if (FCurrentElement == nullptr) return false;
  TXMLElement* e = FCurrentElement->Find(Name, Recursive);
  if (e == nullptr) return false;
  FCurrentElement = e;
  return true;
}

bool TXMLUnicode::Next(std::string_view Name) noexcept {
  TXMLElement* cur = FCurrentElement;
  if (cur == nullptr) return false;
  TXMLElement* scope = cur;
  int from = 0;
  if (cur->Name() == Name) {
    scope = cur->Parent();
    if (scope == nullptr) return false;
    from = cur->Index() + 1;
  }
  for (int i = from; i < scope->Count(); ++i) {
    TXMLElement* e = scope->GetElement(i);
    if (e->Name() == Name) {
      FCurrentElement = e;
      return true;
    }
  }
  return false;
}

bool TXMLUnicode::Up(std::uint16_t Levels) noexcept {
  if (FCurrentElement == nullptr) return false;
  bool moved = false;
  for (unsigned i = 0; i < Levels && FCurrentElement->Parent() != nullptr; ++i) {
    FCurrentElement = FCurrentElement->Parent();
    moved = true;
  }
  return moved;
}

bool TXMLUnicode::ElementExists(std::string_view Name) const noexcept {
  return FCurrentElement != nullptr && FCurrentElement->Find(Name, false) != nullptr;
}

TXMLText& TXMLUnicode::TextByName(std::string_view Name) const noexcept {
  if (FCurrentElement != nullptr) {
    if (TXMLElement* e = FCurrentElement->Find(Name, false)) return e->Text();
  }
  return *FDummyText;
}

TXMLText& TXMLUnicode::GetText() const noexcept {
  return FCurrentElement != nullptr ? FCurrentElement->Text() : *FDummyText;
}

TXMLAttribute& TXMLUnicode::GetAttrib(std::string_view Name) const noexcept {
  return FCurrentElement != nullptr ? FCurrentElement->Attrib(Name) : *FDummyAttrib;
}

bool TXMLUnicode::AttribExists(std::string_view Name) const noexcept {
  return FCurrentElement != nullptr && FCurrentElement->AttribExists(Name);
}

void TXMLUnicode::PushBookMark() { FBookMarks.push_back(FCurrentElement); }

void TXMLUnicode::PopBookMark() noexcept {
  if (FBookMarks.empty()) return;
  FCurrentElement = FBookMarks.back();
  FBookMarks.pop_back();
}

void TXMLUnicode::DeleteElement(TXMLElement* Element) {
  if (Element == nullptr || Element == FRootElement || Element->Owner() != this ||
      !FElementList.Contains(Element))
    return;
  TXMLElement* parent = Element->Parent();
  TXMLElement* survivor = parent != nullptr ? parent : FRootElement;
  if (parent != nullptr) parent->RemoveElement(Element);
  // Free the subtree with an explicit stack; child lists are emptied before each delete so
  // no element frees another.
  std::vector<TXMLElement*> pending{Element};
  while (!pending.empty()) {
    TXMLElement* e = pending.back();
    pending.pop_back();
    if (!FElementList.Contains(e)) {
      // Hung in by hand, not made by this document: detach it, it is not ours to free.
      e->FParent = nullptr;
      e->FIndex = -1;
      continue;
    }
    for (int i = 0; i < e->Count(); ++i) pending.push_back(e->GetElement(i));
    e->FElements.clear();
    e->FFirst = 0;
    e->DropChildIndex();
    if (e == FCurrentElement) FCurrentElement = survivor;
    for (TXMLElement*& mark : FBookMarks) {
      if (mark == e) mark = survivor;
    }
    FreeElement(e);
  }
}

std::string TXMLUnicode::LastError() {
  std::string text = std::move(FLastError);
  FLastError.clear();
  return text;
}

}  // namespace quillan::foundation
