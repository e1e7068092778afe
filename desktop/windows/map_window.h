// map_window.h - the Map window of Varnel.exe: the tiles of the default
// archive, owned as its ledger records, with the selected add-ons stacked
// over them, on a longitude/latitude grid with coastlines, with a legend
// beside it. The mouse wheel zooms about the pointer, dragging pans, and a
// tile's tooltip gives its area name, owner stack and object count. What
// it shows and where comes from the map scene of the map library; this
// window paints it with GDI, double-buffered.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "varnel/map_scene.h"

namespace varnel::windows {

inline constexpr wchar_t kMapWindowClass[] = L"VarnelMapWindow";
inline constexpr wchar_t kMapViewClass[] = L"VarnelMapView";

class MapWindow {
 public:
  // The default archive `archive` with the owners its ledger records, and
  // the add-on files named that are not installed stacked on it in that
  // order (8-bit paths, as the library takes them). The coastlines are
  // read from `coastlineFile`; when it is empty, from the file the program
  // carries, as gsltool.exe finds it. The window opens hidden, owned by
  // `owner`.
  MapWindow(const std::string& archive, const std::vector<std::string>& addons,
            const std::string& coastlineFile, HWND owner);
  // The same over a map already made.
  MapWindow(tilemap::MapContent content, HWND owner);
  ~MapWindow();
  MapWindow(const MapWindow&) = delete;
  MapWindow& operator=(const MapWindow&) = delete;

  // Null once the user closed it.
  HWND handle() const { return window_; }
  HWND view() const { return view_; }
  HWND tooltip() const { return tooltip_; }
  const tilemap::MapScene& scene() const { return scene_; }
  tilemap::MapScene& scene() { return scene_; }

  // The legend's lines, top to bottom.
  const std::vector<std::wstring>& legendLines() const { return legend_; }
  // Empty when the map could be made, else why not.
  const std::wstring& problem() const { return problem_; }
  // The tooltip of the tile under a point of the view; empty where there
  // is none.
  std::wstring toolTipAt(POINT at) const;

  // Paints the view, as its window shows it, into `dc`.
  void paint(HDC dc);
  // What the last painting drew.
  std::size_t tilesDrawn() const { return tilesDrawn_; }
  const std::vector<tilemap::ScreenLabel>& labels() const { return labels_; }

 private:
  struct Legend {
    COLORREF colour = 0;
    int swatch = 0;  // 0 none, 1 a colour, 2 the hatching
    std::wstring text;
  };

  LRESULT handleWindow(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleView(UINT message, WPARAM wParam, LPARAM lParam);
  void layout();
  void paintLegend(HDC dc);
  void paintView();
  void changed();

  HWND window_ = nullptr;
  HWND view_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  tilemap::MapScene scene_;
  std::vector<Legend> legendRows_;
  std::vector<std::wstring> legend_;
  std::wstring problem_;
  std::vector<tilemap::ScreenLabel> labels_;
  std::size_t tilesDrawn_ = 0;
  bool dragging_ = false;
  POINT dragFrom_{};
  const tilemap::Tile* hoverTile_ = nullptr;
};

}  // namespace varnel::windows
