#pragma once

// TfrmPlayback: the replay window over a TNBAReplay, which plays the recorded files on its
// own timer thread; the window shows the list, the played rows and the time.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "plugins/NBAQuill/nba_recording.h"

class QLabel;
class QTimer;
class QTreeWidget;

namespace quillan::controls {
class TkzEdit;
class TkzCheckBox;
class TkzButton;
}  // namespace quillan::controls

namespace quillan::plugins::nba::ui {

class TfrmPlayback : public QDialog {
 public:
  // OnMessage runs on the replay's timer thread; OnFolderChange on the window thread.
  TfrmPlayback(std::function<void(const std::string&)> OnMessage,
               std::function<void(const std::string&)> OnFolderChange, QWidget* Owner = nullptr,
               foundation::TTickClock& Clock = foundation::TTickClock::Default());
  ~TfrmPlayback() override;

  void SetFolder(const std::string& Folder);  // sets the edit and reloads the list
  void BrowseFolder();                        // the "..." button: the folder picker
  void FolderChanged();                       // Enter, or after the "..." button
  void LoadFiles();
  void Start();
  void Stop();
  void Reset();
  // Time label and "PLAYED" cells from the replay's state.
  void UpdateView();
  TNBAReplay& Replay() { return FReplay; }

  controls::TkzEdit* edtFolder;
  controls::TkzButton* btnBrowse;
  QLabel* lblTime;
  controls::TkzButton* btnStart;
  controls::TkzButton* btnStop;
  controls::TkzButton* btnReset;
  controls::TkzCheckBox* chkSlowPlay;
  QTreeWidget* EventTree;

 private:
  void UpdateButtons();

  std::function<void(const std::string&)> FOnFolderChange;
  TNBAReplay FReplay;
  QTimer* FViewTimer;
};

}  // namespace quillan::plugins::nba::ui
