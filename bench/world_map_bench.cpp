#include "bench_app.h"
#include "core/ui/paint/world_map_outline_painter.h"
#include "core/ui/paint/world_map_routes_painter.h"
#include "nodes/ui/world_map_paths.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace {
constexpr int kWidth = 784;
constexpr int kHeight = 459;
constexpr double kFrame = 1.0 / 60;
const QColor kBackground(0xFA, 0xF7, 0xF4);
const QColor kLand(0x86, 0x86, 0x92, 40);

WorldMapPath worldMap() {
    static const WorldMapPath path = [] {
        QFile file(QString::fromLatin1(kWorldMapAsset));
        if (!file.open(QIODevice::ReadOnly)) return WorldMapPath();
        return buildWorldMapPath(QString::fromUtf8(file.readAll()));
    }();
    return path;
}

QImage outlineLayer(const WorldMapPath& path) {
    QImage layer(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    WorldMapOutlinePainter(path, kLand).paint(painter, layer.size());
    return layer;
}

// One frame of the onboarding world map as it repaints on every tick, at
// 784 × 459 in the software raster: the background, the land outline (a
// layer painted once, since the animation does not change it), the 16 routes
// with their moving dashes and the 21 pulsing hubs.
void BM_WorldMapFrame(benchmark::State& state) {
    ensureBenchApp();
    const WorldMapPath path = worldMap();
    if (!path) {
        state.SkipWithError("world map asset missing");
        return;
    }
    const QImage outline = outlineLayer(path);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(kBackground);
        QPainter painter(&image);
        painter.drawImage(0, 0, outline);
        WorldMapRoutesPainter(t).paint(painter, image.size());
        painter.end();
        t += kFrame;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldMapFrame)->Unit(benchmark::kMillisecond);

// The routes and hubs alone, on a transparent layer.
void BM_WorldMapRoutesAndHubs(benchmark::State& state) {
    ensureBenchApp();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        WorldMapRoutesPainter(t).paint(painter, image.size());
        painter.end();
        t += kFrame;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldMapRoutesAndHubs)->Unit(benchmark::kMillisecond);

// What a frame would cost if the outline were filled anew each time (about
// 4300 vertices, anti-aliased): the reason it is a layer of its own.
void BM_WorldMapFrameOutlineRepainted(benchmark::State& state) {
    ensureBenchApp();
    const WorldMapPath path = worldMap();
    if (!path) {
        state.SkipWithError("world map asset missing");
        return;
    }
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(kBackground);
        QPainter painter(&image);
        WorldMapOutlinePainter(path, kLand).paint(painter, image.size());
        WorldMapRoutesPainter(t).paint(painter, image.size());
        painter.end();
        t += kFrame;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldMapFrameOutlineRepainted)->Unit(benchmark::kMillisecond);
}  // namespace
