#pragma once

// The main window: the list of sources and every command on them, the File and Windows
// menus, the tray icon and hide-to-tray. Everything it does to a source goes through the
// host by the source's name.

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "server/ui_logic/main_window_logic.h"
#include "server/ui_logic/source_host.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillan::controls {
class TvoButton;
}

namespace quillan::server::ui {

class TSelectQuillanFieldDialog;
class TfrmLogWindow;

// Picks the plug-in type of a new source.
class QUILLAN_API TfrmAddDataSource : public QDialog {
  Q_OBJECT
 public:
  TfrmAddDataSource(ISourceHost& Host, QWidget* Parent = nullptr);
  // Fills the list; -1 when cancelled or nothing selected, else the type's index.
  int Execute();
  void Fill();
  int Chosen() const;
  QTreeWidget* TypeList() const { return FList; }

 private:
  ISourceHost& FHost;
  QTreeWidget* FList;
  controls::TvoButton* FOK;
};

class QUILLAN_API TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  TfrmMain(ISourceHost& Host, QWidget* Parent = nullptr);
  ~TfrmMain() override;

  void SetLogWindow(TfrmLogWindow* Window) { FLogWindow = Window; }
  void UpdateCaption();
  void RebuildSourceList();
  void UpdateActions();
  // Selects the source's row (false when it has none).
  bool SelectSource(const std::string& Name);
  std::string SelectedSource() const;

  // Commands.
  void AddSource();
  void ConfigureSource(bool DoubleClick);
  void ShowRuntime();
  void DeleteSelected();
  void ToggleDisable();
  void BrowseSelected();
  void Preferences();
  void LoadConfiguration(bool Append);
  void SaveConfigurationAs();
  void SaveSourceConfiguration();
  void ShowLogWindow();
  void Exit();
  // Ends an in-place edit of Name or Description; false (warning shown, editing goes on)
  // when the name is refused.
  bool EndEdit(const std::string& Source, TSourceColumn Column, const std::string& Text);
  void StartEdit(const std::string& Source, TSourceColumn Column);

  // What a client asks, on the window thread: delete a source (a browse dialog open on it
  // closes first), and repaint the list.
  void DeleteSourceRequest(const std::string& Name);
  void RepaintSourceList();

  // Restores the kept position; saved when the window closes or at Shutdown.
  void RestorePosition();
  void SavePosition();

  // How questions and dialogs are shown (tests answer them).
  std::function<void(const std::string&)> ShowWarning;
  std::function<bool(const std::string&)> AskYesNo;
  std::function<int(TfrmAddDataSource&)> RunAddDialog;
  std::function<bool(TSelectQuillanFieldDialog&)> RunBrowseDialog;
  std::function<std::string(bool Save, const std::string& Proposed)> AskFileName;

  // Controls, for tests.
  QTreeWidget* QuillTree() const { return FQuillTree; }
  controls::TvoButton* RuntimeButton() const { return FRuntime; }
  controls::TvoButton* DeleteButton() const { return FDelete; }
  controls::TvoButton* ConfigureButton() const { return FConfigure; }
  controls::TvoButton* BrowseButton() const { return FBrowse; }
  QMenu* ListMenu() const { return FListMenu; }
  QAction* DisableAction() const { return FDisableAction; }
  QAction* EditAction() const { return FEditAction; }
  TSelectQuillanFieldDialog* BrowseDialog() const { return FBrowseDialog; }
  const std::string& BrowseQuill() const { return FBrowseQuill; }
  bool FirstMinimize() const { return FFirstMinimize; }

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void RefreshBrowse(TSelectQuillanFieldDialog& Dialog, const std::string& Table);
  const TSourceInfo* Selected() const;
  void AboutToShowListMenu();

  ISourceHost& FHost;
  std::vector<TSourceInfo> FSources;
  bool FFirstMinimize = true;
  bool FShuttingDown = false;
  std::string FBrowseQuill;
  TSelectQuillanFieldDialog* FBrowseDialog = nullptr;
  TfrmLogWindow* FLogWindow = nullptr;
  TfrmAddDataSource* FAddDialog;
  QTreeWidget* FQuillTree;
  controls::TvoButton* FAdd;
  controls::TvoButton* FConfigure;
  controls::TvoButton* FBrowse;
  controls::TvoButton* FDelete;
  controls::TvoButton* FRuntime;
  QMenu* FListMenu;
  QAction* FEditAction;
  QAction* FConfigureAction;
  QAction* FBrowseAction;
  QAction* FDeleteAction;
  QAction* FSaveSourceAction;
  QAction* FDisableAction;
  QSystemTrayIcon* FTray = nullptr;
  std::string FPendingEditText;
};

}  // namespace quillan::server::ui
