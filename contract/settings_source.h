#pragma once

// A source whose settings are kept under FLock and edited by a dialog on a copy of them.

#include <functional>
#include <mutex>
#include <utility>

#include "contract/source_base.h"

namespace quillan::contract {

// TDialogRunner: shows the dialog on the copy, true (copy written) on OK.
template <class TSettings, class TDialogRunner = std::function<bool(TSettings& Settings)>,
          class TBase = TQuillanSourceBase>
class TSettingsSource : public TBase {
 public:
  using TBase::TBase;

  // The dialog Configure shows (none: Configure returns false).
  void SetDialogRunner(TDialogRunner Runner) {
    std::lock_guard lock(this->FLock);
    FDialogRunner = std::move(Runner);
  }
  TSettings Settings() {
    std::lock_guard lock(this->FLock);
    return FSettings;
  }

 protected:
  // The dialog and a copy of the settings, taken together.
  void TakeDialog(TDialogRunner& Runner, TSettings& Copy) {
    std::lock_guard lock(this->FLock);
    Runner = FDialogRunner;
    Copy = FSettings;
  }

  TSettings FSettings;

 private:
  TDialogRunner FDialogRunner;
};

}  // namespace quillan::contract
