// aboutdialog.cpp - the About dialog.
#include "aboutdialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <array>

#include "buildsettings.h"
#include "desktop_platform.h"
#include "ui_aboutdialog.h"

namespace {

struct Library {
  const char* fileName;
  const char* description;
};

// The shared libraries the program loads. Each description starts with its
// file name, so that both sorted lists keep the same order; no name is the
// beginning of another.
const std::array<Library, 11> kLibraries = {{
    {"libQt6Core.so.6",
     "libQt6Core.so.6\n\nQt core classes: text, files, events and the event loop."},
    {"libQt6Gui.so.6", "libQt6Gui.so.6\n\nQt windowing, images, fonts and painting."},
    {"libQt6Widgets.so.6",
     "libQt6Widgets.so.6\n\nQt widgets: the windows, buttons and lists of this program."},
    {"libQt6DBus.so.6",
     "libQt6DBus.so.6\n\nQt messaging with the desktop, used to open web pages and mail."},
    {"libstdc++.so.6", "libstdc++.so.6\n\nThe GNU C++ standard library."},
    {"libgcc_s.so.1", "libgcc_s.so.1\n\nGCC run-time support: exceptions and arithmetic helpers."},
    {"libc.so.6", "libc.so.6\n\nThe GNU C library: files, memory and the system interface."},
    {"libm.so.6", "libm.so.6\n\nThe GNU maths library."},
    {"libicuuc.so.72", "libicuuc.so.72\n\nICU Unicode support used by Qt for text."},
    {"libfreetype.so.6", "libfreetype.so.6\n\nFreeType font rendering."},
    {"libvarnel.so",
     "libvarnel.so\n\nThe Varnel archive library for programs of your own: merge, split, layouts "
     "and missions."},
}};

// Rows line up in the fixed-pitch list: names are padded to twelve places.
QString filler(const QString& fileName) {
  return QString(std::max<qsizetype>(0, 12 - fileName.size()), QLatin1Char(' ')) +
         QStringLiteral(" -   ");
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(471, 315);
  setWindowIcon(QIcon(QStringLiteral(":/images/varnel.png")));

  // The pages in the dialog's own colour, as the picture buttons on them.
  for (QWidget* page : {ui->TabSheet1, ui->TabSheet2, ui->TabSheet4, ui->TabSheet3})
    page->setAutoFillBackground(true);
  // The memo presenting the project takes its page's colour, centred.
  QPalette memo = ui->Memo3->palette();
  memo.setColor(QPalette::Base, ui->TabSheet2->palette().color(QPalette::Window));
  ui->Memo3->setPalette(memo);
  ui->Memo3->selectAll();
  ui->Memo3->setAlignment(Qt::AlignHCenter);
  ui->Memo3->moveCursor(QTextCursor::Start);
  // A fixed-pitch font lines the versions up in one column.
  QFont fixed(QStringLiteral("Courier New"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setPixelSize(11);
  ui->ListBox1->setFont(fixed);
  ui->ListBox1->setTextElideMode(Qt::ElideNone);
  QPalette list = ui->ListBox1->palette();
  list.setColor(QPalette::Base, list.color(QPalette::Button));
  list.setColor(QPalette::Text, Qt::black);
  ui->ListBox1->setPalette(list);

  QPalette terms = ui->Memo2->palette();
  terms.setColor(QPalette::Text, Qt::black);
  ui->Memo2->setPalette(terms);

  ui->ExeButton1->setIcon(QApplication::windowIcon());
  ui->ExeButton1->setCaption(QApplication::applicationDisplayName());

  connect(ui->Button1, &QPushButton::clicked, this, &AboutDialog::closeDialog);
  connect(ui->PictureButtonWeb1, &PictureButton::clicked, this, &AboutDialog::openWebPage);
  connect(ui->PictureButtonWeb2, &PictureButton::clicked, this, &AboutDialog::openWebPage);
  connect(ui->PictureButtonMail, &PictureButton::clicked, this, &AboutDialog::ContactClick);
  connect(ui->ListBox1, &QListWidget::itemSelectionChanged, this, &AboutDialog::ListBox1Click);
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::webAddress() {
  const QString address = QStringLiteral(VARNEL_WEB_ADDRESS);
  const QUrl url(address);
  if (url.scheme().size() > 1) return address;  // one letter would be a drive
  // Beside the program (a build folder, a Windows folder), else where an
  // installed tree keeps its documentation.
  const QDir programFolder(QCoreApplication::applicationDirPath());
  QString file = programFolder.absoluteFilePath(address);
  if (!QFileInfo::exists(file)) {
    const QString installed = QDir::cleanPath(programFolder.absoluteFilePath(
        QStringLiteral(VARNEL_DOC_FOLDER_FROM_PROGRAM "/") + address));
    if (QFileInfo::exists(installed)) file = installed;
  }
  return QUrl::fromLocalFile(file).toString();
}

QString AboutDialog::mailAddress() {
  return QStringLiteral(VARNEL_MAIL_ADDRESS);
}

void AboutDialog::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void AboutDialog::FormShow() {
  if (const auto version = varnel::desktop::programVersion()) {
    ui->Label2->setText(QStringLiteral("Version ") + varnel::desktop::versionText(*version));
    ui->Label2->adjustSize();
  }
  ui->Label1->setText(Description);
  ui->ListBox1->clear();
  ui->ListBox2->clear();
  for (const Library& library : kLibraries)
    AddLibraryEntry(QString::fromLatin1(library.fileName),
                    QString::fromLatin1(library.description));
  fitLibraryList();
}

void AboutDialog::fitLibraryList() {
  // The list is as wide as its widest row, so that every version shows
  // whole, but no wider than the room left of the logo, and no narrower
  // than the labels above and below it.
  QListWidget* list = ui->ListBox1;
  int widest = 0;
  for (int i = 0; i < list->count(); ++i)
    widest = std::max(widest, list->item(i)->sizeHint().width());
  const int room = ui->PictureButtonLogo->x() - 8 - list->x();
  const int wanted =
      widest + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
  list->resize(std::clamp(wanted, ui->Label3->width(), room), list->height());
}

void AboutDialog::AddLibraryEntry(const QString& fileName, const QString& description) {
  const auto version = varnel::desktop::libraryVersion(fileName);
  const QString text =
      fileName + filler(fileName) +
      (version ? varnel::desktop::versionText(*version) : QStringLiteral("Not found"));
  auto* row = new QListWidgetItem(text);
  // Wide enough for the text, so that a long row scrolls rather than being cut.
  row->setSizeHint(QSize(QFontMetrics(ui->ListBox1->font()).horizontalAdvance(text) + 6, 14));
  ui->ListBox1->addItem(row);
  ui->ListBox2->addItem(description);
}

void AboutDialog::ListBox1Click() {
  for (int i = 0; i < ui->ListBox1->count(); ++i) {
    if (ui->ListBox1->item(i)->isSelected()) {
      ui->Label3->setText(ui->ListBox2->item(i)->text() + QLatin1Char(' '));
      return;
    }
  }
}

void AboutDialog::closeDialog() {
  close();
}

void AboutDialog::openWebPage() {
  varnel::desktop::openAddress(webAddress());
  close();
}

void AboutDialog::ContactClick() {
  varnel::desktop::openAddress(QStringLiteral("mailto:") + mailAddress());
  close();
}
