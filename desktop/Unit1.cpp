// Unit1.cpp - the main window. It holds no archive logic: the list comes
// from the library's folder scan and every edit is one exported call.
#include "Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <string>

#include "aboutbox.h"
#include "coastlines.h"
#include "mapwindow.h"
#include "ui_Unit1.h"
#include "varnel/folders.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

constexpr int kItemHeight = 13;

// The folder part of the program file's path, delimiter included.
QString folderOfProgram() {
  const QString path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
#if defined(Q_OS_WIN)
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')));
#else
  const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
  return path.left(cut + 1);
}

std::string eightBit(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(folderOfProgram(), parent) {}

TForm1::TForm1(const QString& programFolder, QWidget* parent)
    : QWidget(parent), ProgramFolder(programFolder), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  // A fixed dialog frame: no resizing, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(364, 287);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);

  // The list's context menu.
  listMenu_ = new QMenu(this);
  QAction* showOnMap = listMenu_->addAction(QStringLiteral("Show on map"));
  showOnMap->setObjectName(QStringLiteral("ShowOnMap"));
  connect(showOnMap, &QAction::triggered, this, &TForm1::ShowOnMap);
  ui->ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->ListBox1, &QWidget::customContextMenuRequested, this, [this, showOnMap](QPoint at) {
    showOnMap->setEnabled(!ui->ListBox1->selectedItems().isEmpty());
    listMenu_->popup(ui->ListBox1->viewport()->mapToGlobal(at));
  });

  // The list is filled before the window is first shown.
  Button1Click();
}

TForm1::~TForm1() = default;

void TForm1::setAboutForm(TAboutForm* aboutForm) {
  aboutForm_ = aboutForm;
}

void TForm1::SetButtonsEnabled(bool enabled) {
  ui->Button4->setEnabled(enabled);
  ui->Button3->setEnabled(enabled);
  ui->Button2->setEnabled(enabled);
  ui->Button1->setEnabled(enabled);
}

void TForm1::Button1Click() {
  ui->ListBox1->clear();
  for (const std::string& name : varnel::customArchives(eightBit(ProgramFolder))) {
    auto* item = new QListWidgetItem(QFile::decodeName(name.c_str()), ui->ListBox1);
    item->setSizeHint(QSize(0, kItemHeight));
  }
}

void TForm1::Button2Click() {
  close();
}

void TForm1::Button3Click() {
  runCommand(Command::Add);
}

void TForm1::Button4Click() {
  runCommand(Command::Remove);
}

void TForm1::Button5Click() {
  if (aboutForm_ == nullptr) return;
  aboutForm_->Description = QStringLiteral(
      "Program to add and remove GSL data from the default CFS2 GSL file\n\n"
      "Must be located in and run from the CFS2 GSL folder");
  aboutForm_->exec();
}

MapWindow* TForm1::ShowOnMap() {
  QStringList addons;
  for (int i = 0; i < ui->ListBox1->count(); ++i)
    if (ui->ListBox1->item(i)->isSelected())
      addons << ProgramFolder + ui->ListBox1->item(i)->text();
  if (addons.isEmpty()) return nullptr;
  const QString archive =
      QFile::decodeName(varnel::defaultArchivePath(eightBit(ProgramFolder)).c_str());
  auto* map = new MapWindow(archive, addons, QString::fromUtf8(kDefaultCoastlineFile), this);
  map->show();
  return map;
}

void TForm1::runCommand(Command command) {
  int files = 0;
  int areas = 0;
  QStringList failed;
  const int count = ui->ListBox1->count();
  const std::string folder = eightBit(ProgramFolder);

  ui->ProgressBar1->setMaximum(count);
  SetButtonsEnabled(false);
  for (int i = 0; i < count; ++i) {
    // No events are processed until the closing message, so the bar is
    // painted here for the user to see it move.
    ui->ProgressBar1->setValue(i + 1);
    ui->ProgressBar1->repaint();
    const QListWidgetItem* item = ui->ListBox1->item(i);
    if (!item->isSelected()) continue;
    ++files;
    const std::string source = folder + eightBit(item->text());
    const std::string destination = varnel::defaultArchivePath(folder);
    areas += command == Command::Add ? GSL_Merge(source.c_str(), destination.c_str())
                                     : GSL_Split(source.c_str(), destination.c_str());
    if (varnel::isFileProblem(varnel::lastStatus().failure)) failed << item->text();
  }

  QString text =
      (command == Command::Add ? QStringLiteral("%1 gob files processed\n\n%2 gob areas inserted")
                               : QStringLiteral("%1 gob files processed\n\n%2 gob areas removed"))
          .arg(files)
          .arg(areas);
  if (!failed.isEmpty())
    text += QStringLiteral("\n\nNot processed:\n") + failed.join(QLatin1Char('\n'));

  // Owned by whichever window holds the keyboard focus now.
  QWidget* focus = QApplication::focusWidget();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Varnel"), text, QMessageBox::Ok,
                  focus != nullptr ? focus->window() : nullptr);
  box.exec();
  SetButtonsEnabled(true);
}
