// aboutbox_test.cpp - the About dialog: pages, version text, the library
// lists across openings, descriptions, the buttons that end the display,
// and the main window's About button.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include "aboutdialog.h"
#include "buildsettings.h"
#include "desktop_platform.h"
#include "launchbutton.h"
#include "mainwindow.h"
#include "modal.h"
#include "picturebutton.h"
#include "productversion.h"
#include "support/test_support.h"

using varnel::desktop::makeVersion;
using varnel::desktop::ProductVersion;

Q_DECLARE_METATYPE(ProductVersion)

namespace {

QStringList rowsOf(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Opens the dialog modally and lets `act` work in it; returns when the
// modal display has ended.
void openAndAct(AboutDialog& about, std::function<void(AboutDialog&)> act) {
  bool acted = false;
  vt::onNextModal([&](QWidget* modal) {
    QCOMPARE(modal, static_cast<QWidget*>(&about));
    QVERIFY(QTest::qWaitForWindowExposed(modal));
    act(about);
    acted = true;
  });
  about.exec();
  QVERIFY(acted);
}

// The first text of a page that its room cuts: a label's text wider or
// taller than the label (a word wider than a wrapping label), a list row
// wider than the list, a button's caption wider than the button, the
// launch button's caption shortened; empty when everything fits.
QString firstCut(const QWidget* page) {
  for (const QLabel* l : page->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(page) || l->text().isEmpty()) continue;
    const QFontMetrics fm(l->font());
    const QRect room = l->contentsRect();
    const QString where = l->objectName() + " (\"" + l->text() + "\")";
    if (l->wordWrap()) {
      for (const QString& word : l->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        if (fm.horizontalAdvance(word) > room.width())
          return where + ": \"" + word + "\" is wider than " + QString::number(room.width());
      if (l->heightForWidth(l->width()) > l->height())
        return where +
               QString(": %1 high in %2").arg(l->heightForWidth(l->width())).arg(l->height());
    } else {
      const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, l->text());
      if (need.width() > room.width() || need.height() > room.height())
        return where + QString(": %1x%2 in %3x%4")
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room.width())
                           .arg(room.height());
    }
  }
  for (const QListWidget* list : page->findChildren<QListWidget*>()) {
    if (!list->isVisibleTo(page)) continue;
    const QFontMetrics fm(list->font());
    for (int i = 0; i < list->count(); ++i)
      if (fm.horizontalAdvance(list->item(i)->text()) > list->viewport()->width())
        return list->objectName() + " row \"" + list->item(i)->text() + "\" is wider than " +
               QString::number(list->viewport()->width());
  }
  for (const QPushButton* b : page->findChildren<QPushButton*>())
    if (b->isVisibleTo(page) &&
        QFontMetrics(b->font()).horizontalAdvance(b->text()) + 8 > b->width())
      return b->objectName() + " \"" + b->text() + "\"";
  for (const LaunchButton* b : page->findChildren<LaunchButton*>())
    if (b->isVisibleTo(page) && b->shownCaption() != b->Caption())
      return b->objectName() + " shows \"" + b->shownCaption() + "\" for \"" + b->Caption() + "\"";
  return {};
}

// Opens the dialog as the main window's About button does (the main window
// on an empty folder) and lets `act` work in it.
void openFromTheMainWindow(AboutDialog& about, std::function<void(QWidget* modal)> act) {
  vt::TempDir dir;
  MainWindow form(QString::fromStdString(dir.path() + "/"));
  form.setAboutDialog(&about);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  vt::onNextModal(std::move(act));
  QTest::mouseClick(form.findChild<QPushButton*>("Button5"), Qt::LeftButton);
}

void pressClose(AboutDialog& about) {
  QTest::mouseClick(about.findChild<QPushButton*>("Button1"), Qt::LeftButton);
}

class Opener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

}  // namespace

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void pages();
  void showsVersionAndDescription();
  void listsFilledOnceAfterTwoOpenings();
  void descriptionShownOnClick();
  void activePageKept();
  void buttonsEndTheDisplay_data();
  void buttonsEndTheDisplay();
  void aboutButtonOfTheMainWindow();
  void nothingIsCut();
  void libraryEntries_data();
  void libraryEntries();
  void versionText_data();
  void versionText();
  void dottedVersion_data();
  void dottedVersion();
  void installedLibraryVersion();
  void webPageBesideOrInstalled();
};

void AboutBoxTest::pages() {
  AboutDialog about;
  QCOMPARE(about.windowTitle(), QString("About "));
  QCOMPARE(about.size(), QSize(471, 315));
  auto* pages = about.findChild<QTabWidget*>("PageControl1");
  QStringList names, captions;
  for (int i = 0; i < pages->count(); ++i) {
    names << pages->widget(i)->objectName();
    captions << pages->tabText(i);
  }
  QCOMPARE(names, QStringList({"TabSheet1", "TabSheet2", "TabSheet4", "TabSheet3"}));
  QCOMPARE(captions, QStringList({"Program", "Varnel project", "DLLs", "Copyrights"}));
  QCOMPARE(pages->currentIndex(), 0);
  QCOMPARE(pages->geometry(), QRect(0, 0, 471, 315));

  // The logo and "Close" lie on the form above every page.
  const QObjectList children = about.children();
  for (const char* name : {"PictureButtonLogo", "Button1"}) {
    auto* w = about.findChild<QWidget*>(name);
    QCOMPARE(w->parentWidget(), static_cast<QWidget*>(&about));
    QVERIFY(children.indexOf(w) > children.indexOf(pages));
  }
  QCOMPARE(about.findChild<QWidget*>("PictureButtonLogo")->geometry(), QRect(272, 72, 145, 145));
  QCOMPARE(about.findChild<QPushButton*>("Button1")->text(), QString("Close"));
  QCOMPARE(about.findChild<QLabel*>("Label3")->text(), QString("Click on entry for description"));
  QVERIFY(!about.findChild<QListWidget*>("ListBox2")->isVisibleTo(&about));
  for (const char* name :
       {"PictureButtonWeb1", "PictureButtonMail", "PictureButtonWeb2", "PictureButtonLogo"}) {
    auto* b = about.findChild<PictureButton*>(name);
    QVERIFY2(!b->Bitmap().isNull(), name);
    QVERIFY(!b->Border());
    QVERIFY(!b->Stretch());
  }
  QCOMPARE(about.findChild<PictureButton*>("PictureButtonLogo")->Bitmap().size(), QSize(134, 137));
  QCOMPARE(about.findChild<PictureButton*>("PictureButtonMail")->toolTip(), QString("Contact"));
}

void AboutBoxTest::showsVersionAndDescription() {
  AboutDialog about;
  about.Description = QStringLiteral("First line\n\nSecond line");
  openAndAct(about, [](AboutDialog& a) {
    QCOMPARE(a.findChild<QLabel*>("Label2")->text(), QString("Version 4.00.1"));
    QCOMPARE(a.findChild<QLabel*>("Label1")->text(), QString("First line\n\nSecond line"));
    pressClose(a);
  });
  QVERIFY(!about.isVisible());
}

void AboutBoxTest::listsFilledOnceAfterTwoOpenings() {
  AboutDialog about;
  QStringList first;
  openAndAct(about, [&](AboutDialog& a) {
    first = rowsOf(a.findChild<QListWidget*>("ListBox1"));
    pressClose(a);
  });
  openAndAct(about, [&](AboutDialog& a) {
    const QStringList rows = rowsOf(a.findChild<QListWidget*>("ListBox1"));
    const QStringList descriptions = rowsOf(a.findChild<QListWidget*>("ListBox2"));
    QCOMPARE(rows.size(), 11);
    QCOMPARE(descriptions.size(), 11);
    QCOMPARE(rows, first);
    QStringList sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(rows, sorted);
    for (int i = 0; i < 11; ++i) {
      // Row i and description i name the same library.
      const QString name = descriptions[i].section(QLatin1Char('\n'), 0, 0);
      QVERIFY2(rows[i].startsWith(name + QLatin1Char(' ')), qPrintable(rows[i]));
      QVERIFY(descriptions[i].startsWith(name + QStringLiteral("\n\n")));
      for (int j = 0; j < 11; ++j) {
        const QString other = descriptions[j].section(QLatin1Char('\n'), 0, 0);
        if (i != j) QVERIFY2(!other.startsWith(name), qPrintable(other));
      }
    }
    pressClose(a);
  });
}

void AboutBoxTest::descriptionShownOnClick() {
  AboutDialog about;
  QString shown;
  openAndAct(about, [&](AboutDialog& a) {
    a.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(2);
    auto* list = a.findChild<QListWidget*>("ListBox1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    shown = a.findChild<QLabel*>("Label3")->text();
    QCOMPARE(shown, a.findChild<QListWidget*>("ListBox2")->item(3)->text() + " ");
    QVERIFY(shown.startsWith(list->item(3)->text().section(QLatin1Char(' '), 0, 0)));
    pressClose(a);
  });
  // The last description stays; the selection does not.
  openAndAct(about, [&](AboutDialog& a) {
    QCOMPARE(a.findChild<QLabel*>("Label3")->text(), shown);
    QVERIFY(a.findChild<QListWidget*>("ListBox1")->selectedItems().isEmpty());
    pressClose(a);
  });
}

void AboutBoxTest::activePageKept() {
  AboutDialog about;
  openAndAct(about, [](AboutDialog& a) {
    a.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(3);
    pressClose(a);
  });
  openAndAct(about, [](AboutDialog& a) {
    QCOMPARE(a.findChild<QTabWidget*>("PageControl1")->currentWidget()->objectName(),
             QString("TabSheet3"));
    pressClose(a);
  });
}

void AboutBoxTest::buttonsEndTheDisplay_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("page");
  QTest::addColumn<QString>("opened");
  QTest::newRow("Close") << "Button1" << 0 << "";
  QTest::newRow("web, maker page") << "PictureButtonWeb1" << 1 << AboutDialog::webAddress();
  QTest::newRow("mail") << "PictureButtonMail" << 1 << "mailto:varnel@example.org";
  QTest::newRow("web, libraries page") << "PictureButtonWeb2" << 2 << AboutDialog::webAddress();
}

void AboutBoxTest::buttonsEndTheDisplay() {
  QFETCH(QString, button);
  QFETCH(int, page);
  QFETCH(QString, opened);
  Opener opener;
  for (const char* scheme : {"file", "mailto", "http", "https"})
    QDesktopServices::setUrlHandler(scheme, &opener, "open");
  AboutDialog about;
  openAndAct(about, [&](AboutDialog& a) {
    a.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(page);
    QTest::mouseClick(a.findChild<QWidget*>(button), Qt::LeftButton, {}, QPoint(10, 10));
  });
  for (const char* scheme : {"file", "mailto", "http", "https"})
    QDesktopServices::unsetUrlHandler(scheme);
  QVERIFY(!about.isVisible());
  if (opened.isEmpty()) {
    QVERIFY(opener.urls.isEmpty());
  } else {
    QCOMPARE(opener.urls, QList<QUrl>{QUrl(opened)});
  }
}

void AboutBoxTest::aboutButtonOfTheMainWindow() {
  AboutDialog about;
  QString description;
  bool modal = false;
  openFromTheMainWindow(about, [&](QWidget* w) {
    modal = w == &about && about.isModal();
    description = about.findChild<QLabel*>("Label1")->text();
    pressClose(about);
  });
  QVERIFY(modal);
  QCOMPARE(description,
           QString("Program to add and remove GSL data from the default CFS2 GSL file\n\n"
                   "Must be located in and run from the CFS2 GSL folder\n"
                   "or be given that folder on its command line or in its folder picker"));
  QVERIFY(!about.isVisible());
}

// Opened from the main window, each page and the description of each
// library show whole, at whatever scale and font resolution the test runs
// (ctest runs it again at 144 dpi).
void AboutBoxTest::nothingIsCut() {
  // The launch button shows the program's name: the real program's, not
  // this test's.
  const QString testName = QApplication::applicationDisplayName();
  QApplication::setApplicationDisplayName("varnel");
  const auto restore = qScopeGuard([&] { QApplication::setApplicationDisplayName(testName); });
  AboutDialog about;
  QStringList cuts;
  int checked = 0;
  openFromTheMainWindow(about, [&](QWidget*) {
    auto* pages = about.findChild<QTabWidget*>("PageControl1");
    const QTabBar* bar = pages->tabBar();
    const QFontMetrics tabFont(bar->font());
    for (int i = 0; i < pages->count(); ++i) {
      if (tabFont.horizontalAdvance(bar->tabText(i)) > bar->tabRect(i).width() ||
          bar->tabRect(i).right() >= pages->width())
        cuts << "the tab \"" + bar->tabText(i) + "\"";
    }
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QApplication::processEvents();
      if (const QString cut = firstCut(&about); !cut.isEmpty()) cuts << cut;
      ++checked;
    }
    // Every library's description, as a click on its row shows it.
    pages->setCurrentIndex(pages->indexOf(about.findChild<QWidget*>("TabSheet4")));
    auto* list = about.findChild<QListWidget*>("ListBox1");
    for (int i = 0; i < list->count(); ++i) {
      list->setCurrentRow(i);
      QApplication::processEvents();
      if (const QString cut = firstCut(&about); !cut.isEmpty()) cuts << cut;
      ++checked;
    }
    pressClose(about);
  });
  QVERIFY(checked > 4);
  QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join('\n')));
}

void AboutBoxTest::libraryEntries_data() {
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QString>("expected");
  const auto core = varnel::desktop::libraryVersion("libQt6Core.so.6");
  QVERIFY(core.has_value());
  QTest::newRow("a loaded library") << "libQt6Core.so.6"
                                    << "libQt6Core.so.6 -   " + varnel::desktop::versionText(*core);
  QTest::newRow("an absent library") << "libnothere.so.9"
                                     << "libnothere.so.9 -   Not found";
  QTest::newRow("a short name is padded") << "libno.so"
                                          << "libno.so     -   Not found";
}

void AboutBoxTest::libraryEntries() {
  QFETCH(QString, fileName);
  QFETCH(QString, expected);
  AboutDialog about;
  about.AddLibraryEntry(fileName, fileName + "\n\nWhat it does.");
  QCOMPARE(rowsOf(about.findChild<QListWidget*>("ListBox1")), QStringList{expected});
  QCOMPARE(rowsOf(about.findChild<QListWidget*>("ListBox2")),
           QStringList{fileName + "\n\nWhat it does."});
}

void AboutBoxTest::versionText_data() {
  QTest::addColumn<ProductVersion>("version");
  QTest::addColumn<QString>("text");
  QTest::newRow("2.0.0.7") << makeVersion(2, 0, 0, 7) << "2.00.7";
  QTest::newRow("1.2.3.4") << makeVersion(1, 2, 3, 4) << "1.00.196612";
  QTest::newRow("4.0.0.1") << makeVersion(4, 0, 0, 1) << "4.00.1";
  QTest::newRow("6.4.2") << makeVersion(6, 4, 2, 0) << "6.00.131072";
  QTest::newRow("second word negative") << makeVersion(3, 9, 65535, 65535) << "3.00.-1";
  QTest::newRow("largest major") << makeVersion(65535, 1, 0, 0) << "65535.00.0";
}

void AboutBoxTest::versionText() {
  QFETCH(ProductVersion, version);
  QFETCH(QString, text);
  QCOMPARE(varnel::desktop::versionText(version), text);
}

void AboutBoxTest::dottedVersion_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<ProductVersion>("version");
  QTest::newRow("three numbers") << "6.4.2" << true << makeVersion(6, 4, 2, 0);
  QTest::newRow("four numbers") << "1.2.3.4" << true << makeVersion(1, 2, 3, 4);
  QTest::newRow("one number") << "6" << true << makeVersion(6, 0, 0, 0);
  QTest::newRow("empty") << "" << false << ProductVersion{};
  QTest::newRow("letters") << "1.x" << false << ProductVersion{};
  QTest::newRow("five numbers") << "1.2.3.4.5" << false << ProductVersion{};
  QTest::newRow("too large") << "70000.1" << false << ProductVersion{};
}

void AboutBoxTest::dottedVersion() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  QFETCH(ProductVersion, version);
  const auto parsed = varnel::desktop::parseDottedVersion(text);
  QCOMPARE(parsed.has_value(), valid);
  if (valid) {
    QCOMPARE(parsed->ms, version.ms);
    QCOMPARE(parsed->ls, version.ls);
  }
}

void AboutBoxTest::installedLibraryVersion() {
  // The Qt this test runs with names its own version.
  const QStringList parts = QString::fromLatin1(qVersion()).split('.');
  const auto found = varnel::desktop::libraryVersion("libQt6Core.so.6");
  QVERIFY(found.has_value());
  const ProductVersion expected =
      makeVersion(parts.value(0).toUInt(), parts.value(1).toUInt(), parts.value(2).toUInt(), 0);
  QCOMPARE(found->ms, expected.ms);
  QCOMPARE(found->ls, expected.ls);
  QVERIFY(!varnel::desktop::libraryVersion("libnothere.so.9").has_value());
}

void AboutBoxTest::webPageBesideOrInstalled() {
  const QString address = QStringLiteral(VARNEL_WEB_ADDRESS);
  if (QUrl(address).scheme().size() > 1)
    QSKIP("this build names a URL as its web page: no file is looked up");
  const QDir programFolder(QCoreApplication::applicationDirPath());
  const QString beside = programFolder.absoluteFilePath(address);
  const QString docFolder =
      QDir::cleanPath(programFolder.absoluteFilePath(VARNEL_DOC_FOLDER_FROM_PROGRAM));
  const QString installed = docFolder + '/' + address;
  QVERIFY2(!QFileInfo::exists(beside) && !QFileInfo::exists(installed),
           "the test makes these files itself");
  auto cleanUp = qScopeGuard([&] {
    QFile::remove(beside);
    QFile::remove(installed);
  });
  auto put = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("# Varnel\n") > 0;
  };

  // Neither exists: the name beside the program, as it always was.
  QCOMPARE(AboutDialog::webAddress(), QUrl::fromLocalFile(beside).toString());
  // An installed tree: bin/varnel finds share/doc/varnel/README.md.
  QVERIFY(QDir().mkpath(docFolder));
  QVERIFY(put(installed));
  QCOMPARE(AboutDialog::webAddress(), QUrl::fromLocalFile(installed).toString());
  // A page beside the program comes first.
  QVERIFY(put(beside));
  QCOMPARE(AboutDialog::webAddress(), QUrl::fromLocalFile(beside).toString());
}

QTEST_MAIN(AboutBoxTest)
#include "aboutbox_test.moc"
