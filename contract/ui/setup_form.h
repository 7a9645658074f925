#pragma once

// TfrmSetup: the settings dialog of the XML and JSON file sources (one form, two
// variants), and the pieces it is made of. Works on a TSetupSettings copy: UpdateSettings
// fills it, OK writes every value back.

#include <QDialog>
#include <QHeaderView>
#include <QWidget>

#include <memory>
#include <string>

#include "contract/ui/preset_list_editor.h"
#include "contract/ui/setup_settings.h"
#include "platform/export.h"

class QLabel;
class QPainter;
class QRect;
class QTabWidget;
class QTableWidget;

namespace quillan::controls {
class TkzCheckBox;
class TkzComboBox;
class TkzEdit;
class TkzRadioButton;
class TkzSpinEditInteger;
class TkzButton;
class TvoBitButton;
}  // namespace quillan::controls

namespace quillan::contract::ui {

// The header background of the plug-ins' grids: with a column, its right divider line;
// without one, the gradient and bottom line of the header area.
QUILLAN_API void PaintTreeHeader(QPainter& Painter, const QRect& Rect, bool IsColumn);

// The plug-ins' grid header on that painter: the background, and each column's caption in
// black, centred vertically, with its divider.
struct TTreeHeaderStyle {
  Qt::Alignment Alignment = Qt::AlignLeft;  // the captions' horizontal alignment
  bool BackgroundPerSection = false;        // under each column only, not across the whole header
};
class QUILLAN_API TTreeHeaderView : public QHeaderView {
 public:
  using TStyle = TTreeHeaderStyle;
  explicit TTreeHeaderView(QWidget* Parent, TStyle Style = {});

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void paintSection(QPainter* Painter, const QRect& Rect, int Section) const override;

 private:
  TStyle FStyle;
};

// An edit with a "..." button that picks a file.
class QUILLAN_API TFileBrowseControl : public QWidget {
 public:
  TFileBrowseControl(QWidget* Owner, const QString& FilePath);
  QString FilePath() const;
  void SetFilePath(const QString& Value);
  QString FileFilter() const { return FFileFilter; }
  void SetFileFilter(const QString& Value) { FFileFilter = Value; }
  controls::TkzEdit* Edit() const { return FEdtFilePath; }

 private:
  controls::TkzEdit* FEdtFilePath;
  controls::TvoBitButton* FSelectFileBtn;
  QString FFileFilter;
};

class QUILLAN_API TfrmSetup : public QDialog {
 public:
  TfrmSetup(TSetupVariant Variant, QWidget* Owner = nullptr);
  ~TfrmSetup() override;

  // Fills the dialog from Config, which it keeps and writes into on OK.
  void UpdateSettings(TSetupSettings& Config);

  bool DuplicateError() const { return FEditor.DuplicateError(); }
  bool ClearData() const { return FClearData; }
  bool TableNameChanged() const { return FEditor.TableNameChanged(); }
  const TPresetListEditor& Tables() const { return FEditor; }

  std::int32_t Encoding() const;
  void SetEncoding(std::int32_t Value);  // the first item when Value is not in the list
  bool Polled() const;
  void SetPolled(bool Value);

  // Grid editing, as the keys and buttons drive it (public for tests and tools).
  bool StartCellEdit(int Row, int Column);
  // Enter in the editor: true when the edit ended.
  bool CommitCellEdit();
  // Escape in the editor.
  void CancelCellEdit();
  void AddPreset();
  void DeleteSelectedPresets();
  // The text of the open editor, or empty.
  QWidget* CellEditor() const { return FCellEditor; }
  void SetCellEditorText(const QString& Text);

  // Controls, named as in the form.
  QTabWidget* PageControl;
  controls::TkzEdit* editFileName;
  controls::TkzButton* btnBrowse;
  controls::TkzEdit* editXSLFileName;  // XML variant
  controls::TkzButton* btnBrowseXSL;   // XML variant
  controls::TkzRadioButton* rbWatcher;
  controls::TkzRadioButton* rbPolled;
  controls::TkzSpinEditInteger* spinPollTime;
  controls::TkzComboBox* cbEncoding;
  controls::TkzCheckBox* cbIgnoreEmpty;  // XML variant
  controls::TkzCheckBox* cbEnableTablePresets;
  controls::TkzCheckBox* cbEnableLogging;
  controls::TkzCheckBox* cbWrap;
  controls::TkzButton* btnClearData;
  QTableWidget* TableTree;
  controls::TkzButton* btnAddPreset;
  controls::TkzButton* btnDeletePreset;
  QLabel* lblError;
  controls::TkzButton* btnOK;
  controls::TkzButton* btnCancel;

  void done(int Result) override;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void RefillGrid();
  void PresetsEnabledChanged();
  void CloseCellEditor();
  // Ends the open edit with the editor's text (as leaving the editor does); false, with the
  // editor focused, while the name is a duplicate.
  bool EndCellEdit();
  void SetEditingButtons(bool Editing);
  bool WriteBack();

  TSetupVariant FVariant;
  TSetupSettings* FConfig = nullptr;
  TPresetListEditor FEditor;
  bool FClearData = false;
  QWidget* FCellEditor = nullptr;
  int FCurrentPage = 0;
  bool FRevertingPage = false;
  QMetaObject::Connection FFocusWatch;
};

// Shows the dialog modally on Settings; false (nothing written) on Cancel, and without a
// widget application (a headless host never opens it).
QUILLAN_API bool RunFileSourceSetupDialog(TSetupSettings& Settings);

}  // namespace quillan::contract::ui
