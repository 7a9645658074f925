#pragma once

// Types the controls share: events, enumerations, the accelerator and
// dialog-key plumbing, and the replaceable repeat timer.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "controls/color_utils.h"
#include "controls/geometry.h"
#include "platform/export.h"

class QTimer;

namespace quillan::controls {

using TNotifyEvent = std::function<void(QWidget* Sender)>;

enum class TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TAlignmentVertical { avTop, avCenter, avBottom };
enum class TCheckBoxLayout { checkboxLeft, checkboxRight };
enum class TRadioButtonLayout { radioLeft, radioRight };
enum class TGroupBoxBorder { brFull, brOnlyTopLine };
enum class TTransparentMode { tmAlways, tmNotFocused, tmNone };

// A control that answers an Alt+letter accelerator of its window.
class QUILLAN_API TAcceleratorTarget {
 public:
  virtual ~TAcceleratorTarget() = default;
  virtual QString AcceleratorCaption() const = 0;
  // Returns true when the accelerator was taken.
  virtual bool AcceleratorActivated() = 0;
};

// Makes the window of `control` route Enter and Escape to the active default
// and cancel buttons.
QUILLAN_API void InstallDialogKeys(QWidget* control);
// Alt + the letter after '&' in caption activates the control (a
// TAcceleratorTarget) while it is visible and enabled.
QUILLAN_API void BindAccelerator(QWidget* control, const QString& caption);

// A one-shot-or-periodic timer the controls repeat with; tests replace the
// factory with a manual timer so repeats run without waiting.
class QUILLAN_API TRepeatTimer {
 public:
  virtual ~TRepeatTimer() = default;
  virtual void Start(int intervalMs) = 0;
  virtual void Stop() = 0;
  virtual void SetInterval(int intervalMs) = 0;
  virtual int Interval() const = 0;
  virtual bool Active() const = 0;
  std::function<void()> OnTimer;
};
using TRepeatTimerFactory = std::function<std::unique_ptr<TRepeatTimer>()>;
// Empty factory restores the default (QTimer) one.
QUILLAN_API void SetRepeatTimerFactory(TRepeatTimerFactory factory);
QUILLAN_API std::unique_ptr<TRepeatTimer> CreateRepeatTimer();

// The colour of a widget: a control's own Color, else its palette's background.
QUILLAN_API TColor ControlColor(const QWidget* w);
// Records a control's Color where ControlColor finds it.
QUILLAN_API void StoreControlColor(QWidget* w, TColor color);

// Qt text flags of a caption with its accelerator underlined.
QUILLAN_API int AlignmentFlags(TAlignment a);

}  // namespace quillan::controls
