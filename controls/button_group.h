#pragma once

// What the grouped buttons share (bit buttons, speed buttons): the buttons of one parent
// with the same non-zero GroupIndex keep at most one down, and share AllowAllUp. TButton
// derives from TButtonGroup<TButton> and from QWidget, and is a Q_OBJECT.

#include <QObject>
#include <QWidget>

#include "controls/control_types.h"

namespace quillan::controls {

template <class TButton>
class TButtonGroup {
 public:
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v) {
    if (FAllowAllUp == v) return;
    FAllowAllUp = v;
    BroadcastGroup();
  }
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int v) {
    if (FGroupIndex == v) return;
    FGroupIndex = v;
    BroadcastGroup();
  }
  bool Down() const { return FDown; }
  TButtonState State() const { return FState; }

 protected:
  // Tells the other buttons of the group that this one changed: a down one goes up when
  // this one is down, and each takes this one's AllowAllUp.
  void BroadcastGroup() {
    auto& self = static_cast<TButton&>(*this);
    if (FGroupIndex == 0 || !self.parentWidget()) return;
    for (QObject* child : self.parentWidget()->children())
      if (auto* b = qobject_cast<TButton*>(child); b && b != &self) static_cast<TButtonGroup&>(*b).GroupMessage(self);
  }

  bool FAllowAllUp = false, FDown = false;
  int FGroupIndex = 0;
  TButtonState FState = TButtonState::bsUp;

 private:
  void GroupMessage(const TButtonGroup& Sender) {
    if (Sender.FGroupIndex != FGroupIndex) return;
    if (Sender.FDown && FDown) {
      FDown = false;
      FState = TButtonState::bsUp;
      static_cast<TButton&>(*this).update();
    }
    FAllowAllUp = Sender.FAllowAllUp;
  }
};

}  // namespace quillan::controls
