#pragma once

// The log window: the newest log lines of the server and its sources. Lines come from any
// thread through LogWindowAddMessage; the list changes only on the window's thread.

#include <QWidget>

#include <chrono>
#include <string>

#include "platform/export.h"
#include "server/ui_logic/log_messages.h"

class QTreeView;
class QMenu;

namespace quillan::server::ui {

class TLogModel;

class QUILLAN_API TfrmLogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLogWindow(QWidget* Parent = nullptr);
  ~TfrmLogWindow() override;

  // Window thread only: appends at once.
  void Append(TMsg Msg);
  const TLogMessageList& Messages() const;
  QTreeView* LogTree() const { return FLogTree; }
  QMenu* PopupMenu() const { return FPopup; }

  // The pop-up menu's commands. SaveLog asks for a file unless one is given.
  void SaveLog(const QString& FileName = {});
  void ClearLog();
  void CopyLog();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void SavePosition();
  TLogModel* FModel;
  QTreeView* FLogTree;
  QMenu* FPopup;
};

// Any thread: posts the line to the log window when one exists, else drops it.
QUILLAN_API void LogWindowAddMessage(std::chrono::system_clock::time_point TimeStamp, bool IsError,
                                     const std::string& Plugin, const std::string& Name, const std::string& Msg);

}  // namespace quillan::server::ui
