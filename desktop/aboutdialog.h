// aboutdialog.h - AboutDialog: the About dialog with the program's version and
// description, the project's page, the companion libraries installed on
// this system, and the licence terms.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  // Shown on the "Program" page; the main window sets it before opening.
  QString Description;

  // One row for a library in the list, one for its description in the
  // hidden list that keeps the descriptions in the same sorted order.
  void AddLibraryEntry(const QString& fileName, const QString& description);

  // The project's web page: a file name is looked up beside the program,
  // then in the documentation folder of an installed tree.
  static QString webAddress();
  static QString mailAddress();

 public slots:
  void FormShow();
  void ListBox1Click();
  void closeDialog();   // Close
  void openWebPage();   // the web buttons
  void ContactClick();  // the mail button

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fitLibraryList();

  std::unique_ptr<Ui::AboutDialog> ui;
};
