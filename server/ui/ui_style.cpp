/*
 * Gives the server's windows one look: headers get a style sheet, list views get a palette and
 * replacement scroll bars, and dialogs get ready-made buttons. Nothing is kept here between calls.
 */
#include "server/ui/ui_style.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QPalette>

#include "controls/paint_tools.h"
#include "controls/skinned_scroll_bar.h"
#include "controls/vo_button.h"
#include "server/ui_logic/log_messages.h"

namespace quillan::server::ui {

QColor ToQ(std::uint32_t Color) { return controls::ToQColor(Color); }

void ApplyGreyHeader(QHeaderView* Header) {
  Header->setStyleSheet(
      "QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #C1C1C1, stop:1 #A7A7A7);"
      " border: 0px; border-right: 1px solid #7A7A7A; border-bottom: 1px solid #7A7A7A; padding: 2px; }");
}

void ApplyListLook(QAbstractScrollArea* View) {
  QPalette pal = View->palette();
  // Both roles take the same colour, so rows look alike even in a view that alternates them.
  pal.setColor(QPalette::Base, ToQ(kLogRowColor));
  pal.setColor(QPalette::AlternateBase, ToQ(kLogRowColor));
  View->setPalette(pal);
  // Handed to View at construction; no pointer to it is kept here.
  auto* bars = new controls::TkzScrollBar(View);
  bars->SetTarget(View);
}

controls::TvoButton* DialogButton(QWidget* Parent, const char* Name, const char* Caption, int Width) {
  auto* button = new controls::TvoButton(Parent);
  button->setObjectName(Name);
  button->SetCaption(Caption);
  button->setFixedSize(Width, 25);
  return button;
}

}  // namespace quillan::server::ui
