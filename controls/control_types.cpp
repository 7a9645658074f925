/*
 * Holds services shared by the controls: Enter and Escape handling per window, accelerator keys,
 * repeat timers and a colour stored on each widget. Keys reach a button through an event filter on
 * its window, and accelerators reach a control through a QShortcut that calls its
 * TAcceleratorTarget interface. Both check that the receiver is visible and enabled at the moment
 * of the key press. Timers come from a replaceable factory, with a QTimer version as the default.
 */
#include "controls/control_types.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>

#include "controls/kz_button.h"
#include "controls/paint_tools.h"

namespace quillan::controls {

namespace {

class TQtRepeatTimer final : public TRepeatTimer {
 public:
  TQtRepeatTimer() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      // OnTimer is tested on each tick, so it may be assigned or cleared while the timer runs.
      if (OnTimer) OnTimer();
    });
  }
  void Start(int intervalMs) override { FTimer.start(intervalMs); }
  void Stop() override { FTimer.stop(); }
  void SetInterval(int intervalMs) override { FTimer.setInterval(intervalMs); }
  int Interval() const override { return FTimer.interval(); }
  bool Active() const override { return FTimer.isActive(); }

 private:
  QTimer FTimer;
};

TRepeatTimerFactory& Factory() {
  static TRepeatTimerFactory factory;
  return factory;
}

bool Usable(QWidget* w) { return w && w->isVisible() && w->isEnabled(); }

// Sits on the window, so it sees a key only when the window has the focus or no child accepted the
// key first. Returning true ends the key's handling; false lets it go on as usual.
class TDialogKeyFilter final : public QObject {
 public:
  explicit TDialogKeyFilter(QObject* parent) : QObject(parent) { setObjectName(kName); }
  static constexpr const char* kName = "quillan-dialog-keys";

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is left out of the mask, so Enter on the numeric keypad still counts as
    // unmodified.
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (!window) return false;
    if (mods == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      TButtonCore* target = nullptr;
      // A focused button takes Enter ahead of the default one. If it is not usable, no other
      // button is tried.
      if (auto* focused = qobject_cast<TButtonCore*>(QApplication::focusWidget());
          focused && focused->window() == window)
        target = focused;
      else
        for (TButtonCore* b : window->findChildren<TButtonCore*>())
          if (b->Default() && Usable(b)) {
            target = b;
            break;
          }
      if (target && Usable(target)) {
        target->DialogKeyClick();
        return true;
      }
    } else if (mods == Qt::NoModifier && key->key() == Qt::Key_Escape) {
      for (TButtonCore* b : window->findChildren<TButtonCore*>())
        if (b->Cancel() && Usable(b)) {
          b->DialogKeyClick();
          return true;
        }
    }
    return false;
  }
};

}  // namespace

void InstallDialogKeys(QWidget* control) {
  if (!control) return;
  QWidget* window = control->window();
  // One filter serves all buttons of a window, and the window owns it. The window is looked up at
  // the time of the call, so a control moved to another window needs a new call.
  if (window->findChild<TDialogKeyFilter*>(TDialogKeyFilter::kName, Qt::FindDirectChildrenOnly)) return;
  window->installEventFilter(new TDialogKeyFilter(window));
}

void BindAccelerator(QWidget* control, const QString& caption) {
  if (!control) return;
  // Old shortcuts go first, so a changed caption does not leave its former key active. A caption
  // such as "&Save" yields Alt+S; one without a mnemonic ends with no shortcut.
  for (QShortcut* old : control->findChildren<QShortcut*>(QStringLiteral("quillan-accelerator"), Qt::FindDirectChildrenOnly))
    delete old;
  const QKeySequence seq = QKeySequence::mnemonic(caption);
  if (seq.isEmpty()) return;
  auto* shortcut = new QShortcut(seq, control);
  shortcut->setObjectName(QStringLiteral("quillan-accelerator"));
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, control, [control] {
    auto* target = dynamic_cast<TAcceleratorTarget*>(control);
    if (target && Usable(control)) target->AcceleratorActivated();
  });
}

// Affects only timers created afterwards; an empty factory brings back the QTimer version.
void SetRepeatTimerFactory(TRepeatTimerFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TRepeatTimer> CreateRepeatTimer() {
  if (Factory()) return Factory()();
  return std::make_unique<TQtRepeatTimer>();
}

TColor ControlColor(const QWidget* w) {
  if (!w) return clBtnFace;
  // The stored value wins over the palette because it can hold a system colour, whose high byte a
  // palette colour would lose. Callers that need channels must still pass the result through
  // ColorToRGB.
  const QVariant v = w->property("quillanColor");
  if (v.isValid()) return TColor(v.toUInt());
  return FromQColor(w->palette().color(w->backgroundRole()));
}

void StoreControlColor(QWidget* w, TColor color) { w->setProperty("quillanColor", QVariant::fromValue(uint(color))); }

int AlignmentFlags(TAlignment a) {
  switch (a) {
    case TAlignment::taLeftJustify: return Qt::AlignLeft;
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
  }
  return Qt::AlignLeft;
}

}  // namespace quillan::controls
