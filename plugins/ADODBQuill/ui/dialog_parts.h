#pragma once

// What the database source's two dialogs build alike.

#include <QString>
#include <QWidget>

#include "controls/kz_button.h"

namespace quillan::plugins::adodb::ui {

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

inline controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent) {
  auto* b = new controls::TkzButton(Parent);
  b->SetCaption(Caption);
  b->setMinimumSize(75, 25);
  return b;
}

}  // namespace quillan::plugins::adodb::ui
