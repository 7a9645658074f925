#include "server/ui/server_application.h"

#include <clocale>

#include "server/core/exception_report.h"

namespace quillan::server::ui {

TServerApplication::TServerApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  // The toolkit has just set the C locale from the environment, and every printf-family
  // call in the process, the plug-ins' included, follows LC_NUMERIC: a value served or
  // stored would take the locale's decimal comma only when there is a display. Numbers
  // are the same text headless and windowed, whatever the environment.
  std::setlocale(LC_NUMERIC, "C");
}

bool TServerApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

}  // namespace quillan::server::ui
