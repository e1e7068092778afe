// map_screenshot FOLDER OUT.png [S,W,N,E] - opens the Map window on a GSL folder's
// cfs2.gsl with every other .gsl file of it stacked on top, and saves a
// screenshot of the whole screen: run under xvfb-run with
// QT_QPA_PLATFORM=xcb, for a person to look at.
// map_screenshot --date-line OUT.png - the same on a folder made here: stock
// tiles either side of 180 degrees by Taveuni, and taveuni.gsl installed
// over them through the ledger.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include <memory>

#include "mapwindow.h"
#include "support/map_fixtures.h"
#include "support/test_support.h"
#include "varnel/coastlines.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: map_screenshot FOLDER OUT.png [S,W,N,E]\n"
                 "       map_screenshot --date-line OUT.png\n");
    return 2;
  }
  std::unique_ptr<vt::TempDir> made;
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (QString::fromLocal8Bit(argv[1]) == "--date-line") {
    made = std::make_unique<vt::TempDir>();
    vt::writeDateLineTiles(*made);
    const std::string failed = vt::installEach(made->file("cfs2.gsl"), {made->file("taveuni.gsl")});
    if (!failed.empty()) {
      std::fprintf(stderr, "map_screenshot: %s\n", failed.c_str());
      return 1;
    }
    folder.setPath(QString::fromStdString(made->path()));
  }
  QStringList addons;
  for (const QString& name : folder.entryList({"*.gsl"}, QDir::Files, QDir::Name))
    if (name.compare("cfs2.gsl", Qt::CaseInsensitive) != 0) addons << folder.filePath(name);
  // The window deletes itself when it closes, as quitting does.
  auto* w = new MapWindow(folder.filePath("cfs2.gsl"), addons, QString());
  w->resize(1000, 640);
  w->move(0, 0);
  w->show();
  if (argc == 4) {
    const QStringList r = QString::fromLocal8Bit(argv[3]).split(',');
    if (r.size() == 4)
      w->view()->showRegion({r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()});
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  int status = 1;
  QTimer::singleShot(1500, [&] {
    status = w->screen()->grabWindow(0).save(out) ? 0 : 1;
    app.quit();
  });
  app.exec();
  return status;
}
