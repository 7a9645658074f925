// voLogCollector: the windowed log collector.

#include <QApplication>

#include <string>
#include <vector>

#include "controls/skinned_scroll_bar.h"
#include "logcollector/ui/main_form.h"
#include "logcollector/ui/start_arguments.h"

int main(int argc, char** argv) {
  using namespace quillan::logcollector::ui;
  // Done before QApplication exists, because that takes argc by reference and removes the
  // arguments it handles itself.
  const TStartArguments start = ParseStartArguments(std::vector<std::string>(argv, argv + argc));
  quillan::controls::HookScrollBarAPI();
  QApplication app(argc, argv);
  // Declared after app and so destroyed before it, as widgets require.
  TMainForm form;
  form.Init(start.Station, start.Desc);
  form.show();
  return app.exec();
}
