/*
 * Keeps the server's settings in memory and carries them to and from XML. Batch fields live in an
 * owning list keyed by id, which can also be written as an XML item list or as JSON. Loading fills
 * the settings from a "preferences" element and saving writes one back at the cursor. The
 * administrators' addresses may be replaced while they are being checked: a load swaps in a new
 * list under a lock, and the check walks a snapshot it holds.
 */
#include "server/core/preferences.h"

#include "foundation/data_folder.h"

#include <arpa/inet.h>

#include <algorithm>


namespace quillan::server {

using foundation::TXMLElement;
using foundation::TXMLUnicode;

// Id 0 appends without sorting and takes the lowest free id, so ids 1 and 3 become 1, 3, 2 until
// the next sort. An id already present returns its existing field. The list owns the result, which
// ends with DeleteField or Clear.
TQSBatchField* TQSBatchFieldList::Add(std::int32_t UniqueID) {
  if (UniqueID == 0) {
    auto field = std::make_unique<TQSBatchField>();
    field->FID = NextFreeID();
    FItems.push_back(std::move(field));
    return FItems.back().get();
  }
  for (const auto& field : FItems)
    if (field->FID == UniqueID) return field.get();
  auto field = std::make_unique<TQSBatchField>();
  field->FID = UniqueID;
  // Taken before the move empties the local pointer. The sort moves only the owning pointers, so
  // this address stays good, while FItems.back() could be another field afterwards.
  TQSBatchField* result = field.get();
  FItems.push_back(std::move(field));
  SortBatchList();
  return result;
}

// One pass is enough for ascending ids: 1, 2, 4 lifts the candidate to 3. With 2, 1 the pass ends
// at 2, which is taken; the second loop lifts it to 3 and goes round once more to confirm.
std::int32_t TQSBatchFieldList::NextFreeID() const {
  std::int32_t candidate = 1;
  for (const auto& field : FItems)
    if (field->FID == candidate) ++candidate;
  // A list out of order could still hold the candidate: keep looking until it is free.
  for (bool clash = true; clash;) {
    clash = false;
    for (const auto& field : FItems)
      if (field->FID == candidate) {
        ++candidate;
        clash = true;
      }
  }
  return candidate;
}

bool TQSBatchFieldList::DeleteField(std::int32_t UniqueID) {
  const auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& f) { return f->FID == UniqueID; });
  if (it == FItems.end()) return false;
  FItems.erase(it);
  return true;
}

void TQSBatchFieldList::Clear() { FItems.clear(); }

void TQSBatchFieldList::SortBatchList() {
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->FID < b->FID; });
}

// Writes names and values only; column, row and table go into the configuration through
// TQuillanServerPreferences::SaveToXML, which leaves the values out.
void TQSBatchFieldList::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("items", "");
  XML.AddAttrib("count", static_cast<std::int32_t>(FItems.size()));
  for (const auto& field : FItems) {
    XML.CreateElement("item", "");
    XML.AddAttrib("id", field->FID);
    XML.AddAttrib("field", std::string_view(field->FFieldName));
    XML.AddAttrib("value", std::string_view(field->FValue));
    XML.CloseElement();
  }
  XML.CloseElement();
}

namespace {
std::string JsonText(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string TQSBatchFieldList::SaveToJSON() const {
  std::string out = "{\"count\":" + std::to_string(FItems.size()) + ",\"items\":[";
  bool first = true;
  for (const auto& field : FItems) {
    if (!first) out += ",";
    first = false;
    out += "{\"id\":" + std::to_string(field->FID) + ",\"field\":" + JsonText(field->FFieldName) +
           ",\"value\":" + JsonText(field->FValue) + "}";
  }
  return out + "]}";
}

void TSharedTextList::Set(TList Value) {
  auto list = std::make_shared<const TList>(std::move(Value));
  std::lock_guard lock(FLock);
  FList.swap(list);
  // The old list goes with the last snapshot that holds it, outside the lock.
}

std::shared_ptr<const TSharedTextList::TList> TSharedTextList::Snapshot() const {
  std::lock_guard lock(FLock);
  return FList;
}

TQuillanServerPreferences::TQuillanServerPreferences() : BatchLogDir(GetServerDataFolder()) {}

namespace {
// The text of Parent's child Name, or nullptr when missing.
const std::string* ChildText(const TXMLElement* Parent, std::string_view Name) {
  const TXMLElement* e = Parent->ByName(Name);
  return e == nullptr ? nullptr : &e->Text().Value();
}
// Value changes only on success, so the present setting survives a missing, malformed or
// out-of-range text. The whole text must be used up: "80x" stops after 2 of 3 characters and is
// refused. std::stoll throws on an empty text or overflow, which ends as false.
bool ReadInt(const TXMLElement* Parent, std::string_view Name, std::int32_t& Value) {
  const std::string* text = ChildText(Parent, Name);
  if (text == nullptr) return false;
  try {
    size_t used = 0;
    const long long v = std::stoll(*text, &used, 10);
    if (used != text->size() || v < INT32_MIN || v > INT32_MAX) return false;
    Value = static_cast<std::int32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}
// Unlike ReadInt this cannot keep an old value: a missing element reads as false, as does a text
// other than "1".
bool ReadBool(const TXMLElement* Parent, std::string_view Name) {
  const std::string* text = ChildText(Parent, Name);
  return text != nullptr && *text == "1";
}
}  // namespace

// Without a "preferences" element the switches, format, version and batch fields are reset, while
// the ports, interval, log folder and addresses stay as they were.
void TQuillanServerPreferences::LoadFromXml(TXMLUnicode& XML) {
  TXMLElement* saved = XML.Current();
  const TXMLElement* start = saved != nullptr ? saved : XML.Root();
  const TXMLElement* prefs = nullptr;
  if (start != nullptr) prefs = start->Name() == "preferences" ? start : start->Find("preferences", true);
  if (prefs != nullptr) {
    ReadInt(prefs, "portnum", PortNum);
    ReadInt(prefs, "batchportnum", BatchPortNum);
    ReadInt(prefs, "batchprocessinginterval", BatchProcessingInterval);
    if (const std::string* dir = ChildText(prefs, "batchlogdir")) BatchLogDir = *dir;
    LogData.store(ReadBool(prefs, "logdata"));
    BatchProcessing = ReadBool(prefs, "batchprocessing");
    BatchLogging = ReadBool(prefs, "batchlogging");
    std::int32_t format = 0;
    BatchDataFormat = ReadInt(prefs, "batchdataformat", format) && format == 1 ? ftJSON : ftXML;
    std::int32_t version = 1;
    ReceivedConfigVersion = ReadInt(prefs, "configversion", version) ? version : 1;
    // Made aside and swapped in whole: connection threads check the list meanwhile.
    TSharedTextList::TList addresses;
    if (const std::string* list = ChildText(prefs, "adminaddresses")) {
      size_t pos = 0;
      while (pos <= list->size()) {
        const size_t comma = std::min(list->find(',', pos), list->size());
        std::string item = list->substr(pos, comma - pos);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) addresses.push_back(item);
        pos = comma + 1;
      }
    }
    // Set even when nothing was found: SaveToXML omits the element for an empty list, so a missing
    // element has to empty the list here.
    AdminAddresses.Set(std::move(addresses));
    BatchList.Clear();
    if (const TXMLElement* presets = prefs->ByName("batchpresets")) {
      for (int i = 0; i < presets->Count(); ++i) {
        const TXMLElement* item = presets->GetElement(i);
        if (item->Name() != "item") continue;
        TQSBatchField* field = BatchList.Add(item->Attrib("id").AsInteger(0));
        field->FQuillanName = item->Attrib("quillanname").Value();
        field->FFieldName = item->Attrib("fieldname").Value();
        field->FColumn = item->Attrib("column").Value();
        field->FRow = item->Attrib("row").Value();
        field->FTable = item->Attrib("table").Value();
      }
    }
  } else {
    LogData.store(false);
    BatchProcessing = BatchLogging = false;
    BatchDataFormat = ftXML;
    ReceivedConfigVersion = 1;
    BatchList.Clear();
  }
  XML.SetCurrent(saved);
}

void TQuillanServerPreferences::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("preferences", "");
  XML.WriteElement("portnum", PortNum);
  XML.WriteElement("logdata", LogData.load());
  XML.WriteElement("batchportnum", BatchPortNum);
  XML.WriteElement("batchprocessing", BatchProcessing);
  XML.WriteElement("batchlogging", BatchLogging);
  XML.WriteElement("batchlogdir", std::string_view(BatchLogDir));
  XML.WriteElement("batchprocessinginterval", BatchProcessingInterval);
  XML.WriteElement("batchdataformat", static_cast<std::int32_t>(BatchDataFormat));
  XML.WriteElement("configversion", static_cast<std::uint32_t>(2));
  // The snapshot lives to the end of the if statement, so a replacement meanwhile cannot free the
  // texts being joined.
  if (const auto addresses = AdminAddresses.Snapshot(); !addresses->empty()) {
    std::string list;
    for (const std::string& a : *addresses) list += (list.empty() ? "" : ",") + a;
    XML.WriteElement("adminaddresses", std::string_view(list));
  }
  XML.CreateElement("batchpresets", "");
  for (int i = 0; i < BatchList.Count(); ++i) {
    const TQSBatchField* f = BatchList.GetItem(i);
    XML.CreateElement("item", "");
    XML.AddAttrib("id", f->FID);
    XML.AddAttrib("fieldname", std::string_view(f->FFieldName));
    XML.AddAttrib("quillanname", std::string_view(f->FQuillanName));
    XML.AddAttrib("column", std::string_view(f->FColumn));
    XML.AddAttrib("row", std::string_view(f->FRow));
    XML.AddAttrib("table", std::string_view(f->FTable));
    XML.CloseElement();
  }
  XML.CloseElement();
  XML.CloseElement();
}

bool TQuillanServerPreferences::AdminAllowed(std::uint32_t Address) const {
  if ((ntohl(Address) >> 24) == 127) return true;  // 127.0.0.0/8
  const auto addresses = AdminAddresses.Snapshot();  // held for the walk
  for (const std::string& text : *addresses) {
    // Both sides are in network byte order and compare without conversion. A text that inet_pton
    // does not take as dotted IPv4 is passed over, so a host name in the list matches no client.
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) == 1 && parsed.s_addr == Address) return true;
  }
  return false;
}

TQuillanServerPreferences& Preferences() {
  // Built on the first call; C++ runs this initialisation once even when several threads arrive
  // together.
  static TQuillanServerPreferences instance;
  return instance;
}

std::string GetServerDataFolder() { return foundation::GetServerDataFolder(); }

}  // namespace quillan::server
