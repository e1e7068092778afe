// windows_map_window_bench - one repaint of Varnel.exe's Map window while
// panning: 20,000 tiles (a default archive's worth), with the world's
// coastlines from the coastline file named on the command line (or the
// one beside the program), painted as the window paints them, into a
// bitmap of the view's size. The same cases as varnel_map_window_bench
// (the Qt window), so that the lines can be read side by side. A frame
// must stay well under 16 ms for panning to follow the mouse.
//
//   varnel_windows_map_window_bench [COASTLINE-FILE]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "map_window.h"
#include "synthetic_map.h"
#include "varnel/coastlines.h"
#include "varnel/map_scene.h"

namespace vmap = varnel::tilemap;

namespace {

constexpr int kWidth = 900, kHeight = 600;
constexpr int kFrames = 60;

double now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The CPU time of this thread so far: on a busy machine a frame's time on
// the clock says more about the other programs than about this one.
double cpuSeconds() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  auto seconds = [](const FILETIME& f) {
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                               f.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

// The view fitted to the tiles, then zoomed in about its middle by `zoom`
// and panned a little before each frame, as a drag does. False when the
// coastlines asked for cannot be read.
bool repaintWhilePanning(const char* name, double zoom, bool coast, const std::string& file) {
  vmap::MapContent content;
  content.map = vmap::makeTileMap(SyntheticMap());
  if (coast) {
    vmap::CoastlineResult c = vmap::loadCoastlines(vmap::Region{}, file);
    if (!c.ok) {
      std::printf("%-44s no coastline data: %s\n", name, c.why.c_str());
      return false;
    }
    content.coastlines = std::move(c.lines);
  }
  varnel::windows::MapWindow map(std::move(content), nullptr);
  map.scene().resize(kWidth, kHeight);
  map.scene().zoomAbout({kWidth / 2.0, kHeight / 2.0}, zoom);

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::vector<double> frames;
  const double cpu0 = cpuSeconds();
  double step = 7;
  map.paint(dc);  // the first frame makes the brushes and the font ready
  for (int i = 0; i < kFrames; ++i) {
    map.scene().panBy(step, step / 2);
    step = -step;
    const double t0 = now();
    map.paint(dc);
    GdiFlush();
    frames.push_back((now() - t0) * 1000);
  }
  const double cpu = (cpuSeconds() - cpu0) * 1000 / kFrames;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);

  std::sort(frames.begin(), frames.end());
  std::printf(
      "%-46s %6.2f ms median %6.2f ms slowest %6.2f ms CPU  tiles_drawn=%zu coastlines=%d\n", name,
      frames[frames.size() / 2], frames.back(), cpu, map.tilesDrawn(), coast ? 1 : 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDPIAware();
  const std::string file = argc > 1 ? argv[1] : "";
  std::printf("One repaint of the Windows Map window while panning (%d frames, %dx%d):\n", kFrames,
              kWidth, kHeight);
  bool ok = repaintWhilePanning("windowsRepaintWhilePanning/all_tiles", 1.0, false, file);
  ok =
      repaintWhilePanning("windowsRepaintWhilePanning/all_tiles_coastlines", 1.0, true, file) && ok;
  ok =
      repaintWhilePanning("windowsRepaintWhilePanning/zoomed_x8_coastlines", 8.0, true, file) && ok;
  return ok ? 0 : 1;
}
