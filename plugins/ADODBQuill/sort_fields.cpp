/*
 * Stores sort keys in XML and keeps the ordered list that owns them. Fields are identified by
 * address, not by content, so callers pass back pointers got from Add or Fields.
 */
#include "plugins/ADODBQuill/sort_fields.h"

#include <algorithm>

namespace quillan::plugins::adodb {

void TSortField::SaveToXML(contract::IXML* xml) const {
  xml->WriteElement("table", Table);
  xml->WriteElement("field", Field);
  xml->WriteElementBool("order", Order);
}

void TSortField::LoadFromXML(contract::IXML* xml) {
  Table = xml->TextByName("table")->AsString("");
  Field = xml->TextByName("field")->AsString("");
  // The fallback is false, descending, while a newly built TSortField starts ascending.
  Order = xml->TextByName("order")->AsBool(false);
}

void TSortFields::Assign(const TSortFields& Other) {
  std::vector<std::unique_ptr<TSortField>> copy;
  for (const auto& f : Other.FFields) copy.push_back(std::make_unique<TSortField>(*f));
  // Replacing the list destroys the old fields, so earlier pointers into it end here.
  FFields = std::move(copy);
}

TSortField* TSortFields::Add(std::unique_ptr<TSortField> Field) {
  FFields.push_back(std::move(Field));
  return FFields.back().get();
}

int TSortFields::IndexOf(const TSortField* Field) const {
  for (std::size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i].get() == Field) return static_cast<int>(i);
  return -1;
}

void TSortFields::Remove(const TSortField* Field) {
  const int i = IndexOf(Field);
  if (i >= 0) FFields.erase(FFields.begin() + i);
}

void TSortFields::MoveField(const TSortField* Field, int Index) {
  const int from = IndexOf(Field);
  if (from < 0 || Index < 0 || Index >= Count() || Index == from) return;
  auto moving = std::move(FFields[static_cast<std::size_t>(from)]);
  FFields.erase(FFields.begin() + from);
  // Index is the final position: moving a in {a, b, c} to 2 leaves {b, c}, then inserts at the end
  // for {b, c, a}.
  FFields.insert(FFields.begin() + Index, std::move(moving));
}

}  // namespace quillan::plugins::adodb
