#pragma once

// Multi-line edit whose flat frame turns to the focused colour while it has
// the focus or the mouse.

#include <QPlainTextEdit>
#include <QStringList>

#include "controls/control_types.h"
#include "controls/flat_frame_colors.h"
#include "platform/export.h"

namespace quillan::controls {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// The text itself is an inner plain-text editor inside the frame; the memo
// hands it the focus.
class QUILLAN_API TkzMemo : public QWidget, public TFlatFrameColors {
  Q_OBJECT
 public:
  explicit TkzMemo(QWidget* parent = nullptr);

  QPlainTextEdit* Editor() const { return FEditor; }
  QStringList Lines() const;
  void SetLines(const QStringList& lines);
  QString Text() const { return FEditor->toPlainText(); }
  void SetText(const QString& t) { FEditor->setPlainText(t); }
  void Clear() { FEditor->clear(); }
  bool ReadOnly() const { return FEditor->isReadOnly(); }
  void SetReadOnly(bool v) { FEditor->setReadOnly(v); }

  // Indexes: 0 focused, 1 border, 2 flat (which also clears ParentColor).
  void SetColors(int index, TColor color);
  void SetAdvColor(int index, int percent);
  void SetUseAdvColors(bool v);
  // The own flag (ParentColor): the flat colour follows the parent's colour.
  void SetParentColor(bool v);
  bool WordWrap() const { return FEditor->lineWrapMode() != QPlainTextEdit::NoWrap; }
  void SetWordWrap(bool v) { FEditor->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); }
  bool WantTabs() const { return !FEditor->tabChangesFocus(); }
  void SetWantTabs(bool v) { FEditor->setTabChangesFocus(!v); }

  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle s);

  bool MouseInControl() const { return FMouseInControl; }
  // Whether the frame shows the focused look now.
  bool FocusedLook() const;
  // Re-reads the parent's colour (what a parent colour change does).
  void ParentColorChanged();

  TNotifyEvent OnChange;

  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void ApplyLook();

 private:
  QPlainTextEdit* FEditor;
  bool FMouseInControl = false;
  TScrollStyle FScrollBars = TScrollStyle::ssNone;
};

}  // namespace quillan::controls
