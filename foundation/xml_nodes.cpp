#include "foundation/xml_nodes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/base64.h"
#include "foundation/short_copy.h"
#include "foundation/xml_document.h"
#include "platform/code_page.h"

namespace quillan::foundation {

namespace {

// The stand-ins handed out by failed lookups; read-only, so one per process serves every
// document and every thread.
TXMLText gStandInText;
TXMLAttribute gStandInAttrib;

void TrimStoresBack(xml_detail::TLazyText& value) {
  const std::string_view v = value.View();
  const std::string_view t = TrimBlanks(v);
  if (t.size() != v.size()) value.Assign(t);
}

std::int32_t ReadIntegerWithHexRetry(std::string_view v, std::int32_t Default) noexcept {
  std::int32_t i;
  if (TryReadInt32(v, i)) return i;
  std::uint32_t h;
  if (TryReadHex32(v, h)) return static_cast<std::int32_t>(h);
  return Default;
}

std::int64_t ReadInt64WithHexRetry(std::string_view v, std::int64_t Default) noexcept {
  std::int64_t i;
  if (TryReadInt64(v, i)) return i;
  std::uint64_t h;
  if (TryReadHex64(v, h)) return static_cast<std::int64_t>(h);
  return Default;
}

constexpr int FoldCase(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Alphabetical by letters, lower case before upper case of the same letter, then bytes.
bool AttributeNameLess(const std::string& a, const std::string& b) noexcept {
  constexpr auto fold = FoldCase;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int fa = fold(static_cast<unsigned char>(a[i]));
    const int fb = fold(static_cast<unsigned char>(b[i]));
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]);
  }
  return false;
}

}  // namespace

namespace xml_detail {

namespace {

// A string of a changed value: recycled by the document's pool, from the heap without one.
void FreeMadeText(TElementPool* Pool, TMadeText* Made) noexcept {
  if (Pool != nullptr) {
    Pool->RecycleMadeText(Made);
  } else {
    delete Made;
  }
}

TMadeText* NewMadeText(TElementPool* Pool, std::string_view Value) {
  TMadeText* made = Pool != nullptr ? Pool->NewMadeText() : new TMadeText;
  try {
    made->Text.assign(Value.data(), Value.size());
  } catch (...) {
    FreeMadeText(Pool, made);
    throw;
  }
  return made;
}

}  // namespace

TLazyText::~TLazyText() {
  TMadeText* made = FMade.load(std::memory_order_relaxed);
  if (made == nullptr) {
    if (FPool != nullptr && FSize > 0) FPool->NoteDeadText(FSize + 1);
    return;
  }
  FreeMadeText(FPool, made);
}

const std::string& TLazyText::Make() const {
  // From the heap: readers on several threads may be making strings of one document.
  auto made = std::make_unique<TMadeText>();
  made->Text.assign(FData, FSize);
  TMadeText* published = nullptr;
  if (!FMade.compare_exchange_strong(published, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return published->Text;
  if (FPool != nullptr) FPool->ListMadeText(made.get());
  return made.release()->Text;
}

TMadeText* TLazyText::Own() {
  TMadeText* made = FMade.load(std::memory_order_relaxed);
  if (made != nullptr) return made;
  if (FPool != nullptr && FSize > 0) FPool->NoteDeadText(FSize + 1);
  made = NewMadeText(FPool, std::string_view(FData, FSize));
  FMade.store(made, std::memory_order_release);
  return made;
}

void TLazyText::Assign(std::string_view Value) {
  // Value may be this value's own characters: they stay where they are until the pool goes.
  TMadeText* made = FMade.load(std::memory_order_relaxed);
  if (made == nullptr && FPool != nullptr && FSize > 0) FPool->NoteDeadText(FSize + 1);
  if (made == nullptr && Value.empty()) {
    FData = "";
    FSize = 0;
    return;
  }
  if (made == nullptr && FPool != nullptr && FPool->TextRoomForChanges(Value.size())) {
    // Like the reader's, the characters go to the pool: no string until one is asked for.
    char* text = FPool->TakeText(Value.size() + 1);
    CopyShort(text, Value.data(), Value.size())[0] = '\0';
    FData = text;
    FSize = Value.size();
    return;
  }
  if (made == nullptr) {
    made = NewMadeText(FPool, Value);
    FMade.store(made, std::memory_order_release);
  } else {
    made->Text.assign(Value.data(), Value.size());
  }
  FData = made->Text.c_str();
  FSize = made->Text.size();
}

namespace {
// Where a name's key starts looking in the table of shared names.
std::size_t SlotOf(const TShortKey& Key) noexcept {
  const unsigned __int128 m =
      static_cast<unsigned __int128>(Key.A ^ 0xA0761D6478BD642FULL) * (Key.B ^ Key.Size ^ 0xE7037ED1A0B428DBULL);
  return static_cast<std::size_t>(static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64));
}

// The shared names: a table of fixed size, so that lookups need no lock. A slot is filled
// once, under the lock, and published by its name pointer; its key is written before.
struct TNameSlot {
  TShortKey Key;
  std::atomic<const TXMLName*> Name;
};

// At most half the slots are used, so probes stay short; under 2 MB in all when full.
constexpr std::size_t kNameSlots = std::size_t{1} << 14;
constexpr std::size_t kSharedNames = kNameSlots / 2;
constexpr std::size_t kLongestSharedName = 64;
TNameSlot gNameSlots[kNameSlots];  // zero until used: no initialisation at start-up
std::mutex gNameLock;
std::size_t gSharedNames = 0;  // under gNameLock

// The shared name Name, or nullptr.
const TXMLName* FindShared(std::string_view Name, const TShortKey& Key) noexcept {
  for (std::size_t i = SlotOf(Key) & (kNameSlots - 1);; i = (i + 1) & (kNameSlots - 1)) {
    TNameSlot& slot = gNameSlots[i];
    const TXMLName* name = slot.Name.load(std::memory_order_acquire);
    if (name == nullptr) return nullptr;
    if (slot.Key == Key && (Name.size() <= 16 || std::string_view(name->Text) == Name)) return name;
  }
}

// Shorter names pad with zeros, so that where two keys differ they order as their names
// do (see AttributeNameLess).
std::uint64_t SortKeyOf(std::string_view Name) noexcept {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = key << 8 | static_cast<std::uint64_t>(i < Name.size() ? FoldCase(static_cast<unsigned char>(Name[i])) : 0);
  return key;
}

// See TXMLName::InTag; only shared names get one, so a match is never an owned name.
void SetInTag(TXMLName& Name) noexcept {
  const std::string_view text = Name.Text;
  if (text.empty() || text.size() > 6 || std::any_of(text.begin(), text.end(), EndsNameInTag)) return;
  char bytes[8] = {};
  char mask[8] = {};
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '=';
  bytes[text.size() + 1] = '"';
  std::memset(mask, 0xFF, text.size() + 2);
  std::memcpy(&Name.InTag, bytes, 8);
  std::memcpy(&Name.InTagMask, mask, 8);
}

const TXMLName* NewOwnedName(std::string_view Name) {
  auto* name = new TXMLName;
  name->Owned = true;
  name->SortKey = SortKeyOf(Name);
  try {
    name->Text.assign(Name.data(), Name.size());
  } catch (...) {
    delete name;
    throw;
  }
  return name;
}

// Names not shared yet and long names; nullptr beyond the bounds.
[[gnu::noinline]] const TXMLName* SharedRest(std::string_view Name) {
  if (Name.size() > kLongestSharedName) return nullptr;
  const TShortKey key = ShortKeyOf(Name);
  const std::lock_guard<std::mutex> guard(gNameLock);
  if (const TXMLName* name = FindShared(Name, key)) return name;  // a long one, or added meanwhile
  if (gSharedNames >= kSharedNames) return nullptr;
  auto name = std::make_unique<TXMLName>();
  name->Text.assign(Name.data(), Name.size());
  name->SortKey = SortKeyOf(Name);
  SetInTag(*name);
  std::size_t i = SlotOf(key) & (kNameSlots - 1);
  while (gNameSlots[i].Name.load(std::memory_order_relaxed) != nullptr) i = (i + 1) & (kNameSlots - 1);
  gNameSlots[i].Key = key;
  gNameSlots[i].Name.store(name.get(), std::memory_order_release);
  ++gSharedNames;
  return name.release();  // kept for the life of the process
}

// The usual name, already shared, is found without a call or a second read of it.
inline const TXMLName* FindShort(std::string_view Name) noexcept {
  if (Name.size() > 16) return nullptr;
  const TShortKey key = ShortKeyOf(Name);
  for (std::size_t i = SlotOf(key) & (kNameSlots - 1);; i = (i + 1) & (kNameSlots - 1)) {
    const TNameSlot& slot = gNameSlots[i];
    const TXMLName* name = slot.Name.load(std::memory_order_acquire);
    if (name == nullptr || slot.Key == key) return name;
  }
}

[[gnu::noinline]] const TXMLName* NameOfRest(std::string_view Name) {
  const TXMLName* name = SharedRest(Name);
  return name != nullptr ? name : NewOwnedName(Name);
}
}  // namespace

const TXMLName* NoName() noexcept {
  // Made on first use, as the stand-ins are made at start-up, and never destroyed, as
  // documents may be freed at exit.
  static const TXMLName* const name = new TXMLName;
  return name;
}

const TXMLName* SharedName(std::string_view Name) {
  const TXMLName* name = FindShort(Name);
  return name != nullptr ? name : SharedRest(Name);
}

const TXMLName* NameOf(std::string_view Name) {
  const TXMLName* name = FindShort(Name);
  return name != nullptr ? name : NameOfRest(Name);
}

}  // namespace xml_detail

void TXMLNamedObject::ReplaceName(TElementPool* Pool, std::string_view Name) {
  // Made before the old name goes: Name may be its characters.
  const xml_detail::TXMLName* fresh = Pool != nullptr ? Pool->Name(Name) : xml_detail::NameOf(Name);
  if (FName->Owned) delete FName;
  FName = fresh;
}

TXMLText& StandInText() noexcept { return gStandInText; }
TXMLAttribute& StandInAttrib() noexcept { return gStandInAttrib; }

// ---------------------------------------------------------------- TXMLText

bool TXMLText::IsStandIn() const noexcept { return this == &gStandInText; }

void TXMLText::SetValue(std::string_view value) {
  if (!IsStandIn()) FValue.Assign(value);
}

void TXMLText::TrimInPlace() {
  if (!IsStandIn()) TrimStoresBack(FValue);
}

std::string TXMLText::AsString(std::string_view Default) const {
  const std::string_view v = FValue.View();
  return std::string(IsBlankText(v) ? Default : v);
}

std::string TXMLText::AsWideString(std::string_view Default) const {
  const std::string_view v = FValue.View();
  return std::string(v.empty() ? Default : v);
}

std::string TXMLText::AsAnsiString(std::string_view Default) const {
  const std::string_view v = FValue.View();
  return IsBlankText(v) ? std::string(Default) : platform::Utf8ToAnsi(v);
}

std::string TXMLText::AsBase64String(std::string_view Default) const {
  const std::string_view v = FValue.View();
  if (v.empty()) return std::string(Default);
  std::string bytes;
  if (!TryDecodeBase64(platform::Utf8ToAnsi(v), bytes)) return std::string(Default);
  return platform::AnsiToUtf8(bytes);
}

std::int32_t TXMLText::AsInteger(std::int32_t Default) {
  TrimInPlace();
  return ReadIntegerWithHexRetry(FValue.View(), Default);
}

std::uint32_t TXMLText::AsDWORD(std::uint32_t Default) {
  TrimInPlace();
  std::int64_t v;
  return TryReadInt64(FValue.View(), v) ? static_cast<std::uint32_t>(v) : Default;
}

std::uint32_t TXMLText::AsDWORDHex(std::uint32_t Default) {
  TrimInPlace();
  std::uint32_t v;
  return TryReadHex32(FValue.View(), v) ? v : Default;
}

std::int64_t TXMLText::AsInt64(std::int64_t Default) {
  TrimInPlace();
  return ReadInt64WithHexRetry(FValue.View(), Default);
}

bool TXMLText::AsBool(bool Default) const noexcept {
  const std::string_view v = FValue.View();
  return v.empty() ? Default : v == "1";
}

double TXMLText::AsFloat(double Default) const noexcept {
  double v;
  return TryReadFloat(FValue.View(), v) ? v : Default;
}

TDateTime TXMLText::AsDateTime(TDateTime Default) const noexcept {
  TDateTime v;
  return TryReadDateTime(FValue.View(), v) ? v : Default;
}

bool TXMLText::AsGUID(TGUID& guid) const noexcept { return TryStringToGUID(FValue.View(), guid); }

TGUID TXMLText::AsGUID(const TGUID* Default) const noexcept {
  TGUID g;
  if (TryStringToGUID(FValue.View(), g)) return g;
  return Default != nullptr ? *Default : kNullGUID;
}

void TXMLText::Update(std::int32_t Value) { SetValue(std::to_string(Value)); }
void TXMLText::Update(double Value) { SetValue(FormatFloatGeneral(Value)); }
void TXMLText::Update(bool Value) { SetValue(Value ? "1" : "0"); }
void TXMLText::Update(std::string_view Value) { SetValue(Value); }

void TXMLText::Add(std::string_view Value) {
  if (!IsStandIn()) FValue.Change([Value](std::string& text) { text.append(Value); });
}

// ---------------------------------------------------------------- TXMLAttribute

bool TXMLAttribute::IsStandIn() const noexcept { return this == &gStandInAttrib; }

void TXMLAttribute::SetName(std::string_view name) {
  if (!IsStandIn()) ReplaceName(FValue.Pool(), name);
}

void TXMLAttribute::SetValue(std::string_view value) {
  if (!IsStandIn()) FValue.Assign(value);
}

void TXMLAttribute::TrimInPlace() {
  if (!IsStandIn()) TrimStoresBack(FValue);
}

std::string TXMLAttribute::AsString(std::string_view Default) const {
  const std::string_view v = FValue.View();
  return std::string(v.empty() ? Default : v);
}

std::int32_t TXMLAttribute::AsInteger(std::int32_t Default) const noexcept {
  const std::string_view v = FValue.View();
  if (v.empty()) return Default;
  return ReadIntegerWithHexRetry(v, Default);
}

std::int64_t TXMLAttribute::AsInt64(std::int64_t Default) {
  TrimInPlace();
  return ReadInt64WithHexRetry(FValue.View(), Default);
}

std::uint32_t TXMLAttribute::AsDWORD(std::uint32_t Default) {
  TrimInPlace();
  const std::string_view value = FValue.View();
  std::int64_t v;
  if (TryReadInt64(value, v)) return static_cast<std::uint32_t>(v);
  std::uint64_t h;
  if (TryReadHex64(value, h)) return static_cast<std::uint32_t>(h);
  return Default;
}

std::uint32_t TXMLAttribute::AsDWORDHex(std::uint32_t Default) {
  TrimInPlace();
  std::uint64_t h;
  return TryReadHex64(FValue.View(), h) ? static_cast<std::uint32_t>(h) : Default;
}

bool TXMLAttribute::AsBool(bool Default) const noexcept {
  const std::string_view v = FValue.View();
  return v.empty() ? Default : v == "1";
}

float TXMLAttribute::AsSingle(float Default) const noexcept {
  const std::string_view value = FValue.View();
  if (value.empty()) return Default;
  double v;
  if (!TryReadFloat(value, v)) return Default;
  if (std::isfinite(v) && std::fabs(v) > 3.4028234663852886e38) return Default;  // out of range
  return static_cast<float>(v);
}

double TXMLAttribute::AsFloat(double Default) const noexcept {
  double v;
  return TryReadFloat(FValue.View(), v) ? v : Default;
}

TGUID TXMLAttribute::AsGUID(const TGUID* Default) const noexcept {
  TGUID g;
  if (TryStringToGUID(FValue.View(), g)) return g;
  return Default != nullptr ? *Default : kNullGUID;
}

TDateTime TXMLAttribute::AsISODateTime(bool ReturnUTC) const noexcept {
  const std::string_view value = FValue.View();
  TDateTime v;
  return (!value.empty() && TryReadISODateTime(value, ReturnUTC, v)) ? v : 0;
}

void TXMLAttribute::Update(std::int32_t Value) { SetValue(std::to_string(Value)); }
void TXMLAttribute::Update(double Value) { SetValue(FormatFloatGeneral(Value)); }
void TXMLAttribute::Update(bool Value) { SetValue(Value ? "1" : "0"); }
void TXMLAttribute::Update(std::string_view Value) { SetValue(Value); }

// ---------------------------------------------------------------- TXMLAttributes

TXMLAttributes::~TXMLAttributes() { Clear(); }

void TXMLAttributes::DestroyAttribute(TXMLAttribute* Attrib) noexcept {
  if (FPool == nullptr) {
    delete Attrib;
  } else {
    Attrib->~TXMLAttribute();
    FPool->ReleaseAttribute(Attrib);
  }
}

void TXMLAttributes::Clear() {
  for (TXMLAttribute* a : FItems) DestroyAttribute(a);
  FItems.Free(FPool);
}

TXMLAttribute* TXMLAttributes::Add(std::string_view Name, std::string_view Value) {
  if (FPool == nullptr) {
    // Room first, so that once the attribute exists nothing can fail.
    if (FItems.size() == FItems.capacity()) FItems.reserve(nullptr, FItems.capacity() == 0 ? 4 : FItems.capacity() * 2);
    auto* a = new TXMLAttribute(Name, Value);
    FItems.push_back(nullptr, a);
    return a;
  }
  const xml_detail::TXMLName* name = FPool->Name(Name);
  if (!name->Owned) return Add(*name, Value);
  try {
    return Add(*name, Value);
  } catch (...) {
    delete name;
    throw;
  }
}

TXMLAttribute* TXMLAttributes::Add(const xml_detail::TXMLName& Name, std::string_view Value) {
  // Room first, so that once the attribute exists nothing can fail.
  if (FItems.size() == FItems.capacity()) FItems.reserve(FPool, FItems.capacity() == 0 ? 4 : FItems.capacity() * 2);
  TXMLAttribute* a;
  if (FPool == nullptr) {
    a = new TXMLAttribute(&Name);
    try {
      a->FValue.Assign(Value);
    } catch (...) {
      delete a;
      throw;
    }
  } else {
    const bool inPool = !Value.empty() && FPool->TextRoomForChanges(Value.size());
    // Taken before the attribute, so that once it exists nothing can fail.
    char* text = inPool ? FPool->TakeText(Value.size() + 1) : nullptr;
    a = new (FPool->AllocateAttribute()) TXMLAttribute(&Name);
    a->FValue.SetPool(FPool);
    if (inPool) {
      xml_detail::CopyShort(text, Value.data(), Value.size())[0] = '\0';
      a->FValue.SetView(text, Value.size());
    } else if (!Value.empty()) {
      try {
        a->FValue.Assign(Value);
      } catch (...) {
        DestroyAttribute(a);
        throw;
      }
    }
  }
  FItems.push_back(FPool, a);
  return a;
}

TXMLAttribute* TXMLAttributes::Find(std::string_view Name) const noexcept {
  for (TXMLAttribute* a : FItems) {
    if (a->Name() == Name) return a;
  }
  return nullptr;
}

void TXMLAttributes::Sort() { SortFirst(Count()); }

void TXMLAttributes::SortFirst(int Count) {
  const auto n = static_cast<std::ptrdiff_t>(std::clamp(Count, 0, this->Count()));
  const auto less = [](const TXMLAttribute* a, const TXMLAttribute* b) {
    const xml_detail::TXMLName* x = a->FName;
    const xml_detail::TXMLName* y = b->FName;
    if (x->SortKey != y->SortKey) return x->SortKey < y->SortKey;
    return x != y && AttributeNameLess(x->Text, y->Text);
  };
  if (n > 16) {
    std::stable_sort(FItems.begin(), FItems.begin() + n, less);
    return;
  }
  // Most elements have a handful of attributes: an insertion sort (stable too) needs no
  // buffer, where the library's stable sort allocates one each time.
  TXMLAttribute** items = FItems.begin();
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    TXMLAttribute* item = items[i];
    std::ptrdiff_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

bool TXMLAttributes::Delete(TXMLAttribute* Attrib) {
  const auto it = std::find(FItems.begin(), FItems.end(), Attrib);
  if (it == FItems.end()) return false;
  FItems.erase(static_cast<std::size_t>(it - FItems.begin()));
  DestroyAttribute(Attrib);
  return true;
}

// ---------------------------------------------------------------- TXMLElement

namespace xml_detail {
namespace {
// Where Name starts looking in a child index. Short names take the shared names' slot of
// their key; long ones mix in every word, as long names often differ only in the middle.
// The long names' loop apart, so that a lookup by a short name costs no call.
[[gnu::noinline]] std::size_t LongIndexSlotOf(std::string_view Name, const TShortKey& Key) noexcept {
  TShortKey mixed = Key;
  for (std::size_t i = 8; i + 8 < Name.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, Name.data() + i, 8);
    mixed.A = (std::rotl(mixed.A, 29) ^ word) * 0x9E3779B97F4A7C15ULL;
  }
  return SlotOf(mixed);
}
inline std::size_t IndexSlotOf(std::string_view Name, const TShortKey& Key) noexcept {
  return Name.size() <= 16 ? SlotOf(Key) : LongIndexSlotOf(Name, Key);
}
}  // namespace

// Open addressing on the names' keys: a lookup by a short name costs a few word compares,
// where a library map hashed every byte and compared through calls.
struct TChildIndex {
  struct TEntry {
    TShortKey Key{};
    // The name of the first child of this name; nullptr for a free slot. A rename or removal
    // drops the index, so it lives as long as the entry.
    const std::string* Name = nullptr;
    std::vector<TXMLElement*> Children;
  };
  std::vector<TEntry> Slots = std::vector<TEntry>(16);  // a power of two, at most half used
  std::size_t Mask = 15;                                 // Slots.size() - 1
  std::size_t Used = 0;
  // The pool's list of the indexes of its elements.
  TChildIndex* Prev = nullptr;
  TChildIndex* Next = nullptr;

  const std::vector<TXMLElement*>* Find(std::string_view Name) const noexcept {
    const TEntry& e = Slots[SlotFor(Name, ShortKeyOf(Name))];
    return e.Name != nullptr ? &e.Children : nullptr;
  }
  void Add(TXMLElement* Element) {
    const std::string& name = Element->Name();
    const TShortKey key = ShortKeyOf(name);
    std::size_t slot = SlotFor(name, key);
    if (Slots[slot].Name == nullptr) {
      if ((Used + 1) * 2 > Slots.size()) {
        Grow();
        slot = SlotFor(name, key);
      }
      Slots[slot].Key = key;
      Slots[slot].Name = &name;
      ++Used;
    }
    Slots[slot].Children.push_back(Element);
  }

 private:
  // The slot of Name, or the free slot where it would go.
  std::size_t SlotFor(std::string_view Name, const TShortKey& Key) const noexcept {
    for (std::size_t i = IndexSlotOf(Name, Key) & Mask;; i = (i + 1) & Mask) {
      const TEntry& e = Slots[i];
      if (e.Name == nullptr || (e.Key == Key && (Name.size() <= 16 || *e.Name == Name))) return i;
    }
  }
  void Grow() {
    std::vector<TEntry> old(Slots.size() * 2);
    old.swap(Slots);
    Mask = Slots.size() - 1;
    for (TEntry& e : old) {
      if (e.Name == nullptr) continue;
      std::size_t i = IndexSlotOf(*e.Name, e.Key) & Mask;
      while (Slots[i].Name != nullptr) i = (i + 1) & Mask;
      Slots[i] = std::move(e);
    }
  }
};
}  // namespace xml_detail

const xml_detail::TChildIndex* TXMLElement::BuildChildIndex() const noexcept {
  try {
    auto fresh = std::make_unique<xml_detail::TChildIndex>();
    for (std::size_t i = FFirst; i < FElements.size(); ++i) fresh->Add(FElements[i]);
    // Readers may race to build it: the first one published is kept.
    xml_detail::TChildIndex* expected = nullptr;
    if (!FChildIndex.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return expected;
    if (FPool != nullptr) FPool->ListChildIndex(fresh.get());
    return fresh.release();
  } catch (...) {
    return nullptr;  // without room for the index the list is walked
  }
}

void TXMLElement::DropChildIndex() noexcept {
  // Changes are exclusive, so a plain load tells whether there is anything to drop.
  if (FChildIndex.load(std::memory_order_relaxed) == nullptr) return;
  xml_detail::TChildIndex* index = FChildIndex.exchange(nullptr, std::memory_order_acq_rel);
  if (FPool != nullptr) FPool->UnlistChildIndex(index);
  delete index;
}

void TXMLElement::SetName(std::string_view name) {
  ReplaceName(FPool, name);
  if (FParent != nullptr) FParent->DropChildIndex();
}

TXMLElement::TXMLElement(TXMLUnicode* Owner, TXMLElement* Parent, std::string_view Name)
    : TXMLElement(Owner, Parent, Name, false) {}

TXMLElement::TXMLElement(TXMLUnicode* Owner, TXMLElement* Parent, std::string_view Name, bool IsCDATA)
    : TXMLNamedObject(xml_detail::NameOf(Name)), FOwner(Owner), FIsCDATA(IsCDATA) {
  if (Parent != nullptr) Parent->AddElement(this);
}

TXMLElement::~TXMLElement() {
  ClearBeforeDestroy();
  DropChildIndex();
  FElements.Free(FPool);
}

void TXMLElement::ClearBeforeDestroy() {
  // Without recursion: a deep standalone tree must not exhaust the stack.
  std::vector<TXMLElement*> pending;
  for (std::size_t i = FFirst; i < FElements.size(); ++i) pending.push_back(FElements[i]);
  FElements.clear();
  FFirst = 0;
  DropChildIndex();
  while (!pending.empty()) {
    TXMLElement* e = pending.back();
    pending.pop_back();
    if (e->FListIndex >= 0) {
      // A document's element: the document frees it.
      e->FParent = nullptr;
      e->FIndex = -1;
      continue;
    }
    for (std::size_t i = e->FFirst; i < e->FElements.size(); ++i) pending.push_back(e->FElements[i]);
    e->FElements.clear();
    e->FFirst = 0;
    e->DropChildIndex();
    delete e;  // outside a document, so from the heap
  }
}

int TXMLElement::Index() const noexcept {
  if (FParent == nullptr || FIndex < 0) return -1;
  return FIndex - static_cast<int>(FParent->FFirst);
}

void TXMLElement::AddElement(TXMLElement* Element) {
  if (Element == nullptr || Element == this) return;
  // An ancestor of this element cannot become its child: the tree would become a loop.
  // Only an element with children can be an ancestor, so new elements skip the walk.
  if (Element->Count() > 0) {
    for (const TXMLElement* p = FParent; p != nullptr; p = p->FParent) {
      if (p == Element) return;
    }
  }
  // An element stands in one child list only.
  if (Element->FParent != nullptr) Element->FParent->RemoveElement(Element);
  AppendNew(Element);
}

void TXMLElement::JoinChildIndex(TXMLElement* Element) noexcept {
  // An appended child joins the index, so building a long list between lookups stays linear.
  try {
    FChildIndex.load(std::memory_order_relaxed)->Add(Element);
  } catch (...) {
    DropChildIndex();
  }
}

void TXMLElement::CompactChildren() noexcept {
  FElements.erase(0, FFirst);
  FFirst = 0;
  for (std::size_t i = 0; i < FElements.size(); ++i) FElements[i]->FIndex = static_cast<std::int32_t>(i);
}

void TXMLElement::RemoveElement(TXMLElement* Element) {
  if (IndexOf(Element) < 0) return;
  DropChildIndex();
  const auto slot = static_cast<std::size_t>(Element->FIndex);
  Element->FIndex = -1;
  Element->FParent = nullptr;
  if (slot == FElements.size() - 1) {
    FElements.pop_back();
  } else if (slot == FFirst) {
    FElements[slot] = nullptr;
    ++FFirst;
    if (FFirst >= 32 && FFirst * 2 >= FElements.size()) CompactChildren();
  } else {
    FElements.erase(slot);
    for (std::size_t i = slot; i < FElements.size(); ++i) FElements[i]->FIndex = static_cast<std::int32_t>(i);
  }
  if (FFirst == FElements.size()) {
    FElements.clear();
    FFirst = 0;
  }
}

int TXMLElement::IndexOf(const TXMLElement* Element) const noexcept {
  if (Element == nullptr || Element->FParent != this || Element->FIndex < static_cast<std::int32_t>(FFirst) ||
      static_cast<std::size_t>(Element->FIndex) >= FElements.size() ||
      FElements[static_cast<std::size_t>(Element->FIndex)] != Element)
    return -1;
  return Element->FIndex - static_cast<int>(FFirst);
}

TXMLElement* TXMLElement::Find(std::string_view Name, bool Recursive) const {
  if (Recursive) return FindBelow(Name);
  if (const xml_detail::TChildIndex* index = ChildIndex()) {
    const std::vector<TXMLElement*>* named = index->Find(Name);
    return named != nullptr ? named->front() : nullptr;
  }
  for (std::size_t i = FFirst; i < FElements.size(); ++i) {
    if (FElements[i]->Name() == Name) return FElements[i];
  }
  return nullptr;
}

TXMLElement* TXMLElement::FindBelow(std::string_view Name) const {
  // Depth first, document order, with an explicit stack of (element, next child slot).
  std::vector<std::pair<const TXMLElement*, std::size_t>> stack;
  stack.emplace_back(this, FFirst);
  while (!stack.empty()) {
    auto& [e, next] = stack.back();
    if (next >= e->FElements.size()) {
      stack.pop_back();
      continue;
    }
    TXMLElement* child = e->FElements[next++];
    if (child->Name() == Name) return child;
    if (child->Count() > 0) stack.emplace_back(child, child->FFirst);
  }
  return nullptr;
}

int TXMLElement::GetElementCountByName(std::string_view Name) const noexcept {
  if (const xml_detail::TChildIndex* index = ChildIndex()) {
    const std::vector<TXMLElement*>* named = index->Find(Name);
    return named != nullptr ? static_cast<int>(named->size()) : 0;
  }
  int n = 0;
  for (std::size_t i = FFirst; i < FElements.size(); ++i) n += FElements[i]->Name() == Name ? 1 : 0;
  return n;
}

TXMLElement* TXMLElement::ByNameIndexed(std::string_view Name, int Index, bool Wrap) const noexcept {
  if (Index <= 0) return nullptr;
  if (const xml_detail::TChildIndex* index = ChildIndex()) {
    const std::vector<TXMLElement*>* named = index->Find(Name);
    if (named == nullptr) return nullptr;
    auto k = static_cast<std::size_t>(Index);
    if (k > named->size()) {
      if (!Wrap) return nullptr;
      k = (k - 1) % named->size() + 1;
    }
    return (*named)[k - 1];
  }
  if (Wrap) {
    const int count = GetElementCountByName(Name);
    if (count == 0) return nullptr;
    if (Index > count) Index = (Index - 1) % count + 1;
  }
  for (std::size_t i = FFirst; i < FElements.size(); ++i) {
    if (FElements[i]->Name() == Name && --Index == 0) return FElements[i];
  }
  return nullptr;
}

TXMLAttribute& TXMLElement::Attrib(std::string_view Name) const noexcept {
  TXMLAttribute* a = FAttributes.Find(Name);
  return a != nullptr ? *a : gStandInAttrib;
}

TXMLAttribute* TXMLElement::AddAttribute(std::string_view Name, std::string_view Value) {
  return FAttributes.Add(Name, Value);
}

TXMLAttribute* TXMLElement::AddOrUpdateAttribute(std::string_view Name, std::string_view Value) {
  if (TXMLAttribute* a = FAttributes.Find(Name)) {
    a->SetValue(Value);
    return a;
  }
  return FAttributes.Add(Name, Value);
}

void TXMLElement::DeleteAttribute(TXMLAttribute* Attrib) { FAttributes.Delete(Attrib); }

void TXMLElement::DeleteAttributeByName(std::string_view Name) {
  if (TXMLAttribute* a = FAttributes.Find(Name)) FAttributes.Delete(a);
}

void TXMLElement::Merge(const TXMLElement* Source, bool MergeAttributes) {
  if (Source == nullptr) return;
  // First take a snapshot of the source subtree (pre-order, each entry with the index of
  // its copy's parent), then create the copies: the source may lie inside the target, and
  // copies must never be copied again.
  struct Item {
    const TXMLElement* Source;
    std::size_t Parent;  // index into items; npos for this element
  };
  constexpr std::size_t kTarget = static_cast<std::size_t>(-1);
  std::vector<Item> items;
  std::vector<std::pair<const TXMLElement*, std::size_t>> stack;  // (element, its item index)
  stack.emplace_back(Source, kTarget);
  while (!stack.empty()) {
    const auto [e, itemIndex] = stack.back();
    stack.pop_back();
    const std::size_t before = stack.size();
    for (std::size_t i = e->FFirst; i < e->FElements.size(); ++i) {
      items.push_back({e->FElements[i], itemIndex});
      stack.emplace_back(e->FElements[i], items.size() - 1);
    }
    // Children were pushed in order; reverse so the first child is expanded first.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end());
  }
  // Attribute values are copied before any copy is created (Source may be this element).
  std::vector<std::pair<std::string, std::string>> rootAttributes;
  if (MergeAttributes) {
    for (int i = 0; i < Source->FAttributes.Count(); ++i) {
      const TXMLAttribute* a = Source->FAttributes.GetValue(i);
      rootAttributes.emplace_back(a->Name(), a->View());
    }
  }
  std::vector<TXMLElement*> copies(items.size(), nullptr);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const TXMLElement* src = items[k].Source;
    TXMLElement* parent = items[k].Parent == kTarget ? this : copies[items[k].Parent];
    TXMLElement* copy = FOwner != nullptr ? FOwner->NewElement(parent, src->Name())
                                          : new TXMLElement(nullptr, parent, src->Name());
    copy->FText.SetValue(src->FText.View());
    if (MergeAttributes) {
      for (int i = 0; i < src->FAttributes.Count(); ++i) {
        const TXMLAttribute* a = src->FAttributes.GetValue(i);
        copy->FAttributes.Add(a->Name(), a->View());
      }
    }
    copies[k] = copy;
  }
  for (const auto& [name, value] : rootAttributes) FAttributes.Add(name, value);
}

// WriteText and WriteTextAndEndTag belong to the writer (xml_writer.cpp).

TCDATAElement::TCDATAElement(TXMLUnicode* Owner, TXMLElement* Parent) : TXMLElement(Owner, Parent, "#CDATA", true) {}

// ---------------------------------------------------------------- TElementList

namespace {
constexpr std::size_t kFirstListStep = 500;
constexpr std::size_t kFirstChunk = 4096;

// Storage that most documents (protocol packets) use and then give up, kept per thread for
// its next document instead of being freed and allocated again: an element list of its
// first size and a first pool chunk. Documents may be freed after the thread's spares are
// gone (static documents, at exit), so they are reached only while they exist.
thread_local bool tSparesGone = false;
struct TSpares {
  std::vector<TXMLElement*> List;
  void* Chunk = nullptr;
  ~TSpares() {
    ::operator delete(Chunk);
    tSparesGone = true;
  }
};
thread_local TSpares tSpares;
TSpares* Spares() noexcept { return tSparesGone ? nullptr : &tSpares; }
}  // namespace

void TElementList::Grow() {
  {
    // Grow by 500 up to a capacity of 1000, then by half.
    const std::size_t cap = FItems.capacity();
    TSpares* spares = cap == 0 ? Spares() : nullptr;
    if (spares != nullptr && spares->List.capacity() == kFirstListStep) {
      FItems.swap(spares->List);
    } else {
      FItems.reserve(cap <= 1000 ? cap + kFirstListStep : cap + cap / 2);
    }
  }
}

void TElementList::Remove(TXMLElement* Element) noexcept {
  if (!Contains(Element)) return;
  const auto slot = static_cast<std::size_t>(Element->FListIndex);
  TXMLElement* last = FItems.back();
  FItems[slot] = last;
  last->FListIndex = static_cast<std::int32_t>(slot);
  FItems.pop_back();
  Element->FListIndex = -1;
}

bool TElementList::Contains(const TXMLElement* Element) const noexcept {
  return Element != nullptr && Element->FListIndex >= 0 &&
         static_cast<std::size_t>(Element->FListIndex) < FItems.size() &&
         FItems[static_cast<std::size_t>(Element->FListIndex)] == Element;
}

void TElementList::Clear() noexcept { FItems.clear(); }

void TElementList::Donate() noexcept {
  TSpares* spares = FItems.capacity() == kFirstListStep ? Spares() : nullptr;
  if (spares == nullptr || spares->List.capacity() != 0) return;
  FItems.clear();
  FItems.swap(spares->List);
}

// ---------------------------------------------------------------- TElementPool

namespace {
constexpr std::size_t kLastChunk = 256 * 1024;
constexpr std::size_t kKeptChunks = 512;  // 128 MB

// Released full-size chunks, shared by the documents of all threads. Never destroyed, so
// documents that outlive static destruction can still release into it.
struct TChunkCache {
  std::mutex Lock;
  std::vector<void*> Chunks;
};

TChunkCache& ChunkCache() {
  static TChunkCache* const cache = new TChunkCache;
  return *cache;
}

void* NewChunkMemory(std::size_t Size) {
  if (Size == kFirstChunk) {
    if (TSpares* spares = Spares(); spares != nullptr && spares->Chunk != nullptr)
      return std::exchange(spares->Chunk, nullptr);
  }
  if (Size == kLastChunk) {
    TChunkCache& cache = ChunkCache();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    if (!cache.Chunks.empty()) {
      void* chunk = cache.Chunks.back();
      cache.Chunks.pop_back();
      return chunk;
    }
  }
  return ::operator new(Size);
}
}  // namespace

void TElementPool::NewChunk(std::size_t Size) {
  // Chunks end aligned, so an aligned top never passes the end.
  const std::size_t size = std::max(FChunkSize == 0 ? kFirstChunk : std::min(FChunkSize * 2, kLastChunk),
                                    xml_detail::RoundToAlign(Size + sizeof(TChunk)));
  void* chunk = NewChunkMemory(size);
  AddChunk(chunk, size);
  FChunkSize = size;
  FNext = static_cast<char*>(chunk) + sizeof(TChunk);
  FEnd = static_cast<char*>(chunk) + size;
}

xml_detail::TMadeText* TElementPool::NewMadeText() {
  if (xml_detail::TMadeText* made = FFreeMadeTexts) {
    FFreeMadeTexts = made->NextFree;
    made->NextFree = nullptr;
    return made;
  }
  auto* made = new (Take(xml_detail::RoundToAlign(sizeof(xml_detail::TMadeText)))) xml_detail::TMadeText;
  made->InPool = true;
  ListMadeText(made);
  return made;
}

void TElementPool::ListMadeText(xml_detail::TMadeText* Made) noexcept {
  xml_detail::TMadeText* head = FMadeTexts.load(std::memory_order_relaxed);
  do {
    Made->Next = head;
  } while (!FMadeTexts.compare_exchange_weak(head, Made, std::memory_order_release, std::memory_order_relaxed));
}

void TElementPool::RecycleMadeText(xml_detail::TMadeText* Made) noexcept {
  std::string().swap(Made->Text);
  Made->NextFree = FFreeMadeTexts;
  FFreeMadeTexts = Made;
}

void TElementPool::ListChildIndex(xml_detail::TChildIndex* Index) noexcept {
  const std::lock_guard<std::mutex> guard(FChildIndexLock);
  Index->Next = FChildIndexes;
  if (FChildIndexes != nullptr) FChildIndexes->Prev = Index;
  FChildIndexes = Index;
}

void TElementPool::UnlistChildIndex(xml_detail::TChildIndex* Index) noexcept {
  const std::lock_guard<std::mutex> guard(FChildIndexLock);
  if (Index->Prev != nullptr) {
    Index->Prev->Next = Index->Next;
  } else {
    FChildIndexes = Index->Next;
  }
  if (Index->Next != nullptr) Index->Next->Prev = Index->Prev;
  Index->Prev = Index->Next = nullptr;
}

char* TElementPool::TakeOwnChunk(std::size_t Size) {
  const std::size_t size = Size + sizeof(TChunk);
  void* chunk = ::operator new(size);
  AddChunk(chunk, size);
  return static_cast<char*>(chunk) + sizeof(TChunk);
}

void TElementPool::ReleaseAll() noexcept {
  if (FChunks == nullptr && FMadeTexts.load(std::memory_order_relaxed) == nullptr && FChildIndexes == nullptr) {
    FOwnedNames = false;
    FTextTaken = FDeadText = 0;
    return;  // never used, or released already
  }
  for (xml_detail::TMadeText* made = FMadeTexts.exchange(nullptr, std::memory_order_acquire); made != nullptr;) {
    xml_detail::TMadeText* next = made->Next;
    if (made->InPool) {
      std::destroy_at(made);
    } else {
      delete made;
    }
    made = next;
  }
  FFreeMadeTexts = nullptr;
  // Releasing is a change, so no reader adds an index meanwhile and the list needs no lock.
  while (FChildIndexes != nullptr) delete std::exchange(FChildIndexes, FChildIndexes->Next);
  FOwnedNames = false;
  FTextTaken = FDeadText = 0;
  if (FChunks != nullptr) {
    TChunkCache& cache = ChunkCache();
    // Taken only when a chunk is kept for other documents: small ones never wait for it.
    std::unique_lock<std::mutex> guard(cache.Lock, std::defer_lock);
    for (TChunk* next; FChunks != nullptr; FChunks = next) {
      next = FChunks->Next;
      const std::size_t size = FChunks->Size;
      void* const memory = FChunks;
      if (size == kFirstChunk) {
        if (TSpares* spares = Spares(); spares != nullptr && spares->Chunk == nullptr) {
          spares->Chunk = memory;
          continue;
        }
      }
      if (size == kLastChunk) {
        if (!guard.owns_lock()) guard.lock();
        // Reserved up front, so keeping a chunk never allocates (and never throws).
        if (cache.Chunks.size() < kKeptChunks && cache.Chunks.capacity() < kKeptChunks) {
          try {
            cache.Chunks.reserve(kKeptChunks);
          } catch (...) {
            // not kept
          }
        }
        if (cache.Chunks.size() < cache.Chunks.capacity()) {
          cache.Chunks.push_back(memory);
          continue;
        }
      }
      ::operator delete(memory);
    }
  }
  FFree = nullptr;
  FFreeAttributes = nullptr;
  std::memset(FFreeLists, 0, sizeof(FFreeLists));
  FNext = FEnd = nullptr;
  FChunkSize = 0;
}


}  // namespace quillan::foundation
