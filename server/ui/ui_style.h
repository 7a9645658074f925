#pragma once

// Looks the server's windows share: the grey header of the lists, light grey rows, the
// skinned scroll bars.

#include <QColor>

#include <cstdint>

#include "platform/export.h"

class QAbstractScrollArea;
class QHeaderView;
class QWidget;

namespace quillan::controls {
class TvoButton;
}

namespace quillan::server::ui {

QUILLAN_API QColor ToQ(std::uint32_t Color);
// Grey gradient (0xC1C1C1 to 0xA7A7A7) with 0x7A7A7A lines.
QUILLAN_API void ApplyGreyHeader(QHeaderView* Header);
// Light grey rows (0xC2C2C2) and skinned scroll bars.
QUILLAN_API void ApplyListLook(QAbstractScrollArea* View);
// A dialog's push button: the product's button, 25 pixels high, named for tests.
QUILLAN_API controls::TvoButton* DialogButton(QWidget* Parent, const char* Name, const char* Caption, int Width = 80);

}  // namespace quillan::server::ui
