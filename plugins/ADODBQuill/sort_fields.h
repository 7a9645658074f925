#pragma once

// Sort keys per table: edited in the setup dialog, kept in the settings, applied by the
// client to the fetched rows.

#include <memory>
#include <string>
#include <vector>

#include "contract/xml_interfaces.h"
#include "platform/export.h"

namespace quillan::plugins::adodb {

struct QUILLAN_API TSortField {
  std::string Table;
  std::string Field;
  bool Order = true;  // ascending

  void Assign(const TSortField& Other) { *this = Other; }
  // "table", "field", "order" at the writer's position / from the cursor's children.
  void SaveToXML(contract::IXML* xml) const;
  void LoadFromXML(contract::IXML* xml);
};

class QUILLAN_API TSortFields {
 public:
  TSortFields() = default;
  TSortFields(const TSortFields& Other) { Assign(Other); }
  TSortFields& operator=(const TSortFields& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }

  int Count() const { return static_cast<int>(FFields.size()); }
  TSortField* Fields(int Index) const { return FFields.at(static_cast<std::size_t>(Index)).get(); }
  void Clear() { FFields.clear(); }
  // Copies of Other's fields, in order.
  void Assign(const TSortFields& Other);
  // Takes ownership.
  TSortField* Add(std::unique_ptr<TSortField> Field);
  void Remove(const TSortField* Field);
  void MoveField(const TSortField* Field, int Index);
  int IndexOf(const TSortField* Field) const;

 private:
  std::vector<std::unique_ptr<TSortField>> FFields;
};

}  // namespace quillan::plugins::adodb
