#pragma once

// Single-line edit with a flat three-pixel frame, an optional delayed change
// event, alignment and select-all on the first click.

#include <QLineEdit>

#include <memory>

#include "controls/control_types.h"
#include "controls/flat_frame_colors.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TkzCustomEdit : public QLineEdit, public TFlatFrameColors {
  Q_OBJECT
 public:
  explicit TkzCustomEdit(QWidget* parent = nullptr);
  ~TkzCustomEdit() override;

  QString Text() const { return text(); }
  void SetText(const QString& t) { setText(t); }
  // Clears the text (whatever the focus state).
  void Clear();

  // Indexes: 0 focused, 1 border, 2 flat (which also clears ParentColor).
  void SetColors(int index, TColor color);
  // Indexes: 0 focused, 1 border.
  void SetAdvColor(int index, int percent);
  void SetUseAdvColors(bool v);
  // The own flag (ParentColor): the frame's corner pixels take the parent's colour.
  void SetParentColor(bool v);
  TColor ParentCol() const { return FParentCol; }

  int Delay() const { return FDelay; }
  void SetDelay(int ms) { FDelay = ms; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment a);
  bool SelectOnEnter() const { return FSelectOnEnter; }
  void SetSelectOnEnter(bool v) { FSelectOnEnter = v; }
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool v) { FWantTabs = v; }
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool v) { FWantReturns = v; }
  bool DrawBorder() const { return FDrawBorder; }
  void SetDrawBorder(bool v);
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int v);
  // Empty: plain text; otherwise the text is masked.
  void SetPasswordChar(QChar c) { setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password); }

  TNotifyEvent OnChange, OnClick, OnCommitChange, OnEnter, OnExit;

  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  virtual void Change();
  void ApplyPalette();
  void AdjustHeight();
  void RedrawFrame(QPainter& p);

  TColor FParentCol = 0xB2B2B2;
  int FDelay = 0;
  std::unique_ptr<TRepeatTimer> FTimer;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  bool FWasNotFocused = false;
  bool FSelectOnEnter = false;
  bool FWantTabs = false, FWantReturns = false;
  bool FDrawBorder = true;
  int FBorderWidth = 3;
};

class QUILLAN_API TkzEdit : public TkzCustomEdit {
  Q_OBJECT
 public:
  explicit TkzEdit(QWidget* parent = nullptr) : TkzCustomEdit(parent) {}
};

}  // namespace quillan::controls
