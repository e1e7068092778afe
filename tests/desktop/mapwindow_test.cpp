// mapwindow_test.cpp - the Map window on archives built from bytes: the
// tiles drawn and their colours, the tooltips, zoom and pan, the legend,
// and "Show on map" in the main window's list menu.
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <string>

#include "mainwindow.h"
#include "mapwindow.h"
#include "modal.h"
#include "support/map_fixtures.h"
#include "support/test_support.h"
#include "varnel/ledger.h"
#include "varnel/tilemap.h"

namespace vmap = varnel::tilemap;

namespace {

QString path(const vt::TempDir& dir, const char* name) {
  return QString::fromStdString(dir.file(name));
}

// Shows the window at the size every test here draws at; false when it
// never appeared.
bool shownAtTestSize(MapWindow& w) {
  w.resize(900, 600);
  w.show();
  return QTest::qWaitForWindowExposed(&w);
}

// The middle of a tile on the screen, on the turn of the globe that brings
// it into the view (past 180 degrees in a view across the date line).
QPoint centreOf(const MapView& view, const char* area) {
  const varnel::TileBounds b = *varnel::tileBounds(area);
  const vmap::Turns turn = vmap::turnsInto(b.west, b.east, view.visibleRegion());
  const double shift = turn.first <= turn.last ? 360.0 * turn.first : 0;
  return view.toScreen((b.west + b.east) / 2 + shift, (b.south + b.north) / 2).toPoint();
}

// The labels of the last painting, each inside the view and clear of the
// others; the message names the first that is not.
QString labelFault(const MapView& view) {
  const QRectF inside(0, 0, view.width(), view.height());
  const std::vector<MapLabel>& labels = view.labels();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!inside.contains(labels[i].box))
      return QString("\"%1\" is cut by the edge: %2,%3 %4x%5 in %6x%7")
          .arg(labels[i].text)
          .arg(labels[i].box.x())
          .arg(labels[i].box.y())
          .arg(labels[i].box.width())
          .arg(labels[i].box.height())
          .arg(view.width())
          .arg(view.height());
    for (std::size_t k = 0; k < i; ++k)
      if (labels[i].box.intersects(labels[k].box))
        return QString("\"%1\" lies over \"%2\"").arg(labels[i].text, labels[k].text);
  }
  return {};
}

// The texts of the labels that end in one of the letters, in drawing order.
QStringList labelTexts(const MapView& view, const QString& letters) {
  QStringList out;
  for (const MapLabel& l : view.labels())
    if (letters.contains(l.text.back())) out << l.text;
  return out;
}

QColor qColour(const vmap::Rgb& c) {
  return QColor(c.r, c.g, c.b);
}

}  // namespace

class MapWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void tilesColoursAndLegend();
  void toolTipsNameTheStack();
  void wheelZoomsAboutThePointerAndDragPans();
  void showOnMapFromTheListMenu();
  void ownersComeFromTheLedger();
  void theMapFollowsTheArchive();
  void aMovedViewKeepsItsPlaceOnResize();
  void aCoastlineIsDrawnWhereverItPasses();
  void tilesAcrossTheDateLineOpenAsOneView();
  void labelsStayInsideTheView_data();
  void labelsStayInsideTheView();
  void theWheelZoomsExactlyAboutThePointer_data();
  void theWheelZoomsExactlyAboutThePointer();
};

void MapWindowTest::tilesColoursAndLegend() {
  vt::TempDir dir;
  vt::writeThreeTiles(dir);
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "harbour.gsl")}, path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  QCOMPARE(w.problem(), QString());
  const QStringList legend = w.legendLines();
  QCOMPARE(legend.mid(0, 4),
           (QStringList{"stock", "harbour.gsl", "hides a lower layer", "3 tiles"}));
  QVERIFY2(legend.size() > 4 && legend[4].startsWith("No coastlines: no coastline data at "),
           qPrintable(legend.join('|')));

  const MapView& view = *w.view();
  const QImage image = w.view()->grab().toImage();
  QCOMPARE(view.tilesDrawn(), std::size_t{3});
  QCOMPARE(image.pixelColor(centreOf(view, "1da62c.gob")), qColour(vmap::stockColour()));
  const vmap::Rgb harbour = vmap::addonColours({"harbour.gsl"})[0];
  QCOMPARE(image.pixelColor(centreOf(view, "1dc62c.gob")), qColour(harbour));
  // The hiding tile: the add-on's colour under a hatch.
  int blue = 0, dark = 0;
  const QPoint c = centreOf(view, "1da62e.gob");
  for (int dx = -6; dx <= 6; ++dx) {
    const QColor px = image.pixelColor(c + QPoint(dx, 0));
    blue += px == qColour(harbour);
    dark += px.lightness() < qColour(harbour).lightness();
  }
  QVERIFY2(blue > 0 && dark > 0, qPrintable(QString("%1 %2").arg(blue).arg(dark)));
  // Outside the tiles: the sea colour of the map.
  const varnel::TileBounds b = *varnel::tileBounds("1da62c.gob");
  const QPoint south = view.toScreen(b.west + 0.05, b.south - 0.1).toPoint();
  QCOMPARE(image.pixelColor(south), QColor(0xee, 0xf4, 0xfa));
}

void MapWindowTest::toolTipsNameTheStack() {
  vt::TempDir dir;
  vt::writeThreeTiles(dir);
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "harbour.gsl")}, path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  MapView* view = w.view();
  QCOMPARE(view->toolTipAt(centreOf(*view, "1da62c.gob")),
           QString("1da62c.gob: stock (2 objects)"));
  QCOMPARE(view->toolTipAt(centreOf(*view, "1dc62c.gob")),
           QString("1dc62c.gob: harbour.gsl (1 object)"));
  QCOMPARE(view->toolTipAt(QPoint(2, 2)), QString());
  // Through the event a hovering pointer sends.
  const QPoint at = centreOf(*view, "1da62e.gob");
  QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
  QApplication::sendEvent(view, &help);
  QTRY_COMPARE(QToolTip::text(), QString("1da62e.gob: stock < harbour.gsl (3 objects)"));
}

void MapWindowTest::wheelZoomsAboutThePointerAndDragPans() {
  vt::TempDir dir;
  vt::writeThreeTiles(dir);
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "harbour.gsl")}, path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  MapView* view = w.view();
  const QPoint at = centreOf(*view, "1dc62c.gob");
  const double before = view->visibleRegion().east - view->visibleRegion().west;
  // Wheel forward: closer, about the pointer, which stays over its tile.
  QWheelEvent wheel(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, 480),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  const double after = view->visibleRegion().east - view->visibleRegion().west;
  QVERIFY2(after < before / 1.5, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
  QCOMPARE(view->toolTipAt(at), QString("1dc62c.gob: harbour.gsl (1 object)"));
  view->grab();
  QVERIFY(view->tilesDrawn() >= 1);

  // Dragging the tile under the pointer a long way right takes it along.
  const QPoint to = at + QPoint(200, 0);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(view->mapToGlobal(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(view->mapToGlobal(to)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  QCOMPARE(view->toolTipAt(to), QString("1dc62c.gob: harbour.gsl (1 object)"));
  QVERIFY(view->toolTipAt(at) != view->toolTipAt(to));

  // Far away no tile is drawn.
  view->panBy(QPointF(100000, 0));
  view->grab();
  QCOMPARE(view->tilesDrawn(), std::size_t{0});
}

void MapWindowTest::showOnMapFromTheListMenu() {
  vt::TempDir dir;
  vt::writeThreeTiles(dir);
  MainWindow form(QString::fromStdString(dir.path() + "/"));
  form.show();
  const QSize size = form.size();
  auto* list = form.findChild<QListWidget*>("ListBox1");
  QVERIFY(list != nullptr);
  QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
  auto* action = form.findChild<QAction*>("ShowOnMap");
  QVERIFY(action != nullptr);
  QCOMPARE(action->text(), QString("Show on map"));
  // Nothing selected: the archive alone, as its ledger has it.
  QVERIFY(action->isEnabled());
  MapWindow* alone = form.showOnMap();
  QVERIFY(alone != nullptr);
  QCOMPARE(alone->legendLines().mid(0, 1), QStringList{"stock"});
  QVERIFY(!alone->legendLines().contains("harbour.gsl"));
  QCOMPARE(list->count(), 1);
  list->item(0)->setSelected(true);
  action->trigger();
  MapWindow* map = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<MapWindow*>(w); m != nullptr && m->isVisible()) map = m;
  QVERIFY(map != nullptr);
  QVERIFY(map->isVisible());
  QCOMPARE(map->windowTitle(), QString("Varnel Map"));
  QCOMPARE(map->legendLines().mid(0, 4),
           (QStringList{"stock", "harbour.gsl", "hides a lower layer", "3 tiles"}));
  QCOMPARE(map->view()->map().tiles.size(), std::size_t{3});
  // The main window keeps its size.
  QCOMPARE(form.size(), size);
  QCOMPARE(form.size(), QSize(364, 287));
  map->close();
}

// After a Remove the open Map window shows the archive as it is now, where
// the player was looking.
void MapWindowTest::theMapFollowsTheArchive() {
  vt::TempDir dir;
  vt::writeOverlappingAddons(dir);
  const std::string failed =
      vt::installEach(dir.file("cfs2.gsl"), {dir.file("a.gsl"), dir.file("b.gsl")});
  QVERIFY2(failed.empty(), failed.c_str());
  MainWindow form(QString::fromStdString(dir.path() + "/"));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  MapWindow* before = form.showOnMap();
  QVERIFY(before != nullptr);
  QCOMPARE(before->legendLines().mid(0, 3), (QStringList{"stock", "a.gsl", "b.gsl"}));
  // The player looks closer at one tile: the new map looks there too.
  const QPoint tile = centreOf(*before->view(), "1dc62c.gob");
  before->view()->zoomAbout(tile, 3);
  before->view()->panBy(QPointF(30, -20));
  const QPointF ground = before->view()->toGround(QPointF(50, 60));

  auto* list = form.findChild<QListWidget*>("ListBox1");
  QCOMPARE(list->item(1)->text(), QString("b.gsl"));
  list->item(1)->setSelected(true);
  vt::onNextModal([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box != nullptr);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  QTest::mouseClick(form.findChild<QPushButton*>("Button4"), Qt::LeftButton);
  MapWindow* after = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<MapWindow*>(w); m != nullptr && m->isVisible()) after = m;
  QVERIFY(after != nullptr);
  QVERIFY(!after->legendLines().contains("b.gsl"));
  QCOMPARE(after->legendLines().mid(0, 2), (QStringList{"stock", "a.gsl"}));
  QCOMPARE(after->view()->toGround(QPointF(50, 60)), ground);
  after->close();
}

// a.gsl then b.gsl installed through the ledger over one stock tile; c.gsl,
// selected but not installed, goes on top of the stock tile 1da62c.gob.
void MapWindowTest::ownersComeFromTheLedger() {
  vt::TempDir dir;
  vt::writeOverlappingAddons(dir);
  const std::string failed =
      vt::installEach(dir.file("cfs2.gsl"), {dir.file("a.gsl"), dir.file("b.gsl")});
  QVERIFY2(failed.empty(), failed.c_str());

  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "a.gsl"), path(dir, "c.gsl")},
              path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  QCOMPARE(w.problem(), QString());
  QCOMPARE(w.legendLines().mid(0, 6),
           (QStringList{"stock", "a.gsl", "b.gsl", "c.gsl", "hides a lower layer", "4 tiles"}));
  MapView* view = w.view();
  const QImage image = view->grab().toImage();
  QCOMPARE(view->tilesDrawn(), std::size_t{4});
  // Each add-on in the colour its name gives it.
  const std::vector<vmap::Rgb> colours = vmap::addonColours({"a.gsl", "b.gsl", "c.gsl"});
  QCOMPARE(image.pixelColor(centreOf(*view, "1dc62c.gob")), qColour(colours[0]));
  QCOMPARE(image.pixelColor(centreOf(*view, "1dc62e.gob")), qColour(colours[1]));
  QCOMPARE(view->toolTipAt(centreOf(*view, "1da62e.gob")),
           QString("1da62e.gob: stock < a.gsl < b.gsl (4 objects)"));
  QCOMPARE(view->toolTipAt(centreOf(*view, "1da62c.gob")),
           QString("1da62c.gob: stock < c.gsl (6 objects)"));
  QCOMPARE(view->toolTipAt(centreOf(*view, "1dc62e.gob")),
           QString("1dc62e.gob: b.gsl (5 objects)"));
  // The tile b.gsl holds over a.gsl and the stock content: b.gsl's colour
  // under the hatch.
  int own = 0, dark = 0;
  const QPoint c = centreOf(*view, "1da62e.gob");
  const QColor top = qColour(colours[1]);
  for (int dx = -6; dx <= 6; ++dx) {
    const QColor px = image.pixelColor(c + QPoint(dx, 0));
    own += px == top;
    dark += px.lightness() < top.lightness();
  }
  QVERIFY2(own > 0 && dark > 0, qPrintable(QString("%1 %2").arg(own).arg(dark)));
}

// Until the map is moved a resize fits the tiles again; once it is moved,
// whether by the mouse or by code, a resize keeps what the corner shows.
void MapWindowTest::aMovedViewKeepsItsPlaceOnResize() {
  vt::TempDir dir;
  vt::writeThreeTiles(dir);
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "harbour.gsl")}, path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  MapView* view = w.view();
  const QPointF fitted = view->toGround(QPointF(10, 10));
  w.resize(1000, 700);
  QVERIFY(view->toGround(QPointF(10, 10)) != fitted);  // fitted again
  for (const bool zoom : {false, true}) {
    if (zoom)
      view->zoomAbout(QPointF(100, 100), 1.5);
    else
      view->panBy(QPointF(40, 25));
    const QPointF moved = view->toGround(QPointF(10, 10));
    w.resize(zoom ? 900 : 950, 600);
    QCOMPARE(view->toGround(QPointF(10, 10)), moved);
  }
}

// A shoreline that starts far outside the view still shows where it
// crosses it.
void MapWindowTest::aCoastlineIsDrawnWhereverItPasses() {
  MapView view;
  view.resize(400, 300);
  const std::vector<vmap::Polyline> coast = {{{139.0, 40.0}, {139.0, 35.0}, {141.0, 35.0}}};
  view.setMap({}, coast);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // About 35N 139.5E, 0.4 degree across: the line's first point is five
  // degrees north of it.
  view.showRegion({34.9, 139.3, 35.1, 139.7});
  const QImage image = view.grab().toImage();
  const QColor sea(0xee, 0xf4, 0xfa);
  const QPoint on = view.toScreen(139.62, 35.0).toPoint();
  int shore = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    const QColor px = image.pixelColor(on + QPoint(0, dy));
    shore += px != sea && px.blue() > px.red();
  }
  QVERIFY(shore > 0);
  QCOMPARE(image.pixelColor(view.toScreen(139.62, 35.07).toPoint()), sea);
}

// Tiles either side of 180 degrees: the window opens on them, not on the
// whole globe, each tile where it lies, labelled east then west.
void MapWindowTest::tilesAcrossTheDateLineOpenAsOneView() {
  vt::TempDir dir;
  vt::writeDateLineTiles(dir);
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "taveuni.gsl")}, path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  MapView* view = w.view();
  const QImage image = view->grab().toImage();
  const vmap::Region seen = view->visibleRegion();
  QVERIFY2(seen.west < 180 && seen.east > 180 && seen.east - seen.west < 5,
           qPrintable(QString("%1 to %2").arg(seen.west).arg(seen.east)));
  QCOMPARE(view->tilesDrawn(), std::size_t{6});
  const QColor taveuni = qColour(vmap::addonColours({"taveuni.gsl"})[0]);
  const QColor stock = qColour(vmap::stockColour());
  struct Expected {
    const char* area;
    QColor colour;
    QString tip;
  };
  const Expected tiles[] = {
      {"f1c7fc.gob", stock, "f1c7fc.gob: stock (2 objects)"},
      {"f1c802.gob", stock, "f1c802.gob: stock (1 object)"},
      {"f1c800.gob", stock, "f1c800.gob: stock (3 objects)"},
      {"f1e800.gob", taveuni, "f1e800.gob: taveuni.gsl (5 objects)"},
      {"f1e7fe.gob", taveuni, "f1e7fe.gob: taveuni.gsl (2 objects)"},
  };
  for (const Expected& t : tiles) {
    const QPoint at = centreOf(*view, t.area);
    QVERIFY2(view->rect().contains(at), t.area);
    QCOMPARE(image.pixelColor(at), t.colour);
    QCOMPARE(view->toolTipAt(at), t.tip);
  }
  // West of the date line is east on the screen.
  QVERIFY(centreOf(*view, "f1c800.gob").x() > centreOf(*view, "f1c7fe.gob").x());
  const QStringList longitudes = labelTexts(*view, QString::fromUtf8("EW\u00b0"));
  const qsizetype at180 = longitudes.indexOf(QString::fromUtf8("180\u00b0"));
  QVERIFY2(at180 > 0 && at180 < longitudes.size() - 1, qPrintable(longitudes.join(' ')));
  for (qsizetype i = 0; i < longitudes.size(); ++i)
    if (i != at180) QCOMPARE(longitudes[i].back(), QChar(i < at180 ? 'E' : 'W'));
  QVERIFY2(labelTexts(*view, "S").size() >= 2, qPrintable(labelTexts(*view, "S").join(' ')));
  QCOMPARE(labelTexts(*view, "N"), QStringList());
  QCOMPARE(labelFault(*view), QString());
}

// Views whose graticule lines run along the edges, across the date line
// and past the poles: every label whole inside the view, none over
// another, a line at the edge keeping its label, no latitude beyond 90.
void MapWindowTest::labelsStayInsideTheView_data() {
  QTest::addColumn<int>("view");
  QTest::addColumn<QSize>("size");
  QTest::newRow("fitted") << 0 << QSize(900, 600);
  QTest::newRow("fitted, smallest") << 0 << QSize(320, 240);
  QTest::newRow("lines on the top and left edges") << 1 << QSize(900, 600);
  QTest::newRow("lines on the bottom and right edges") << 2 << QSize(900, 600);
  QTest::newRow("the globe past the poles") << 3 << QSize(900, 600);
  QTest::newRow("across the date line") << 4 << QSize(500, 400);
}

void MapWindowTest::labelsStayInsideTheView() {
  QFETCH(int, view);
  QFETCH(QSize, size);
  vt::TempDir dir;
  vt::writeThreeTiles(dir);
  vt::writeDateLineTiles(dir);
  MapView map;
  map.resize(size);
  map.show();
  QVERIFY(QTest::qWaitForWindowExposed(&map));
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "harbour.gsl"), path(dir, "taveuni.gsl")},
              path(dir, "missing.nc"));
  map.setMap(w.view()->map(), {});
  map.showRegion(view == 4 ? vmap::Region{-17.2, 179.4, -16.3, 180.6}
                           : vmap::Region{34.8, 138.8, 35.4, 139.4});
  map.grab();
  QString edgeLabel;
  if (view == 1 || view == 2) {
    // Move the map so that a line of either kind runs one pixel in from
    // the edges: the top and left, or the bottom and right.
    const vmap::Graticule g = vmap::graticuleFor(map.visibleRegion());
    const double lon = view == 1 ? g.longitudes.front() : g.longitudes.back();
    const double lat = view == 1 ? g.latitudes.back() : g.latitudes.front();
    const QPointF line = map.toScreen(lon, lat);
    const QPointF edge = view == 1 ? QPointF(1, 1) : QPointF(size.width() - 1, size.height() - 1);
    map.panBy(edge - line);
    edgeLabel = QString::fromStdString(vmap::longitudeLabel(lon, g.step));
  } else if (view == 3) {
    map.zoomAbout(QPointF(size.width() / 2.0, size.height() / 2.0), 1e-6);
  }
  map.grab();
  QCOMPARE(labelFault(map), QString());
  const QStringList longitudes = labelTexts(map, QString::fromUtf8("EW\u00b0"));
  const QStringList latitudes = labelTexts(map, "NS");
  QVERIFY2(longitudes.size() >= 3, qPrintable(longitudes.join(' ')));
  QVERIFY2(latitudes.size() >= 2, qPrintable(latitudes.join(' ')));
  if (!edgeLabel.isEmpty())
    QVERIFY2(longitudes.contains(edgeLabel), qPrintable(edgeLabel + ": " + longitudes.join(' ')));
  for (const QString& l : latitudes) {
    bool number = false;
    QVERIFY2(l.chopped(2).toDouble(&number) <= 90 && number, qPrintable(l));
  }
}

// A wheel step in or out leaves the ground under the pointer where it was,
// wherever the pointer is, also across the date line and after many steps.
void MapWindowTest::theWheelZoomsExactlyAboutThePointer_data() {
  QTest::addColumn<QPointF>("pointer");
  QTest::addColumn<QList<int>>("steps");
  QTest::newRow("middle, in") << QPointF(0.5, 0.5) << QList<int>{120};
  QTest::newRow("top left, out") << QPointF(0.02, 0.03) << QList<int>{-120};
  QTest::newRow("bottom right, in and out")
      << QPointF(0.97, 0.95) << QList<int>{120, 240, -120, -360, 120};
  QTest::newRow("off the middle, twenty in then out")
      << QPointF(0.3, 0.7)
      << QList<int>{120,  120,  120,  120,  120,  120,  120,  120,  120,  120,
                    -120, -120, -120, -120, -120, -120, -120, -120, -120, -120};
  QTest::newRow("a touchpad's small steps") << QPointF(0.61, 0.44) << QList<int>{5, 9, -3, 17};
}

void MapWindowTest::theWheelZoomsExactlyAboutThePointer() {
  QFETCH(QPointF, pointer);
  QFETCH(QList<int>, steps);
  vt::TempDir dir;
  vt::writeDateLineTiles(dir);
  MapWindow w(path(dir, "cfs2.gsl"), {path(dir, "taveuni.gsl")}, path(dir, "missing.nc"));
  QVERIFY(shownAtTestSize(w));
  MapView* view = w.view();
  const QPointF at(pointer.x() * view->width(), pointer.y() * view->height());
  const QPointF ground = view->toGround(at);
  const QString tip = view->toolTipAt(at.toPoint());
  double scale = view->place().scale;
  for (int delta : steps) {
    QWheelEvent wheel(at, QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY2((delta > 0) == (view->place().scale > scale), "the scale went the other way");
    scale = view->place().scale;
    const QPointF now = view->toGround(at);
    // A millionth of a pixel at the finest scale here.
    QVERIFY2(std::abs(now.x() - ground.x()) < 1e-9 && std::abs(now.y() - ground.y()) < 1e-9,
             qPrintable(QString("%1,%2 -> %3,%4")
                            .arg(ground.x(), 0, 'f', 12)
                            .arg(ground.y(), 0, 'f', 12)
                            .arg(now.x(), 0, 'f', 12)
                            .arg(now.y(), 0, 'f', 12)));
    QCOMPARE(view->toolTipAt(at.toPoint()), tip);
  }
}

QTEST_MAIN(MapWindowTest)
#include "mapwindow_test.moc"
