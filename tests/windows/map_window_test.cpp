// map_window_test.cpp - Varnel.exe's Map window opened from the list's
// context menu in this process and driven by window messages as a user
// drives it: the tiles it paints, a tile's tooltip, the wheel, a drag and
// a resize. Runs under Wine with a display (xvfb-run in scripts/windows.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "main_window.h"
#include "map_window.h"
#include "support/map_fixtures.h"
#include "support/test_support.h"
#include "window_text.h"

namespace vw = varnel::windows;
namespace vmap = varnel::tilemap;

namespace {

constexpr wchar_t kTestSettingsKey[] = L"Software\\Varnel\\MapWindowTest";

// The main window on a folder of the test, shown.
std::unique_ptr<vw::MainWindow> openOn(const vt::TempDir& dir) {
  std::wstring folder = vw::wide(dir.path());
  for (wchar_t& c : folder)
    if (c == L'/') c = L'\\';
  auto window = std::make_unique<vw::MainWindow>(folder + L"\\", kTestSettingsKey, false);
  ShowWindow(window->handle(), SW_SHOWNORMAL);
  UpdateWindow(window->handle());
  return window;
}

// "Show on map" from the list's context menu, with the rows named selected.
vw::MapWindow* showOnMap(const vw::MainWindow& window, const std::wstring& row) {
  HWND list = window.control(vw::kListBox1);
  SendMessageW(list, LB_SETSEL, FALSE, -1);
  const LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(row.c_str()));
  EXPECT_NE(at, LB_ERR) << "no row " << vw::ansi(row).value_or("?");
  SendMessageW(list, LB_SETSEL, TRUE, at);
  SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(vw::kShowOnMap, 0), 0);
  vw::MapWindow* map = window.mapWindow();
  if (map != nullptr) UpdateWindow(map->handle());
  return map;
}

// The middle of a tile in the view.
POINT centreOf(const vmap::MapScene& scene, const char* area) {
  const varnel::TileBounds b = *varnel::tileBounds(area);
  const vmap::ScreenPoint p = scene.toScreen((b.west + b.east) / 2, (b.south + b.north) / 2);
  return {static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
}

// The tooltip's text for a pointer resting at `at`: the pointer moves
// there, and the tooltip asks the view for its text as it does before it
// shows.
std::wstring hoverText(vw::MapWindow& map, POINT at) {
  SendMessageW(map.view(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = map.tooltip();
  info.hdr.code = TTN_GETDISPINFOW;
  SendMessageW(map.view(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  return info.lpszText != nullptr ? std::wstring(info.lpszText) : std::wstring();
}

// The view as it paints, in a bitmap of its own.
class Picture {
 public:
  explicit Picture(vw::MapWindow& map) {
    RECT r;
    GetClientRect(map.view(), &r);
    HDC screen = GetDC(map.view());
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, r.right, r.bottom);
    ReleaseDC(map.view(), screen);
    old_ = SelectObject(dc_, bitmap_);
    map.paint(dc_);
  }
  ~Picture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  COLORREF at(POINT p) const { return GetPixel(dc_, p.x, p.y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

COLORREF colourOf(const vmap::Rgb& c) {
  return RGB(c.r, c.g, c.b);
}

void expectSameGround(const vmap::Point& a, const vmap::Point& b) {
  EXPECT_NEAR(a.lon, b.lon, 1e-9);
  EXPECT_NEAR(a.lat, b.lat, 1e-9);
}

// The three tiles of the map fixtures (two stock, one of them hidden by
// harbour.gsl, and one of harbour.gsl's own) in the Map window opened
// from the main window's list on harbour.gsl.
class MapWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vt::writeThreeTiles(dir_);
    window_ = openOn(dir_);
    map_ = showOnMap(*window_, L"harbour.gsl");
    ASSERT_NE(map_, nullptr);
  }
  vt::TempDir dir_;
  std::unique_ptr<vw::MainWindow> window_;
  vw::MapWindow* map_ = nullptr;
};

// Opened from the list's menu on the add-on selected there: stock and
// add-on tiles in their colours, the hiding tile hatched, the legend, and
// each tile's stack and object count in its tooltip.
TEST_F(MapWindowTest, OpensOnTheSelectedAddonsWithTheirTilesAndTooltips) {
  vw::MapWindow* map = map_;
  const vw::MainWindow* window = window_.get();
  EXPECT_EQ(vw::windowText(map->handle()), L"Varnel Map");
  EXPECT_EQ(GetWindow(map->handle(), GW_OWNER), window->handle());
  EXPECT_TRUE(IsWindowVisible(map->handle()));
  EXPECT_EQ(map->problem(), L"");
  const std::vector<std::wstring>& legend = map->legendLines();
  ASSERT_GE(legend.size(), 5u);
  EXPECT_EQ(
      std::vector<std::wstring>(legend.begin(), legend.begin() + 4),
      (std::vector<std::wstring>{L"stock", L"harbour.gsl", L"hides a lower layer", L"3 tiles"}));
  EXPECT_EQ(legend.back(), L"Wheel: zoom. Drag: pan.");
  EXPECT_EQ(map->tilesDrawn(), 3u) << "the window painted its tiles";

  const vmap::MapScene& scene = map->scene();
  const Picture picture(*map);
  const COLORREF harbour = colourOf(vmap::addonColours({"harbour.gsl"})[0]);
  EXPECT_EQ(picture.at(centreOf(scene, "1da62c.gob")), colourOf(vmap::stockColour()));
  EXPECT_EQ(picture.at(centreOf(scene, "1dc62c.gob")), harbour);
  // The hiding tile: the add-on's colour with the hatching's dark lines.
  int own = 0, dark = 0;
  const POINT hiding = centreOf(scene, "1da62e.gob");
  for (int dx = -6; dx <= 6; ++dx) {
    const COLORREF c = picture.at({hiding.x + dx, hiding.y});
    own += c == harbour;
    dark += c == RGB(0, 0, 0);
  }
  EXPECT_GT(own, 0);
  EXPECT_GT(dark, 0);
  const varnel::TileBounds b = *varnel::tileBounds("1da62c.gob");
  const vmap::ScreenPoint south = scene.toScreen(b.west + 0.05, b.south - 0.1);
  EXPECT_EQ(picture.at({std::lround(south.x), std::lround(south.y)}), RGB(0xee, 0xf4, 0xfa));

  EXPECT_EQ(hoverText(*map, centreOf(scene, "1da62c.gob")), L"1da62c.gob: stock (2 objects)");
  EXPECT_EQ(hoverText(*map, centreOf(scene, "1dc62c.gob")), L"1dc62c.gob: harbour.gsl (1 object)");
  EXPECT_EQ(hoverText(*map, hiding), L"1da62e.gob: stock < harbour.gsl (3 objects)");
  EXPECT_EQ(hoverText(*map, {2, 2}), L"");

  // Shown again, the map replaces the one before.
  HWND first = map->handle();
  EXPECT_NE(showOnMap(*window, L"harbour.gsl"), nullptr);
  EXPECT_FALSE(IsWindow(first));

  // scripts/windows.sh keeps the window up a while to take its picture.
  if (const char* hold = std::getenv("VARNEL_TEST_HOLD_MS")) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(std::atoi(hold));
    MSG msg;
    while (GetTickCount() < until) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(20);
    }
  }
}

// A wheel step zooms about the pointer: the ground under it stays, the
// view narrows by the step's factor. A drag takes the ground along with
// the pointer. A resize keeps the moved view's corner and scale.
TEST_F(MapWindowTest, WheelZoomsAboutThePointerDragPansResizeKeepsThePlace) {
  vw::MapWindow* map = map_;
  const vmap::MapScene& scene = map->scene();
  for (const POINT at : {centreOf(scene, "1dc62c.gob"), POINT{17, 29}, POINT{300, 200}}) {
    const vmap::Point ground = scene.toGround({double(at.x), double(at.y)});
    const double width = scene.visibleRegion().east - scene.visibleRegion().west;
    POINT onScreen = at;
    ClientToScreen(map->view(), &onScreen);
    for (const int notches : {1, -1, 3}) {
      SendMessageW(map->view(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches),
                   MAKELPARAM(onScreen.x, onScreen.y));
      expectSameGround(scene.toGround({double(at.x), double(at.y)}), ground);
    }
    const double narrower = width / (scene.visibleRegion().east - scene.visibleRegion().west);
    EXPECT_NEAR(narrower, std::pow(1.0015, 3 * WHEEL_DELTA), 1e-9);
  }
  const POINT at = centreOf(scene, "1dc62c.gob");
  EXPECT_EQ(hoverText(*map, at), L"1dc62c.gob: harbour.gsl (1 object)");

  // Dragged 150 to the right and 40 down, in two moves.
  const vmap::Point ground = scene.toGround({double(at.x), double(at.y)});
  SendMessageW(map->view(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  SendMessageW(map->view(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 70, at.y + 10));
  SendMessageW(map->view(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 150, at.y + 40));
  SendMessageW(map->view(), WM_LBUTTONUP, 0, MAKELPARAM(at.x + 150, at.y + 40));
  const POINT to{at.x + 150, at.y + 40};
  expectSameGround(scene.toGround({double(to.x), double(to.y)}), ground);
  EXPECT_EQ(hoverText(*map, to), L"1dc62c.gob: harbour.gsl (1 object)");
  // A move without the button pans nothing.
  SendMessageW(map->view(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
  expectSameGround(scene.toGround({double(to.x), double(to.y)}), ground);

  const vmap::ViewPlace before = map->scene().place();
  RECT frame;
  GetWindowRect(map->handle(), &frame);
  SetWindowPos(map->handle(), nullptr, 0, 0, frame.right - frame.left + 120,
               frame.bottom - frame.top + 80, SWP_NOMOVE | SWP_NOZORDER);
  RECT view;
  GetClientRect(map->view(), &view);
  EXPECT_EQ(scene.width(), view.right);
  EXPECT_EQ(scene.height(), view.bottom);
  const vmap::ViewPlace after = map->scene().place();
  EXPECT_EQ(after.west, before.west);
  EXPECT_EQ(after.north, before.north);
  EXPECT_EQ(after.scale, before.scale);
  EXPECT_EQ(hoverText(*map, to), L"1dc62c.gob: harbour.gsl (1 object)");
}

}  // namespace
