#include "server/ui/windowed_server.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/core/server_log.h"
#include "server/ui/browse_dialog.h"
#include "server/ui/log_window.h"
#include "server/ui/main_window.h"
#include "server/ui/server_windows.h"
#include "server/ui_logic/host_adapter.h"

namespace quillan::server::ui {
namespace {

// Wakes the toolkit's loop from any thread. Shared with the window thread's wake-up, so a
// late wake after the loop has gone writes to a live descriptor nobody reads.
struct TEventFd {
  int Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~TEventFd() {
    if (Fd >= 0) close(Fd);
  }
  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(Fd, &one, sizeof one);
  }
  void Drain() const {
    std::uint64_t value = 0;
    while (read(Fd, &value, sizeof value) > 0) {
    }
  }
};

// Runs the window thread's closures and timers from the toolkit's loop.
class TWindowThreadDriver {
 public:
  explicit TWindowThreadDriver(platform::TWindowThread& Window)
      : FWindow(Window), FWake(std::make_shared<TEventFd>()), FNotifier(FWake->Fd, QSocketNotifier::Read) {
    FTimer.setSingleShot(true);
    QObject::connect(&FNotifier, &QSocketNotifier::activated, [this] {
      FWake->Drain();
      Pump();
    });
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Pump(); });
    FWindow.Attach([wake = FWake] { wake->Signal(); });
    // Whatever was queued before the loop took over runs once it starts.
    FWake->Signal();
  }
  ~TWindowThreadDriver() { FWindow.Attach(nullptr); }

 private:
  void Pump() {
    FWindow.ProcessPending();
    if (FWindow.Quitting()) {
      FTimer.stop();
      QCoreApplication::exit(FWindow.ExitCode());
      return;
    }
    const auto due = FWindow.NextTimerDue();
    if (!due) {
      FTimer.stop();
      return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    FTimer.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, std::min<std::chrono::milliseconds::rep>(
                                                                                  wait.count(), 24 * 3600 * 1000))));
  }

  platform::TWindowThread& FWindow;
  std::shared_ptr<TEventFd> FWake;
  QSocketNotifier FNotifier;
  QTimer FTimer;
};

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
  TState(int& Argc, char** Argv, TQuillanServerApp& App, platform::TWindowThread& Window)
      : Application(Argc, Argv), App(App), Window(Window), Adapter(App.Server().Factories(), App.Configuration()) {}

  QApplication Application;
  TQuillanServerApp& App;
  platform::TWindowThread& Window;
  TQuillanHostAdapter Adapter;
  std::unique_ptr<TServerWindows> Windows;
  std::unique_ptr<TWindowThreadDriver> Driver;

  void WriteScreenshots(const std::filesystem::path& Folder);
};

TWindowedServer::TWindowedServer(int& Argc, char** Argv, TQuillanServerApp& App, platform::TWindowThread& Window,
                                 std::string VersionText)
    : F(std::make_unique<TState>(Argc, Argv, App, Window)) {
  // Closing the main window hides it to the tray; only Exit and stop requests end the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  F->Driver = std::make_unique<TWindowThreadDriver>(Window);
  TQuillanHostAdapter& a = F->Adapter;
  a.OnPort = [&App] { return static_cast<std::int32_t>(App.Port()); };
  a.OnVersionText = [VersionText] { return VersionText; };
  a.OnStopBatch = [&App] { App.Batch().StopBatch(); };
  a.OnStartBatch = [&App] { App.Batch().StartBatch(); };
  a.OnRestartProtocolServer = [&App] {
    App.Server().Stop();
    const int port = Preferences().PortNum;
    if (App.Server().Start(static_cast<std::uint16_t>(port)))
      ServerLog("Server started listening on port: " + std::to_string(App.Server().Port()), true);
    else
      ServerLog("Error: Server failed to open port " + std::to_string(port) + " (" + App.Server().LastError() + ")",
                true);
  };
  a.OnShutdown = [&Window] { Window.Quit(0); };
  F->Windows = CreateServerWindows(a);
  App.OnDeleteSourceRequest = [this](const std::string& Name) { F->Windows->Main().DeleteSourceRequest(Name); };
  App.OnRepaintSources = [this] { F->Windows->Main().RepaintSourceList(); };
  // The server's and the sources' lines reach the log window from any thread.
  SetServerLogSink(ForwardServerLogLine);
  SetSourceLogSink(ForwardSourceLogLine);
}

TWindowedServer::~TWindowedServer() {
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
                F->Application.platformName().toStdString() + ")",
            true);
  if (const char* folder = std::getenv("QUILLAN_SCREENSHOT_DIR"); folder && *folder) {
    std::filesystem::path path(folder);
    // Once the loop runs and the windows have been laid out.
    QTimer::singleShot(0, &F->Application, [this, path] { F->WriteScreenshots(path); });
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

void TWindowedServer::Shutdown() { F->Windows->Shutdown(); }

}  // namespace quillan::server::ui
