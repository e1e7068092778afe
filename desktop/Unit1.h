// Unit1.h - the main window: lists the custom archives that lie in the
// program folder, marks those installed, and installs the selected ones
// into the default archive or uninstalls them through its ledger.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm1;
}
class TAboutForm;
class MapWindow;
class QMenu;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Works on the folder of the running program file.
  explicit TForm1(QWidget* parent = nullptr);
  // Works on programFolder instead: a folder path ending in the path
  // delimiter, or empty for the current folder.
  explicit TForm1(const QString& programFolder, QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialog that "About" shows; it outlives the window.
  void setAboutForm(TAboutForm* aboutForm);

  // Enables or disables "Remove", "Add", "Exit" and "Refresh List", in
  // that order; "About", the list and the progress bar stay enabled.
  void SetButtonsEnabled(bool enabled);

  // Every path the window builds starts with this.
  const QString ProgramFolder;

 public slots:
  void Button1Click();  // Refresh List
  void Button2Click();  // Exit
  void Button3Click();  // Add
  void Button4Click();  // Remove
  void Button5Click();  // About
  // "Show on map" of the list's context menu: opens a Map window of the
  // selected add-ons over the default archive. Null when none is selected.
  MapWindow* ShowOnMap();

 private:
  enum class Command { Add, Remove };
  void runCommand(Command command);
  // Sets the icon and tooltip of every listed add-on that the default
  // archive's ledger holds as installed, and clears them on the others.
  void markInstalled();

  std::unique_ptr<Ui::TForm1> ui;
  TAboutForm* aboutForm_ = nullptr;
  QMenu* listMenu_ = nullptr;
};
