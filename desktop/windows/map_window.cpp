// map_window.cpp - the Map window, painted with plain GDI into a bitmap of
// the view's size and copied to the screen in one piece, so that nothing
// flickers while the map is dragged.
#include "map_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "window_proc.h"
#include "window_text.h"

namespace varnel::windows {

namespace vmap = varnel::tilemap;

namespace {

// Lengths meant for 96 dpi pass through scaled() with the window's dpi_ before they reach GDI. The
// map view gets what the legend strip leaves: at 96 dpi a client area 900 wide gives a view of
// 680.
constexpr int kLegendWidth = 220;  // at 96 dpi
constexpr int kSwatch = 14;
constexpr COLORREF kWater = RGB(0xee, 0xf4, 0xfa);
constexpr COLORREF kGrid = RGB(0xc8, 0xc8, 0xc8);
constexpr COLORREF kShore = RGB(0x3b, 0x5b, 0x7b);
constexpr COLORREF kBorder = RGB(0x30, 0x30, 0x30);

COLORREF colourOf(const vmap::Rgb& c) {
  return RGB(c.r, c.g, c.b);
}

// The clamp comes before the rounding, so a point far off the screen at high zoom still fits an
// int. Two boxes that share an edge value round to the same pixel, which the run test in paint()
// relies on.
int pixel(double v) {
  return static_cast<int>(std::lround(std::clamp(v, -1e7, 1e7)));
}

// The flag is set only when both classes registered, so after a failure the next window tries
// again.
void registerClasses() {
  static bool registered = false;
  if (registered) return;
  // The view paints all of itself: no background to erase.
  const bool window =
      registerWindowClass(kMapWindowClass, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // The call stands left of && so that the view's class is registered even when the window's class
  // failed.
  registered = registerWindowClass(kMapViewClass, nullptr) && window;
}

// A bitmap of the view's size to paint into, copied to the screen whole.
class Buffer {
 public:
  // The bitmap is made from the screen's DC, since a fresh memory DC holds a monochrome bitmap and
  // one compatible with it would lose the colours.
  Buffer(HDC screen, int width, int height)
      : dc_(CreateCompatibleDC(screen)), bitmap_(CreateCompatibleBitmap(screen, width, height)) {
    old_ = SelectObject(dc_, bitmap_);
  }
  // The first bitmap goes back in before the deletes, because GDI does not delete a bitmap still
  // selected into a DC.
  ~Buffer() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

}  // namespace

MapWindow::MapWindow(const std::string& archive, const std::vector<std::string>& addons,
                     const std::string& coastlineFile, HWND owner)
    : MapWindow(vmap::loadMapContent(archive, addons, coastlineFile), owner) {}

// The window is created without WS_VISIBLE, so the caller has to show it. The problem text and the
// legend are taken from `content` first, because its map is moved into the scene at the end.
MapWindow::MapWindow(vmap::MapContent content, HWND owner) {
  registerClasses();
  dpi_ = screenDpi();
  problem_ = wide(content.problem);
  for (const vmap::LegendLine& line : vmap::legendOf(content)) {
    // The numbers are those paintLegend() reads: 0 draws no swatch, 1 a solid one, 2 a hatched
    // one.
    const int swatch = line.swatch == vmap::LegendLine::Swatch::Colour     ? 1
                       : line.swatch == vmap::LegendLine::Swatch::Hatching ? 2
                                                                           : 0;
    legendRows_.push_back({colourOf(line.colour), swatch, wide(line.text)});
    legend_.push_back(wide(line.text));
  }

  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // 900 by 600 is the client area wanted. AdjustWindowRectEx moves left and top below zero, so the
  // outer size is the difference of the edges.
  RECT frame{0, 0, scaled(900, dpi_), scaled(600, dpi_)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  window_ = CreateWindowExW(0, kMapWindowClass, L"Varnel Map", style, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  // Without a window the object stays empty: no view, no font and no map in the scene.
  if (window_ == nullptr) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The object's procedure is put in only after creation, so messages sent during CreateWindowExW
  // do not reach handleWindow(). The object pointer is stored before it.
  SetWindowLongPtrW(
      window_, GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(&objectWindowProc<MapWindow, &MapWindow::handleWindow>));
  view_ = CreateWindowExW(0, kMapViewClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(
      view_, GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(&objectWindowProc<MapWindow, &MapWindow::handleView>));
  font_ = dialogFont(dpi_);

  // The stack of the tile under the pointer.
  tooltip_ = addTooltip(window_, view_, scaled(600, dpi_));

  // Sizing the view from 0 by 0 sends it WM_SIZE, which gives the scene its size before the map is
  // set.
  layout();
  scene_.setMap(std::move(content.map), std::move(content.coastlines));
}

// A window the user has closed left window_ null in WM_NCDESTROY, so it is not destroyed twice.
// The font goes last because painting uses it.
MapWindow::~MapWindow() {
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

// The view is kept at least one pixel wide when the window is narrower than the legend. The whole
// window is invalidated because the legend hangs on the right edge and moves with it.
void MapWindow::layout() {
  RECT client;
  GetClientRect(window_, &client);
  const int legend = scaled(kLegendWidth, dpi_);
  const int width = std::max<int>(1, client.right - legend);
  SetWindowPos(view_, nullptr, 0, 0, width, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

// Only marks the view as stale; several changes before the next WM_PAINT cost one painting.
void MapWindow::changed() {
  InvalidateRect(view_, nullptr, FALSE);
}

std::wstring MapWindow::toolTipAt(POINT at) const {
  return wide(scene_.tileTextAt(at.x, at.y));
}

// Paints back to front: water, graticule, coastlines, tiles, then labels, so tiles cover the lines
// and labels stay readable. The size comes from the scene, which WM_SIZE on the view keeps up to
// date.
void MapWindow::paint(HDC dc) {
  const int width = pixel(scene_.width()), height = pixel(scene_.height());
  RECT all{0, 0, width, height};
  HBRUSH water = CreateSolidBrush(kWater);
  FillRect(dc, &all, water);
  DeleteObject(water);

  const vmap::Graticule g = vmap::graticuleFor(scene_.visibleRegion());
  HPEN grid = CreatePen(PS_SOLID, 1, kGrid);
  HGDIOBJ oldPen = SelectObject(dc, grid);
  for (double lat : g.latitudes) {
    // Only y is used, so the longitude passed is arbitrary; the meridians below do the same with
    // latitude.
    const int y = pixel(scene_.toScreen(0, lat).y);
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, width, y);
  }
  for (double lon : g.longitudes) {
    const int x = pixel(scene_.toScreen(lon, 0).x);
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, height);
  }

  HPEN shore = CreatePen(PS_SOLID, 1, kShore);
  SelectObject(dc, shore);
  std::vector<POINT> points;
  scene_.forEachCoastline([&](const vmap::Polyline& line, double shift) {
    points.clear();
    for (const vmap::Point& p : line) {
      const vmap::ScreenPoint s = scene_.toScreen(p.lon + shift, p.lat);
      const POINT q{pixel(s.x), pixel(s.y)};
      // Neighbouring points that land on one pixel are merged: (10,4), (10,4), (11,4) becomes two
      // points. A coastline that shrinks to a single pixel is then skipped below.
      if (points.empty() || points.back().x != q.x || points.back().y != q.y) points.push_back(q);
    }
    if (points.size() >= 2) Polyline(dc, points.data(), static_cast<int>(points.size()));
  });

  // One brush per owner; a tile's box filled with its top owner's colour,
  // bordered when big enough, hatched when it hides a lower layer.
  std::vector<std::pair<std::string, HBRUSH>> fills;
  for (const vmap::Owner& o : scene_.map().owners)
    fills.emplace_back(o.name, CreateSolidBrush(colourOf(o.colour)));
  HBRUSH border = CreateSolidBrush(kBorder);
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0));
  // With no pen, Rectangle lays down only the hatch, and the transparent mode lets the owner's
  // colour show between its strokes.
  SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, hatch);
  SetBkMode(dc, TRANSPARENT);
  const bool outlined = scene_.tilesOutlined();
  // The brush is looked up again only when the owner changes from one tile to the next. An owner
  // missing from the map's list is filled black.
  const std::string* lastOwner = nullptr;
  HBRUSH fill = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // Tiles come west to east along each band of latitude: a run of them
  // that touch in one colour is filled at once (a frame of the whole map
  // is thousands of tiles, and every GDI call costs).
  RECT run{};
  HBRUSH runFill = nullptr;
  // Draws the waiting run, if there is one, and empties it.
  auto flush = [&] {
    if (runFill != nullptr) FillRect(dc, &run, runFill);
    runFill = nullptr;
  };
  tilesDrawn_ = scene_.forEachTileBox([&](const vmap::Tile& t, const vmap::ScreenBox& b) {
    RECT r{pixel(b.left), pixel(b.top), pixel(b.right()), pixel(b.bottom())};
    // Right and bottom edges are exclusive, so a box ending at 0 lies wholly outside the view.
    if (r.right <= 0 || r.bottom <= 0 || r.left >= width || r.top >= height) return;
    if (lastOwner == nullptr || *lastOwner != t.top().owner) {
      lastOwner = &t.top().owner;
      fill = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
      for (const auto& [name, brush] : fills)
        if (name == *lastOwner) fill = brush;
    }
    // A run from 10 to 14 takes a tile from 14 to 18 and becomes 10 to 18; a tile starting at 15
    // would leave a gap and begins a new run. Brush handles are compared, so two listed owners of
    // equal colour do not merge.
    if (!outlined && !t.hides() && fill == runFill && r.top == run.top && r.bottom == run.bottom &&
        r.left <= run.right && r.right >= run.right) {
      run.right = r.right;
      return;
    }
    // The waiting run is drawn first, so boxes that overlap keep the order of the tiles.
    flush();
    if (outlined || t.hides()) {
      FillRect(dc, &r, fill);
      // Rectangle without a pen stops one pixel short at the right and bottom, hence the + 1.
      if (t.hides()) Rectangle(dc, r.left, r.top, r.right + 1, r.bottom + 1);
      if (outlined) FrameRect(dc, &r, border);
      return;
    }
    run = r;
    runFill = fill;
  });
  // The last run has no tile after it to push it out, and it must be drawn before its brush is
  // deleted.
  flush();
  SelectObject(dc, oldBrush);
  for (const auto& named : fills) DeleteObject(named.second);
  DeleteObject(border);
  DeleteObject(hatch);

  // The graticule's labels along the left and bottom edges, on a light
  // ground so that they read over the tiles.
  HGDIOBJ oldFont = SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Text is measured in the font selected just above, so that selection has to come before the
  // labels are placed.
  labels_ = scene_.placeLabels(g, metrics.tmHeight, [dc](const std::string& text) {
    const std::wstring w = wide(text, CP_UTF8);
    SIZE size{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
    return static_cast<double>(size.cx);
  });
  SetTextColor(dc, RGB(0, 0, 0));
  for (const vmap::ScreenLabel& l : labels_) {
    RECT box{pixel(l.box.left) - 2, pixel(l.box.top), pixel(l.box.right()) + 2,
             pixel(l.box.bottom())};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const std::wstring w = wide(l.text, CP_UTF8);
    TextOutW(dc, pixel(l.box.left), pixel(l.box.top), w.c_str(), static_cast<int>(w.size()));
  }
  SelectObject(dc, oldFont);
  // Puts the DC's own pen back, which leaves both created pens free to delete.
  SelectObject(dc, oldPen);
  DeleteObject(grid);
  DeleteObject(shore);
}

void MapWindow::paintView() {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(view_, &ps);
  RECT client;
  GetClientRect(view_, &client);
  {
    // The inner block destroys the buffer before EndPaint gives up the screen DC. A view of no
    // width or height still gets a bitmap of one pixel.
    Buffer buffer(screen, std::max<int>(1, client.right), std::max<int>(1, client.bottom));
    paint(buffer.dc());
    BitBlt(screen, 0, 0, client.right, client.bottom, buffer.dc(), 0, 0, SRCCOPY);
  }
  EndPaint(view_, &ps);
}

void MapWindow::paintLegend(HDC dc) {
  RECT client;
  GetClientRect(window_, &client);
  auto s = [this](int pixels) { return scaled(pixels, dpi_); };
  HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  HPEN frame = CreatePen(PS_SOLID, 1, kBorder);
  HGDIOBJ oldPen = SelectObject(dc, frame);
  // At 96 dpi and a client width of 900 this is 689, nine pixels right of the view's edge.
  const int left = client.right - s(kLegendWidth) + s(9);
  int top = s(9);
  for (const Legend& row : legendRows_) {
    int textLeft = left;
    if (row.swatch != 0) {
      HBRUSH brush = row.swatch == 1 ? CreateSolidBrush(row.colour)
                                     : CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0));
      // White goes under the swatch first, since a hatch brush leaves its gaps unpainted in
      // transparent mode.
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      Rectangle(dc, left, top, left + s(kSwatch), top + s(kSwatch));
      SelectObject(dc, brush);
      Rectangle(dc, left, top, left + s(kSwatch), top + s(kSwatch));
      SelectObject(dc, oldBrush);
      DeleteObject(brush);
      textLeft += s(kSwatch) + s(6);
    }
    RECT text{textLeft, top, client.right - s(9), client.bottom};
    const int height = DrawTextW(dc, row.text.c_str(), -1, &text,
                                 DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    // DrawTextW returns the height of the wrapped text. At 96 dpi a text 30 high moves the next
    // row down by 36, while one 12 high moves it by 20, as the swatch is taller.
    top += std::max(height, s(kSwatch)) + s(6);
  }
  SelectObject(dc, oldPen);
  DeleteObject(frame);
  SelectObject(dc, oldFont);
}

LRESULT MapWindow::handleWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  // Copied because WM_NCDESTROY clears window_ while DefWindowProcW still needs the handle.
  HWND window = window_;
  switch (message) {
    case WM_SIZE:
      layout();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window_, &ps);
      paintLegend(dc);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_GETMINMAXINFO:
      // Leaves the map at least 320 by 240 beside the legend, at 96 dpi.
      limitClientSize(window_, lParam, scaled(320 + kLegendWidth, dpi_), scaled(240, dpi_));
      return 0;
    case WM_DPICHANGED:
      // Moved to a monitor of another dpi: the suggested frame, the font
      // and the legend's width again.
      dpi_ = HIWORD(wParam);
      if (font_ != nullptr) DeleteObject(font_);
      font_ = dialogFont(dpi_);
      takeSuggestedFrame(window_, lParam);
      layout();
      return 0;
    case WM_NCDESTROY:
      // The last message a window gets: the object is detached here, and the null handle tells the
      // destructor that nothing is left to destroy.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      view_ = nullptr;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MapWindow::handleView(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND view = view_;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the painting covers everything
    case WM_PAINT:
      paintView();
      return 0;
    case WM_SIZE:
      scene_.resize(LOWORD(lParam), HIWORD(lParam));
      changed();
      return 0;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other mouse messages here, so they are
      // converted before zooming about the pointer.
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(view_, &at);
      scene_.zoomAbout({static_cast<double>(at.x), static_cast<double>(at.y)},
                       vmap::MapScene::wheelFactor(GET_WHEEL_DELTA_WPARAM(wParam)));
      changed();
      return 0;
    }
    case WM_LBUTTONDOWN:
      dragging_ = true;
      dragFrom_ = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // The capture keeps the moves coming when the pointer leaves the view during a drag; the
      // focus brings wheel messages here.
      SetCapture(view_);
      SetFocus(view_);
      return 0;
    case WM_MOUSEMOVE: {
      const POINT now{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (dragging_) {
        scene_.panBy(now.x - dragFrom_.x, now.y - dragFrom_.y);
        // Each move pans by the step since the last one: a pointer going from 100 to 103 to 108
        // pans by 3, then by 5.
        dragFrom_ = now;
        changed();
      }
      const vmap::Tile* tile = scene_.tileAt(now.x, now.y);
      if (tile != hoverTile_) {
        // Stored before the tooltip is told to update, since the WM_NOTIFY answer below reads it.
        // Null means no tile under the pointer.
        hoverTile_ = tile;
        SendMessageW(tooltip_, TTM_POP, 0, 0);
        SendMessageW(tooltip_, TTM_UPDATE, 0, 0);
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (dragging_) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back here; that second call
        // then finds nothing to end. When another window takes the capture, the drag ends without
        // releasing it.
        dragging_ = false;
        if (message == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    case WM_SETCURSOR:
      // Borders and caption keep their default cursors. TRUE stops the default handling from
      // replacing the one set here.
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursor(
            LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(dragging_ ? IDC_SIZEALL : IDC_ARROW)));
        return TRUE;
      }
      break;
    case WM_NOTIFY:
      if (giveTooltipText(tooltip_, lParam, [this] {
            return hoverTile_ != nullptr ? wide(vmap::tileText(*hoverTile_)) : std::wstring();
          }))
        return 0;
      break;
  }
  return DefWindowProcW(view, message, wParam, lParam);
}

}  // namespace varnel::windows
