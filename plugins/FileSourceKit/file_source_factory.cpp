/*
 * Keeps one plug-in's identity and setup dialog, and gives each source that NewSource makes its
 * own copy of the dialog runner before handing it out.
 */
#include "plugins/FileSourceKit/file_source_factory.h"

#include <utility>

namespace quillan::plugins::filesource {

TFileSourceFactory::TFileSourceFactory(std::uint32_t UID, std::string Name, std::string Description,
                                       contract::ui::TSetupDialogRunner DialogRunner)
    : FUID(UID), FName(std::move(Name)), FDescription(std::move(Description)), FDialogRunner(std::move(DialogRunner)) {}

std::uint32_t TFileSourceFactory::GetUID() { return FUID; }
std::string TFileSourceFactory::GetName() { return FName; }
std::string TFileSourceFactory::GetDescription() { return FDescription; }

bool TFileSourceFactory::CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) {
  TFileSource* source = NewSource();
  source->SetDialogRunner(FDialogRunner);
  Quillan = source;
  return true;
}

// Reading the error also clears it: the stored text is moved out and an empty string left, so a
// second call in a row returns nothing.
std::string TFileSourceFactory::GetLastError() { return std::exchange(FLastError, std::string()); }
bool TFileSourceFactory::FactoryLock() { return true; }
bool TFileSourceFactory::FactoryUnlock() { return true; }

}  // namespace quillan::plugins::filesource
