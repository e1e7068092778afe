// Unit1.cpp - the main window. It holds no archive logic: the list comes
// from the library's folder scan, and Add and Remove make one plan of the
// default archive's ledger for all the selected files and apply it.
#include "Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <map>
#include <string>

#include "aboutbox.h"
#include "mapwindow.h"
#include "ui_Unit1.h"
#include "varnel/file_checks.h"
#include "varnel/folders.h"
#include "varnel/ledger.h"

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

// The folder as the user knows it: absolute, without its delimiter.
QString shownFolder(const QString& programFolder) {
  return QDir::toNativeSeparators(
      QDir(programFolder.isEmpty() ? QStringLiteral(".") : programFolder).absolutePath());
}

std::string eightBit(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

namespace lg = varnel::ledger;

QString fromEightBit(const std::string& text) {
  return QFile::decodeName(text.c_str());
}

// What the user is asked before an Add that puts areas over the stock ones
// or over another add-on's.
QString confirmationText(const lg::Plan& plan) {
  constexpr int kShown = 20;
  const std::vector<lg::Step> steps = plan.replacements();
  QString text = QStringLiteral("Adding replaces areas of the default GSL:\n");
  int shown = 0;
  for (const lg::Step& s : steps) {
    if (shown++ == kShown) {
      text += QStringLiteral("\n... and %1 more").arg(steps.size() - kShown);
      break;
    }
    text += QStringLiteral("\n%1: %2 (%3)")
                .arg(fromEightBit(s.addon), fromEightBit(s.area),
                     s.kind == lg::StepKind::ReplacesStock ? QStringLiteral("stock")
                                                           : fromEightBit(s.other));
  }
  text += QStringLiteral(
      "\n\nWhat is replaced is kept, and comes back when the add-on is removed.\n\nAdd "
      "anyway?");
  return text;
}

// A box owned by whichever window holds the keyboard focus now.
QWidget* focusWindow() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->window() : nullptr;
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
  setWindowTitle(QStringLiteral("Varnel \u2014 ") + shownFolder(ProgramFolder));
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
  const std::string folder = eightBit(ProgramFolder);
  // What a crashed edit left beside the archives goes before they are listed.
  varnel::clearStaleParts(folder);
  for (const std::string& name : varnel::customArchives(folder)) {
    auto* item = new QListWidgetItem(QFile::decodeName(name.c_str()), ui->ListBox1);
    item->setSizeHint(QSize(0, kItemHeight));
  }
  markInstalled();
}

void TForm1::markInstalled() {
  const std::string archive = varnel::defaultArchivePath(eightBit(ProgramFolder));
  std::map<QString, lg::AddonStatus> installed;
  lg::Error error;
  if (auto ledger = lg::Ledger::open(archive, lg::Access::Read, error)) {
    for (const lg::AddonStatus& s : lg::status(*ledger))
      installed[fromEightBit(s.addon.name).toLower()] = s;
  }
  const QIcon icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
  for (int i = 0; i < ui->ListBox1->count(); ++i) {
    QListWidgetItem* item = ui->ListBox1->item(i);
    auto it = installed.find(item->text().toLower());
    if (it == installed.end()) {
      item->setIcon(QIcon());
      item->setToolTip(QString());
      continue;
    }
    const lg::AddonStatus& s = it->second;
    QString tip =
        (s.addon.adopted ? QStringLiteral("Found installed %1") : QStringLiteral("Installed %1"))
            .arg(QString::fromStdString(s.addon.installedAt));
    tip +=
        QStringLiteral("\n%1 areas owned, %2 hidden by later add-ons").arg(s.owned).arg(s.hidden);
    if (s.file == lg::AddonStatus::File::Changed)
      tip += QStringLiteral("\nThe file has changed since it was installed");
    item->setIcon(icon);
    item->setToolTip(tip);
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
  // The coastline file the program carries.
  auto* map = new MapWindow(archive, addons, QString(), this);
  map->show();
  return map;
}

void TForm1::runCommand(Command command) {
  int files = 0;
  QStringList failed;
  std::vector<std::string> chosen;  // install: paths; uninstall: file names
  const int count = ui->ListBox1->count();
  const std::string folder = eightBit(ProgramFolder);
  const std::string archive = varnel::defaultArchivePath(folder);
  // Without a default archive there is nothing to add to or remove from.
  const bool noDefaultArchive = varnel::fileKind(archive) == varnel::FileKind::Missing;

  ui->ProgressBar1->setMaximum(count);
  SetButtonsEnabled(false);
  lg::Error openError;
  auto ledger = lg::Ledger::open(archive, lg::Access::Write, openError);
  for (int i = 0; i < count; ++i) {
    // No events are processed until a message box opens, so the bar is
    // painted here for the user to see it move.
    ui->ProgressBar1->setValue(i + 1);
    ui->ProgressBar1->repaint();
    const QListWidgetItem* item = ui->ListBox1->item(i);
    if (!item->isSelected()) continue;
    ++files;
    if (noDefaultArchive) continue;
    if (!ledger) {
      failed << item->text();
      continue;
    }
    const std::string name = eightBit(item->text());
    // A file that has become the default archive under another name since
    // the list was made: adding it to itself or taking it out of itself.
    if (varnel::isSameFile(folder + name, archive)) {
      failed << item->text() + QStringLiteral(" (the same file as ") +
                    fromEightBit(archive.substr(folder.size())) + QLatin1Char(')');
      continue;
    }
    if (command == Command::Remove) {
      chosen.push_back(name);
      continue;
    }
    // Each file is read now, so that one that cannot be installed does not
    // keep the others from it.
    lg::Error error;
    lg::planInstall(*ledger, {folder + name}, error);
    if (error)
      failed << item->text();
    else
      chosen.push_back(folder + name);
  }

  int areas = 0;
  int restored = 0;
  bool cancelled = false;
  if (ledger && !chosen.empty()) {
    lg::Error error;
    const lg::Plan plan = command == Command::Add ? lg::planInstall(*ledger, chosen, error)
                                                  : lg::planUninstall(*ledger, chosen, error);
    for (const std::string& name : plan.notInstalled)
      failed << fromEightBit(name) + QStringLiteral(" (not installed)");
    if (!error && command == Command::Add && !plan.replacements().empty()) {
      QMessageBox ask(QMessageBox::Question, QStringLiteral("Varnel"), confirmationText(plan),
                      QMessageBox::Yes | QMessageBox::No, focusWindow());
      ask.setDefaultButton(QMessageBox::No);
      cancelled = ask.exec() != QMessageBox::Yes;
    }
    if (!error && !cancelled && lg::apply(*ledger, plan, error)) {
      using K = lg::StepKind;
      if (command == Command::Add) {
        areas = static_cast<int>(plan.count(K::Added) + plan.count(K::ReplacesStock) +
                                 plan.count(K::ReplacesAddon) + plan.count(K::Updated));
      } else {
        restored =
            static_cast<int>(plan.count(K::RestoredToStock) + plan.count(K::RestoredToAddon));
        areas = restored + static_cast<int>(plan.count(K::Removed) + plan.count(K::RemovedUnknown));
      }
    } else if (error) {
      for (const std::string& name : plan.addons) failed << fromEightBit(name);
      if (plan.addons.empty())
        for (const std::string& path : chosen) failed << fromEightBit(path.substr(folder.size()));
    }
  }
  ledger.reset();
  markInstalled();
  if (cancelled) {
    SetButtonsEnabled(true);
    return;
  }

  QString text =
      (command == Command::Add ? QStringLiteral("%1 gob files processed\n\n%2 gob areas inserted")
                               : QStringLiteral("%1 gob files processed\n\n%2 gob areas removed"))
          .arg(files)
          .arg(areas);
  if (restored > 0) text += QStringLiteral("\n%1 gob areas restored").arg(restored);
  if (noDefaultArchive && files > 0)
    text += QStringLiteral("\n\n%1 is missing from %2")
                .arg(QString::fromLatin1(varnel::kDefaultArchiveName), shownFolder(ProgramFolder));
  if (!failed.isEmpty())
    text += QStringLiteral("\n\nNot processed:\n") + failed.join(QLatin1Char('\n'));

  QMessageBox box(QMessageBox::Information, QStringLiteral("Varnel"), text, QMessageBox::Ok,
                  focusWindow());
  box.exec();
  SetButtonsEnabled(true);
}
