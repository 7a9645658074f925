#pragma once

// The server's toolkit application, made only where there is a display.

#include <QApplication>

#include "platform/export.h"

namespace quillan::server::ui {

class QUILLAN_API TServerApplication : public QApplication {
 public:
  // Keeps the process's numeric locale "C" (see the constructor).
  TServerApplication(int& Argc, char** Argv);
};

}  // namespace quillan::server::ui
