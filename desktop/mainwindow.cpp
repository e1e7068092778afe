// mainwindow.cpp - the main window. It holds no archive logic: what the folder
// holds and what Add and Remove do come from the desktop core, which
// plans, asks through this window and applies.
#include "mainwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <string>

#include "aboutdialog.h"
#include "commands.h"
#include "ledger_check.h"
#include "mapwindow.h"
#include "ui_mainwindow.h"

namespace core = varnel::desktop;

namespace {

constexpr int kItemHeight = 13;
// The form's size as laid out, which is also its smallest.
constexpr int kWidth = 364;
constexpr int kHeight = 287;
constexpr int kStateRole = MainWindow::StateRole;
// The line under the list that says the ledger cannot be used.
constexpr int kProblemHeight = 44;

// The folder as the user knows it: absolute, without its delimiter.
QString shownFolder(const QString& folder) {
  return QDir::toNativeSeparators(
      QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath());
}

std::string eightBit(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

QString fromEightBit(const std::string& text) {
  return QFile::decodeName(text.c_str());
}

// A box owned by whichever window holds the keyboard focus now.
QWidget* focusWindow() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->window() : nullptr;
}

QIcon stateIcon(const QStyle* style, core::EntryState state) {
  switch (state) {
    case core::EntryState::NotInstalled:
      return QIcon();
    case core::EntryState::Installed:
    case core::EntryState::FoundInstalled:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    case core::EntryState::UpdateAvailable:
      return style->standardIcon(QStyle::SP_BrowserReload);
    case core::EntryState::FileMissing:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case core::EntryState::CopyOfArchive:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
  }
  return QIcon();
}

// Draws an item as usual with its state word right-aligned after the name
// when the whole word has room (core::stateWordRoom); the name is elided.
// Without the word, the icon tells the state.
class StateDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QString word = index.data(kStateRole).toString();
    if (word.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const int wordWidth = option.fontMetrics.horizontalAdvance(word) + 6;
    // The name's own width: the items' size hints give their height alone.
    QStyleOptionViewItem whole = option;
    initStyleOption(&whole, index);
    const QStyle* style = whole.widget != nullptr ? whole.widget->style() : QApplication::style();
    const int nameWidth =
        style->sizeFromContents(QStyle::CT_ItemViewItem, &whole, QSize(), whole.widget).width();
    if (core::stateWordRoom(option.rect.width(), nameWidth, wordWidth) < wordWidth) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem named = option;
    named.rect.setRight(option.rect.right() - wordWidth);
    // The selection runs under the word too.
    if (option.state & QStyle::State_Selected)
      painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    QStyledItemDelegate::paint(painter, named, index);
    painter->save();
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected
                                             ? QPalette::HighlightedText
                                             : QPalette::PlaceholderText));
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, word);
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // An entry without a state keeps the icon's room free, so that every
    // name starts in one column.
    if (!option->icon.isNull()) return;
    option->features |= QStyleOptionViewItem::HasDecoration;
    const QStyle* style =
        option->widget != nullptr ? option->widget->style() : QApplication::style();
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    QSize size = view != nullptr ? view->iconSize() : QSize();
    if (!size.isValid()) {
      const int side = style->pixelMetric(QStyle::PM_SmallIconSize, option, option->widget);
      size = QSize(side, side);
    }
    // As large as the state icons are drawn.
    option->decorationSize = stateIcon(style, core::EntryState::Installed).actualSize(size);
  }
};

QSettings userSettings() {
  return QSettings(QStringLiteral("varnel"), QStringLiteral("varnel"));
}

const QString kFolderKey = QStringLiteral("folder");

// Runs the core's questions and progress through this window's widgets.
class WindowFrontend : public core::Frontend {
 public:
  explicit WindowFrontend(QProgressBar* bar) : bar_(bar) {}
  void progress(int position, int maximum) override {
    bar_->setMaximum(maximum);
    if (position == 0) return;
    bar_->setValue(position);
    // No events are processed until a message box opens, so the bar is
    // painted here for the user to see it move.
    bar_->repaint();
  }
  bool confirm(const core::Question& question) override {
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Varnel"), fromEightBit(question.text),
                    QMessageBox::Yes | QMessageBox::No, focusWindow());
    ask.setDefaultButton(QMessageBox::No);
    if (!question.details.empty()) ask.setDetailedText(fromEightBit(question.details));
    return ask.exec() == QMessageBox::Yes;
  }
  // A busy box with Cancel, over a window that goes on drawing itself: the
  // wait comes back here every tenth of a second, and events are handled
  // in between. The box is modal, so no other command starts meanwhile.
  bool waiting(const std::string& text) override {
    if (!busy_) {
      busy_ = std::make_unique<QProgressDialog>(fromEightBit(text), QStringLiteral("Cancel"), 0, 0,
                                                focusWindow());
      busy_->setObjectName(QStringLiteral("waitingBox"));
      busy_->setWindowTitle(QStringLiteral("Varnel"));
      busy_->setWindowModality(Qt::WindowModal);
      busy_->setMinimumDuration(0);
      busy_->show();
      QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    QCoreApplication::processEvents();
    return !busy_->wasCanceled();
  }
  void waited() override {
    if (!busy_) return;
    busy_.reset();
    QApplication::restoreOverrideCursor();
  }
  ~WindowFrontend() override { waited(); }

 private:
  QProgressBar* bar_;
  std::unique_ptr<QProgressDialog> busy_;
};

}  // namespace

QString MainWindow::programFileFolder() {
  const QString path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
#if defined(Q_OS_WIN)
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')));
#else
  const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
  return path.left(cut + 1);
}

QString MainWindow::rememberedFolder() {
  return userSettings().value(kFolderKey).toString();
}

std::unique_ptr<MainWindow> MainWindow::atStart(const QString& argument) {
  auto eightBit = [](const QString& text) { return QFile::encodeName(text).toStdString(); };
  const auto choice = core::chooseFolder(eightBit(argument), eightBit(programFileFolder()),
                                         eightBit(rememberedFolder()));
  auto window = std::make_unique<MainWindow>(QFile::decodeName(choice.folder.c_str()));
  if (choice.from == core::FolderChoice::From::Nowhere)
    QTimer::singleShot(0, window.get(), &MainWindow::chooseFolder);
  return window;
}

MainWindow::MainWindow(QWidget* parent) : MainWindow(programFileFolder(), parent) {}

MainWindow::MainWindow(const QString& folder, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MainWindow>()) {
  ui->setupUi(this);
  // Resizable; the list grows with the window. The laid-out size is the
  // smallest.
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  ui->ListBox1->setItemDelegate(new StateDelegate(ui->ListBox1));
  ui->ListBox1->setTextElideMode(Qt::ElideMiddle);
  // State icons that fit the list's 13-pixel rows.
  ui->ListBox1->setIconSize(QSize(kItemHeight - 2, kItemHeight - 2));

  connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::refreshList);
  connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::closeWindow);
  connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::addSelected);
  connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::removeSelected);
  connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::showAbout);

  // Without a default archive the list says so and offers another folder.
  missingNotice_ = new QWidget(ui->ListBox1->viewport());
  missingNotice_->setObjectName(QStringLiteral("MissingArchive"));
  auto* noticeLayout = new QVBoxLayout(missingNotice_);
  missingText_ = new QLabel(missingNotice_);
  missingText_->setWordWrap(true);
  missingText_->setAlignment(Qt::AlignCenter);
  auto* choose = new QPushButton(QStringLiteral("Choose folder\u2026"), missingNotice_);
  choose->setObjectName(QStringLiteral("ChooseFolder"));
  noticeLayout->addStretch();
  noticeLayout->addWidget(missingText_);
  noticeLayout->addWidget(choose, 0, Qt::AlignHCenter);
  noticeLayout->addStretch();
  connect(choose, &QPushButton::clicked, this, &MainWindow::chooseFolder);
  QWidget::setTabOrder(ui->ListBox1, choose);
  QWidget::setTabOrder(choose, ui->Button1);

  // When the ledger cannot be used, a line under the list says why no
  // add-on is marked installed; "Why?" gives the reason.
  ledgerProblem_ = new QLabel(ui->GroupBox1);
  ledgerProblem_->setObjectName(QStringLiteral("LedgerProblem"));
  ledgerProblem_->setWordWrap(true);
  ledgerProblem_->setTextFormat(Qt::RichText);
  ledgerProblem_->setText(
      QStringLiteral("No add-on is marked installed: the ledger cannot be used. "
                     "<a href=\"why\">Why?</a>"));
  ledgerProblem_->hide();
  connect(ledgerProblem_, &QLabel::linkActivated, this, &MainWindow::explainLedgerProblem);

  // The list's context menu.
  listMenu_ = new QMenu(this);
  QAction* showOnMap = listMenu_->addAction(QStringLiteral("Show on map"));
  showOnMap->setObjectName(QStringLiteral("ShowOnMap"));
  connect(showOnMap, &QAction::triggered, this, &MainWindow::showOnMap);
  QAction* check = listMenu_->addAction(QStringLiteral("Check against ledger"));
  check->setObjectName(QStringLiteral("CheckAgainstLedger"));
  connect(check, &QAction::triggered, this, &MainWindow::checkAgainstLedger);
  QAction* raise = listMenu_->addAction(QStringLiteral("Put on top"));
  raise->setObjectName(QStringLiteral("PutOnTop"));
  connect(raise, &QAction::triggered, this, &MainWindow::putOnTop);
  ui->ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->ListBox1, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { listMenu_->popup(ui->ListBox1->viewport()->mapToGlobal(at)); });

  // The list is filled before the window is first shown.
  setFolder(folder);
}

MainWindow::~MainWindow() = default;

void MainWindow::setAboutDialog(AboutDialog* aboutDialog) {
  aboutDialog_ = aboutDialog;
}

void MainWindow::setCommandButtonsEnabled(bool enabled) {
  ui->Button4->setEnabled(enabled);
  ui->Button3->setEnabled(enabled);
  ui->Button2->setEnabled(enabled);
  ui->Button1->setEnabled(enabled);
}

void MainWindow::setFolder(const QString& folder) {
  folder_ = folder;
  setWindowTitle(QStringLiteral("Varnel \u2014 ") + shownFolder(folder_));
  refreshList();
}

bool MainWindow::chooseFolder() {
  QFileDialog dialog(this, QStringLiteral("Choose the CFS2 GSL folder"),
                     folder_.isEmpty() ? QDir::currentPath() : folder_);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  QString chosen = QDir::toNativeSeparators(QDir(dialog.selectedFiles().front()).absolutePath());
  if (!chosen.endsWith(QDir::separator())) chosen += QDir::separator();
  userSettings().setValue(kFolderKey, chosen);
  setFolder(chosen);
  return true;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list takes the room the window gains; the buttons on the right
  // keep to the right edge, Exit and About to the bottom.
  const int dx = std::max(0, width() - kWidth);
  const int dy = std::max(0, height() - kHeight);
  ui->GroupBox1->setGeometry(16, 8, 193 + dx, 273 + dy);
  const int problem = ledgerProblem_->isHidden() ? 0 : kProblemHeight + 4;
  ui->ListBox1->setGeometry(24, 24, 145 + dx, 201 + dy - problem);
  ledgerProblem_->setGeometry(24, 24 + 201 + dy - kProblemHeight, 145 + dx, kProblemHeight);
  ui->Button1->setGeometry(24, 240 + dy, 145 + dx, 25);
  ui->Label1->move(224 + dx, 96);
  ui->Label2->move(224 + dx, 200);
  ui->Button3->move(216 + dx, 56);
  ui->Button4->move(216 + dx, 160);
  ui->ProgressBar1->move(216 + dx, 16);
  ui->Button2->move(288 + dx, 256 + dy);
  ui->Button5->move(216 + dx, 256 + dy);
  missingNotice_->setGeometry(ui->ListBox1->viewport()->rect());
}

void MainWindow::refreshList() {
  ui->ListBox1->clear();
  WindowFrontend busy(ui->ProgressBar1);
  view_ = core::readFolder(eightBit(folder_), &busy);
  showEntries();
}

void MainWindow::showEntries() {
  QStringList selected;
  for (const QListWidgetItem* item : ui->ListBox1->selectedItems()) selected << item->text();
  ui->ListBox1->clear();
  for (const core::Entry& entry : view_.entries) {
    auto* item = new QListWidgetItem(fromEightBit(entry.name), ui->ListBox1);
    item->setSizeHint(QSize(0, kItemHeight));
    showState(item, entry);
    item->setSelected(selected.contains(item->text()));
  }
  missingText_->setText(QStringLiteral("%1 is missing from\n%2")
                            .arg(fromEightBit(view_.archiveName()), shownFolder(folder_)));
  missingNotice_->setGeometry(ui->ListBox1->viewport()->rect());
  missingNotice_->setVisible(!view_.archiveFound);
  showLedgerProblem();
}

void MainWindow::showLedgerProblem() {
  const std::string notice = core::ledgerNotice(view_);
  ledgerProblem_->setToolTip(fromEightBit(notice));
  ledgerProblem_->setHidden(notice.empty());
  QResizeEvent same(size(), size());
  resizeEvent(&same);
}

void MainWindow::explainLedgerProblem() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Varnel"),
                  fromEightBit(core::ledgerNotice(view_)), QMessageBox::Ok, focusWindow());
  box.exec();
}

void MainWindow::showState(QListWidgetItem* item, const core::Entry& entry) const {
  item->setIcon(stateIcon(style(), entry.state));
  item->setData(kStateRole, entry.state == core::EntryState::NotInstalled
                                ? QString()
                                : QString::fromLatin1(core::stateWord(entry.state)));
  item->setToolTip(fromEightBit(core::describeEntry(entry)));
}

void MainWindow::updateEntries() {
  const std::vector<core::Entry> before = std::move(view_.entries);  // one per item
  WindowFrontend busy(ui->ProgressBar1);
  view_ = core::readFolder(eightBit(folder_), &busy);
  // The items, their order and selection stay; only an installed add-on
  // whose file was gone, and that is removed now, leaves the list.
  std::vector<core::Entry> listed;
  int row = 0;
  for (const core::Entry& old : before) {
    QListWidgetItem* item = ui->ListBox1->item(row);
    const core::Entry* now = nullptr;
    for (const core::Entry& e : view_.entries)
      if (e.name == old.name) now = &e;
    if (now == nullptr && old.state == core::EntryState::FileMissing) {
      delete item;
      continue;
    }
    core::Entry shown;  // gone from the folder: shown by name alone
    shown.name = old.name;
    listed.push_back(now != nullptr ? *now : shown);
    showState(item, listed.back());
    ++row;
  }
  view_.entries = std::move(listed);
  showLedgerProblem();
}

void MainWindow::closeWindow() {
  close();
}

void MainWindow::addSelected() {
  runCommand(Command::Add);
}

void MainWindow::removeSelected() {
  runCommand(Command::Remove);
}

void MainWindow::showAbout() {
  if (aboutDialog_ == nullptr) return;
  aboutDialog_->Description = QStringLiteral(
      "Program to add and remove GSL data from the default CFS2 GSL file\n\n"
      "Must be located in and run from the CFS2 GSL folder\n"
      "or be given that folder on its command line or in its folder picker");
  aboutDialog_->exec();
}

MapWindow* MainWindow::showOnMap() {
  mapAddons_.clear();
  for (int i = 0; i < ui->ListBox1->count(); ++i)
    if (ui->ListBox1->item(i)->isSelected()) mapAddons_ << folder_ + ui->ListBox1->item(i)->text();
  if (map_ != nullptr) map_->close();
  map_ = new MapWindow(fromEightBit(view_.archivePath), mapAddons_, QString(), this);
  map_->show();
  return map_;
}

void MainWindow::checkAgainstLedger() {
  const core::LedgerCheck check = core::checkAgainstLedger(view_);
  QMessageBox box(check.agrees ? QMessageBox::Information : QMessageBox::Warning,
                  QStringLiteral("Varnel"), fromEightBit(check.text), QMessageBox::Close,
                  focusWindow());
  QPushButton* adopt = nullptr;
  if (check.canAdopt) {
    adopt = box.addButton(QStringLiteral("Take the archive as it stands"), QMessageBox::AcceptRole);
    adopt->setObjectName(QStringLiteral("TakeAsItStands"));
    box.setDefaultButton(QMessageBox::Close);
  }
  box.exec();
  if (adopt == nullptr || box.clickedButton() != adopt) return;
  const QString done = fromEightBit(core::adoptArchive(view_));
  updateEntries();
  refreshMap();
  QMessageBox told(QMessageBox::Information, QStringLiteral("Varnel"), done, QMessageBox::Ok,
                   focusWindow());
  told.exec();
}

void MainWindow::putOnTop() {
  std::vector<bool> selected;
  for (int i = 0; i < ui->ListBox1->count(); ++i)
    selected.push_back(ui->ListBox1->item(i)->isSelected());
  const QString text = fromEightBit(core::putOnTop(view_, selected));
  updateEntries();
  refreshMap();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Varnel"), text, QMessageBox::Ok,
                  focusWindow());
  box.exec();
}

void MainWindow::refreshMap() {
  if (map_ == nullptr || !map_->isVisible()) return;
  // The new map opens where the old one stood and looks where it looked.
  const QRect where = map_->geometry();
  const MapView::Place place = map_->view()->place();
  map_->close();
  map_ = new MapWindow(fromEightBit(view_.archivePath), mapAddons_, QString(), this);
  map_->setGeometry(where);
  map_->show();
  map_->view()->setPlace(place);
}

void MainWindow::runCommand(Command command) {
  std::vector<bool> selected;
  for (int i = 0; i < ui->ListBox1->count(); ++i)
    selected.push_back(ui->ListBox1->item(i)->isSelected());
  setCommandButtonsEnabled(false);
  WindowFrontend frontend(ui->ProgressBar1);
  const core::Outcome outcome =
      core::runCommand(view_, command == Command::Add ? core::Command::Add : core::Command::Remove,
                       selected, frontend);
  updateEntries();
  refreshMap();
  if (!outcome.cancelled) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Varnel"),
                    fromEightBit(outcome.message), QMessageBox::Ok, focusWindow());
    box.exec();
  }
  setCommandButtonsEnabled(true);
}
