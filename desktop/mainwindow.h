// mainwindow.h - the main window: lists the add-on files of the GSL folder in
// use and the installed add-ons whose file is gone, each with its state,
// and runs Add and Remove on the selected ones through the desktop core.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "folder_view.h"

namespace Ui {
class MainWindow;
}
class AboutDialog;
class MapWindow;
class QLabel;
class QListWidgetItem;
class QMenu;
class QPushButton;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Works on the folder of the running program file.
  explicit MainWindow(QWidget* parent = nullptr);
  // Works on `folder` instead: a folder path ending in the path delimiter,
  // or empty for the current folder.
  explicit MainWindow(const QString& folder, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The item data that holds an entry's state as a word ("installed",
  // "file missing"); empty for an add-on that is not installed.
  static constexpr int StateRole = Qt::UserRole + 1;

  // The window a start opens, with `argument` the folder given on the
  // command line (empty without one, as when started from the desktop's
  // menu): on that folder, else on the program's folder when it holds
  // cfs2.gsl, else on the folder chosen last; else on the program's folder,
  // asking for a folder as soon as the event loop runs.
  static std::unique_ptr<MainWindow> atStart(const QString& argument);

  // The folder of the running program file, with its delimiter.
  static QString programFileFolder();
  // The folder the user chose last, from the user's settings; empty when none.
  static QString rememberedFolder();

  // The dialog that "About" shows; it outlives the window.
  void setAboutDialog(AboutDialog* aboutDialog);

  // Enables or disables "Remove", "Add", "Exit" and "Refresh List", in
  // that order; "About", the list and the progress bar stay enabled.
  void setCommandButtonsEnabled(bool enabled);

  // The folder in use: every path the window builds starts with it.
  const QString& folder() const { return folder_; }
  // Works on another folder from now on, and lists it.
  void setFolder(const QString& folder);

 public slots:
  void refreshList();     // Refresh List
  void closeWindow();     // Exit
  void addSelected();     // Add
  void removeSelected();  // Remove
  void showAbout();       // About
  // "Show on map" of the list's context menu: a Map window of the default
  // archive with the selected add-ons over it (the archive alone when none
  // is selected). It follows the archive after each Add and Remove.
  MapWindow* showOnMap();
  // Offers a folder picker; a folder chosen becomes the folder in use and
  // is remembered in the user's settings. False when none was chosen.
  bool chooseFolder();
  // "Check against ledger" of the list's context menu: says whether the
  // default archive holds what its ledger says and, when it does not,
  // offers to take the archive as it stands.
  void checkAgainstLedger();
  // "Put on top" of the list's context menu: every area of the selected
  // add-ons shows their content again.
  void putOnTop();
  // "Why?" under the list when the ledger cannot be used: its reason, and
  // the ways out, in a message box.
  void explainLedgerProblem();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class Command { Add, Remove };
  void runCommand(Command command);
  // Fills the list from the folder view, keeping the selection by name.
  void showEntries();
  // Sets each item's state from a fresh look at the folder; the items are
  // rebuilt only when the entries themselves changed.
  void updateEntries();
  void showState(QListWidgetItem* item, const varnel::desktop::Entry& entry) const;
  void refreshMap();
  // Shows or hides the line under the list that says the ledger cannot be
  // used, and gives the list the room that is left.
  void showLedgerProblem();

  std::unique_ptr<Ui::MainWindow> ui;
  QString folder_;
  varnel::desktop::FolderView view_;
  AboutDialog* aboutDialog_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QWidget* missingNotice_ = nullptr;  // over the list when there is no default archive
  QLabel* missingText_ = nullptr;
  QLabel* ledgerProblem_ = nullptr;  // under the list when the ledger cannot be used
  QPointer<MapWindow> map_;
  QStringList mapAddons_;
};
