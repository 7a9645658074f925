#pragma once

// What the database source's two dialogs build alike.

#include <QBoxLayout>
#include <QDialog>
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

// The "&OK" (default) and "&Cancel" buttons in a right-aligned row at the end of Layout.
inline controls::TkzButton* AddOkCancel(QDialog* Dialog, QBoxLayout* Layout) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* ok = MakeButton("&OK", Dialog);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = MakeButton("&Cancel", Dialog);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  row->addWidget(ok);
  row->addWidget(cancel);
  Layout->addLayout(row);
  return ok;
}

}  // namespace quillan::plugins::adodb::ui
