// map_window_bench - one repaint of the Map window's view while panning:
// 20,000 tiles (a default archive's worth) with the world's coastlines
// when the data is installed, drawn offscreen. A frame must stay well
// under 16 ms for panning to follow the mouse.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "mapwindow.h"
#include "synthetic_map.h"
#include "varnel/coastlines.h"

namespace {

namespace vmap = varnel::tilemap;

// The view fitted to the tiles, then zoomed in about its middle by `zoom`
// and panned a little before each frame, as a drag does.
void repaintWhilePanning(benchmark::State& state, double zoom, bool coast) {
  MapView view;
  view.resize(900, 600);
  std::vector<vmap::Polyline> lines;
  if (coast) {
    vmap::CoastlineResult c = vmap::loadCoastlines(vmap::Region{});
    if (!c.ok) {
      state.SkipWithError(("no coastline data: " + c.why).c_str());
      return;
    }
    lines = std::move(c.lines);
  }
  view.setMap(vmap::makeTileMap(SyntheticMap()), std::move(lines));
  view.zoomAbout(QPointF(450, 300), zoom);
  QImage frame(view.size(), QImage::Format_RGB32);
  double step = 7;
  for (auto _ : state) {
    view.panBy(QPointF(step, step / 2));
    step = -step;
    QPainter painter(&frame);
    view.render(&painter);
  }
  state.counters["tiles_drawn"] = static_cast<double>(view.tilesDrawn());
  state.counters["coastlines"] = static_cast<double>(coast);
}

}  // namespace

BENCHMARK_CAPTURE(repaintWhilePanning, all_tiles, 1.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintWhilePanning, all_tiles_coastlines, 1.0, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintWhilePanning, zoomed_x8_coastlines, 8.0, true)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Drawn on the offscreen platform: no display is needed.
  int qtArgc = 3;
  char name[] = "varnel_map_window_bench", option[] = "-platform", platform[] = "offscreen";
  char* qtArgv[] = {name, option, platform, nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
