#include "server/ui/windowed_server.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/core/exception_report.h"
#include "server/core/server_log.h"
#include "server/ui/browse_dialog.h"
#include "server/ui/exception_dialog.h"
#include "server/ui/log_window.h"
#include "server/ui/main_window.h"
#include "server/ui/server_windows.h"
#include "server/ui/window_thread_driver.h"
#include "server/ui_logic/host_adapter.h"

namespace quillan::server::ui {
namespace {

// Grabs a shown widget into Folder/Name; the line for "screenshots.txt".
std::string Screenshot(QWidget& Widget, const std::filesystem::path& Folder, const std::string& Name) {
  QApplication::processEvents();
  const QPixmap picture = Widget.grab();
  const bool saved = picture.save(QString::fromStdString((Folder / Name).string()), "PNG");
  return Name + " " + std::to_string(Widget.width()) + " " + std::to_string(Widget.height()) +
         (saved ? "" : " unsaved") + "\n";
}

}  // namespace

struct TWindowedServer::TState {
  TState(TQuillanServerApp& App, platform::TWindowThread& Window)
      : App(App), Window(Window), Adapter(App.Server().Factories(), App.Configuration()) {}

  TQuillanServerApp& App;
  platform::TWindowThread& Window;
  TQuillanHostAdapter Adapter;
  std::unique_ptr<TServerWindows> Windows;
  std::unique_ptr<TWindowThreadDriver> Driver;

  void WriteScreenshots(const std::filesystem::path& Folder);
};

TWindowedServer::TWindowedServer(TQuillanServerApp& App, platform::TWindowThread& Window, std::string VersionText)
    : F(std::make_unique<TState>(App, Window)) {
  // Closing the main window hides it to the tray; only Exit and stop requests end the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  F->Driver = std::make_unique<TWindowThreadDriver>(Window);
  TQuillanHostAdapter& a = F->Adapter;
  a.OnPort = [&App] { return static_cast<std::int32_t>(App.Port()); };
  a.OnVersionText = [VersionText] { return VersionText; };
  a.OnStopBatch = [&App] { App.Batch().StopBatch(); };
  a.OnStartBatch = [&App] { App.Batch().StartBatch(); };
  a.OnRestartProtocolServer = [&App] { App.RestartListening(); };
  a.OnShutdown = [&Window] { Window.Quit(0); };
  F->Windows = CreateServerWindows(a);
  App.OnDeleteSourceRequest = [this](const std::string& Name) { F->Windows->Main().DeleteSourceRequest(Name); };
  App.OnRepaintSources = [this] { F->Windows->Main().RepaintSourceList(); };
  // The server's and the sources' lines reach the log window from any thread.
  SetServerLogSink(ForwardServerLogLine);
  SetSourceLogSink(ForwardSourceLogLine);
  // From now on an exception that escapes is shown in the exception dialog.
  SetExceptionPresenter({&Window, TExceptionDialog::ShowException, TExceptionDialog::ShowPlainException});
}

TWindowedServer::~TWindowedServer() {
  SetExceptionPresenter({});
  SetSourceLogSink(nullptr);
  SetServerLogSink(nullptr);
  F->App.OnDeleteSourceRequest = nullptr;
  F->App.OnRepaintSources = nullptr;
  F->Windows.reset();
  F->Driver.reset();
}

void TWindowedServer::Show() {
  F->Windows->Show();
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) display = std::getenv("WAYLAND_DISPLAY");
  ServerLog("Windows shown on display " + std::string(display ? display : "") + " (" +
                QGuiApplication::platformName().toStdString() + ")",
            true);
  if (const char* folder = std::getenv("QUILLAN_SCREENSHOT_DIR"); folder && *folder) {
    std::filesystem::path path(folder);
    // Once the loop runs and the windows have been laid out.
    QTimer::singleShot(0, qApp, [this, path] { F->WriteScreenshots(path); });
  }
}

void TWindowedServer::TState::WriteScreenshots(const std::filesystem::path& Folder) {
  std::error_code ec;
  std::filesystem::create_directories(Folder, ec);
  TfrmMain& main = Windows->Main();
  std::string list = Screenshot(main, Folder, "main-window.png");
  main.ShowLogWindow();
  if (TfrmLogWindow* log = Windows->LogWindow()) list += Screenshot(*log, Folder, "log-window.png");
  if (main.QuillTree()->topLevelItemCount() > 0) {
    main.QuillTree()->setCurrentItem(main.QuillTree()->topLevelItem(0));
    main.QuillTree()->topLevelItem(0)->setSelected(true);
    auto run = main.RunBrowseDialog;
    main.RunBrowseDialog = [&](TSelectQuillanFieldDialog& Dialog) {
      Dialog.show();
      list += Screenshot(Dialog, Folder, "browse-dialog.png");
      Dialog.reject();
      return false;
    };
    main.BrowseSelected();
    main.RunBrowseDialog = run;
  }
  // Written whole, then renamed: whoever waits for the list finds every picture in place.
  const std::filesystem::path temporary = Folder / "screenshots.txt.tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << list;
  }
  std::filesystem::rename(temporary, Folder / "screenshots.txt", ec);
  ServerLog("Screenshots written to " + Folder.string(), true);
}

int TWindowedServer::Run() {
  const int code = QApplication::exec();
  // Ended by other means than the window thread's Quit: later work is refused all the same.
  F->Window.Quit(code);
  return F->Window.ExitCode();
}

void TWindowedServer::Shutdown() {
  SetExceptionPresenter({});
  SetSourceLogSink(nullptr);
  SetServerLogSink(nullptr);
  F->Windows->Shutdown();
}

}  // namespace quillan::server::ui
