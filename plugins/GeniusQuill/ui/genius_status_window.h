#pragma once

// The status window of one live-stream source (TfrmGenius): the chosen match and its
// selection, the stream's state and the Connect command, the teams' players and the log.
// The connection's event links reach it from the reader thread; it only posts there and
// does the work on the window thread. Unbind detaches it for good, from any thread.

#include <QPointer>
#include <QWidget>
#include <shared_mutex>

#include "plugins/GeniusQuill/genius_connection.h"

class QLabel;
class QTabBar;
class QTreeWidget;

namespace quillan::controls {
class TkzButton;
class TkzMemo;
}  // namespace quillan::controls

namespace quillan::plugins::genius::ui {

inline constexpr int kMaxLogLines = 51;

class TfrmGenius : public QWidget {
 public:
  explicit TfrmGenius(TGeniusConnection& Connection, QWidget* Owner = nullptr);
  ~TfrmGenius() override;

  void Unbind();
  void Refresh();
  void UpdateTabs();
  void AddLog(const QString& Text);
  void ConnectCommand();
  void SelectCommand();
  // Runs the match selection; a test may replace it.
  std::function<bool(TGeniusConnection&, TUserSettings&)> SelectMatch;

  QLabel* lblLeague;
  QLabel* lblCompetition;
  QLabel* lblMatch;
  QLabel* lblVenueStatus;
  QLabel* lblMessages;
  QLabel* lblLastMessage;
  QLabel* lblLastError;
  controls::TkzButton* buttSelect;
  controls::TkzButton* buttConnect;
  QTabBar* tabTeams;
  QTreeWidget* lvPlayers;
  controls::TkzMemo* memoLog;

 private:
  void OnEvent(int State, void* Data);
  std::shared_mutex FBind;  // shared while a handler reads FGenius
  TGeniusConnection* FGenius;
};

// The match selection dialog, modal over Owner; an error box when the service cannot be
// reached. False on Cancel, after the error box, or when Owner was freed meanwhile (the
// connection may then be gone too).
bool RunSelectMatch(QWidget* Owner, TGeniusConnection& Connection, TUserSettings& Settings);

// For the plug-in: shows (creating on first use) the window of one source; frees it.
void ShowGeniusStatusWindow(TGeniusConnection& Connection, void*& Window);
void FreeGeniusStatusWindow(void* Window);

}  // namespace quillan::plugins::genius::ui
