#pragma once

// The built-in connection-string templates the picker offers. Lines are separated by
// CR LF; placeholders in square brackets are for the user to replace.

#include <memory>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "platform/export.h"

namespace quillan::plugins::adodb {

struct QUILLAN_API TTemplate {
  foundation::TGUID GUID;
  std::string Description;
  std::string ConnectionString;
  std::string DataKeyword;  // the keyword whose value names a data file, or empty
  std::string FileFilter;
  std::string ButtonCaption;
};

class QUILLAN_API TTemplateList {
 public:
  TTemplateList();
  const std::vector<TTemplate>& Templates() const { return FTemplates; }
  const TTemplate* ByGUID(const foundation::TGUID& GUID) const;

 private:
  std::vector<TTemplate> FTemplates;
};

// Templates inferred from older connection strings that name no template.
inline constexpr foundation::TGUID kExcelMixedTemplateGUID{0xE7AEF9EF, 0x7138, 0x4C22, {0xA7, 0xE0, 0x89, 0x60, 0xED, 0xD5, 0x19, 0x4D}};
inline constexpr foundation::TGUID kExcelTemplateGUID{0x7B583C0A, 0x9D1E, 0x4F26, {0xA2, 0xF0, 0x53, 0xCC, 0x69, 0x6E, 0x0D, 0x11}};
inline constexpr foundation::TGUID kExcelXLSXTemplateGUID{0x93A5A068, 0xA8EA, 0x47FF, {0xB6, 0x6B, 0x50, 0xC9, 0x9C, 0x03, 0x18, 0xF5}};

}  // namespace quillan::plugins::adodb
