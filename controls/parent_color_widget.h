#pragma once

// A control with a colour of its own that can follow its parent's instead (the platform's
// parent-colour flag). Setting a colour ends the following and records the colour for the
// control's children.

#include <QWidget>

#include "controls/control_types.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TParentColorWidget : public QWidget {
  Q_OBJECT
 public:
  // The control's colour; the parent's while ParentColor is set.
  TColor Color() const;
  void SetColor(TColor c);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);

 protected:
  TParentColorWidget(QWidget* parent, TColor color, bool parentColor)
      : QWidget(parent), FColor(color), FParentColor(parentColor) {}

  TColor FColor;
  bool FParentColor;
};

}  // namespace quillan::controls
