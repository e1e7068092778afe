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

QPoint centreOf(const MapView& view, const char* area) {
  const varnel::TileBounds b = *varnel::tileBounds(area);
  return view.toScreen((b.west + b.east) / 2, (b.south + b.north) / 2).toPoint();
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

// After a Remove the open Map window shows the archive as it is now.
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

QTEST_MAIN(MapWindowTest)
#include "mapwindow_test.moc"
