#pragma once

// The server's toolkit application, made only where there is a display.

#include <QApplication>

#include "platform/export.h"

namespace quillan::server::ui {

class QUILLAN_API TServerApplication : public QApplication {
 public:
  // Keeps the process's numeric locale "C" (see the constructor).
  TServerApplication(int& Argc, char** Argv);

  // An exception that escapes an event handler is reported (log, error file, the exception
  // dialog) and the event counts as not handled; the toolkit would end the process.
  bool notify(QObject* Receiver, QEvent* Event) override;
};

}  // namespace quillan::server::ui
