// mapwindow.h - the Map window: the tiles of the default archive, owned as
// its ledger records, with the selected add-ons stacked over them, on a
// longitude/latitude grid with coastlines, in the colours and with the
// legend of gsltool map. The mouse wheel zooms about the pointer, dragging
// pans, and a tile's tooltip gives its area name, owner stack and object
// count.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "varnel/map_scene.h"
#include "varnel/tilemap.h"

class QLabel;

// A graticule label as the last painting placed it, in the view's pixels.
struct MapLabel {
  QString text;
  QRectF box;
};

// The map itself. Longitudes go round: the view may cross 180 degrees, and
// the tiles and coastlines on its far side are drawn there.
class MapView : public QWidget {
  Q_OBJECT

 public:
  // Where the view looks: the ground at its top-left corner, pixels per
  // degree of longitude, the cos(latitude) that makes a degree of latitude
  // longer, and whether it still fits a region (and fits it again when the
  // view is resized).
  using Place = varnel::tilemap::ViewPlace;

  explicit MapView(QWidget* parent = nullptr);

  void setMap(varnel::tilemap::TileMap map, std::vector<varnel::tilemap::Polyline> coastlines);
  const varnel::tilemap::TileMap& map() const { return scene_.map(); }
  // Shows a region whole, centred.
  void showRegion(const varnel::tilemap::Region& region);
  varnel::tilemap::Region visibleRegion() const;

  // Screen and ground positions (x longitude, y latitude).
  QPointF toScreen(double lon, double lat) const;
  QPointF toGround(QPointF screen) const;
  // The tile under a point, or null.
  const varnel::tilemap::Tile* tileAt(QPoint screen) const;
  // The tooltip of the tile under a point; empty where there is none.
  QString toolTipAt(QPoint screen) const;
  // The tiles that the last painting drew.
  std::size_t tilesDrawn() const { return tilesDrawn_; }
  // The graticule labels that the last painting drew.
  const std::vector<MapLabel>& labels() const { return labels_; }

  Place place() const;
  // Looks where another view looked, as after a refresh of the map.
  void setPlace(const Place& place);

  // Zooms by a factor about a point of the view, as the wheel does.
  void zoomAbout(QPointF screen, double factor);
  void panBy(QPointF pixels);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  varnel::tilemap::MapScene scene_;
  QPoint dragFrom_;
  bool dragging_ = false;
  std::size_t tilesDrawn_ = 0;
  std::vector<MapLabel> labels_;
};

class MapWindow : public QWidget {
  Q_OBJECT

 public:
  // The default archive of the GSL folder with the owners its ledger
  // records (without a ledger its areas are the stock content), and the
  // add-on files named that are not installed stacked on it in that order.
  // The coastlines are read from coastlineFile; when it is empty, from the
  // file the program carries (varnel/coastlines.h).
  MapWindow(const QString& archive, const QStringList& addons, const QString& coastlineFile,
            QWidget* parent = nullptr);

  MapView* view() const { return view_; }
  // The legend's lines, top to bottom.
  QStringList legendLines() const;
  // Empty when the map could be made, else why not.
  const QString& problem() const { return problem_; }

 private:
  MapView* view_ = nullptr;
  QWidget* legend_ = nullptr;
  QString problem_;
};
