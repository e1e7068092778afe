// window_screenshots OUTDIR - the main window on folders built here, saved
// as pictures for a person to look at (run under xvfb-run with
// QT_QPA_PLATFORM=xcb): main-window-states.png, an entry in every state,
// add-question.png, the question before three add-ons are added at once
// where the last one hides the others. The About dialog is taken from the
// real program (scripts/about-screenshot.sh), whose name it shows.
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "mainwindow.h"
#include "modal.h"
#include "support/map_fixtures.h"
#include "support/test_support.h"

namespace {

vt::Bytes archiveOf(const std::vector<unsigned>& tiles, unsigned seed) {
  std::vector<vt::Area> areas;
  for (unsigned t : tiles)
    areas.push_back({vt::areaName(t), vt::patternBytes(200 + t % 97, t + seed)});
  return vt::buildArchive(areas);
}

const std::vector<unsigned> kStock = {0x1da62c, 0x1da62e, 0x1da630, 0x1dc62c};

QString folderOf(const vt::TempDir& dir) {
  return QString::fromStdString(dir.path() + "/");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshots OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]) + "/";
  int status = 0;

  // Every state: installed, update available, found installed, copy of
  // the archive, file missing, not installed.
  vt::TempDir states;
  {
    std::vector<vt::Area> merged;
    for (unsigned t : kStock)
      merged.push_back({vt::areaName(t), vt::patternBytes(200 + t % 97, t + 1)});
    for (unsigned t : {0x1e0000u, 0x1e0002u})
      merged.push_back({vt::areaName(t), vt::patternBytes(200 + t % 97, t + 7)});
    vt::writeFile(states.file("cfs2.gsl"), vt::buildArchive(merged));
    vt::writeFile(states.file("rabaul_1943.gsl"), archiveOf({0x1e0000, 0x1e0002}, 7));
    vt::writeFile(states.file("harbour.gsl"), archiveOf({0x1da62c, 0x1da700}, 7));
    vt::writeFile(states.file("tokyo_airfields.gsl"), archiveOf({0x1da800}, 7));
    const std::string longName = "Midway_Atoll_Eastern_Island_1942_v2.gsl";
    vt::writeFile(states.file(longName), archiveOf({0x1da62e, 0x1da900}, 7));
    vt::installEach(
        states.file("cfs2.gsl"),
        {states.file("harbour.gsl"), states.file("tokyo_airfields.gsl"), states.file(longName)});
    vt::writeFile(states.file("tokyo_airfields.gsl"), archiveOf({0x1da800, 0x1da802}, 8));
    std::filesystem::remove(states.file(longName));
    std::filesystem::copy_file(states.file("cfs2.gsl"), states.file("cfs2_backup.gsl"));
    vt::writeFile(states.file("wake_island.gsl"), archiveOf({0x1f0000}, 7));
  }
  MainWindow form(folderOf(states));
  form.resize(520, 300);
  form.show();
  auto* list = form.findChild<QListWidget*>("ListBox1");
  list->item(1)->setSelected(true);

  // Three add-ons at once: tokyo_airfields.gsl goes over two tiles of
  // harbour.gsl and the only tile of midway.gsl.
  vt::TempDir batch;
  vt::writeFile(batch.file("cfs2.gsl"), archiveOf(kStock, 1));
  vt::writeFile(batch.file("harbour.gsl"), archiveOf({0x1da62c, 0x1da700, 0x1da702, 0x1da704}, 7));
  vt::writeFile(batch.file("midway.gsl"), archiveOf({0x1da710}, 7));
  vt::writeFile(batch.file("tokyo_airfields.gsl"),
                archiveOf({0x1da700, 0x1da702, 0x1da710, 0x1da720}, 8));
  MainWindow second(folderOf(batch));
  second.move(600, 0);

  QTimer::singleShot(800, [&] {
    if (!form.grab().save(out + "main-window-states.png")) status = 1;
    form.hide();
    second.show();
    auto* l = second.findChild<QListWidget*>("ListBox1");
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(true);
    vt::onNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        status = 1;
        return;
      }
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();  // Show Details...
      QTimer::singleShot(500, [&, box] {
        if (!box->grab().save(out + "add-question.png")) status = 1;
        box->button(QMessageBox::No)->click();
      });
    });
    second.findChild<QPushButton*>("Button3")->click();
    app.quit();
  });
  app.exec();
  return status;
}
