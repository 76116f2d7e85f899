// Frames of the onboarding's orbit hero and of the intro tour's overlay,
// rendered into an image in the software raster of the offscreen platform.
#include "bench_app.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/intro_targets.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/paint/app_animation.h"
#include "home/intro_step.h"
#include "home/ui/intro_tour_overlay.h"
#include "home/ui/intro_tour_runner.h"
#include "home/ui/onboarding_heroes.h"

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {
// One frame of the third onboarding page's picture at its full 300 px: the
// connected connect button and the eight chips, half way through the
// entrance (some chips still overshooting) and moving on the orbit.
void BM_OrbitHeroFrame(benchmark::State& state) {
    ensureBenchApp();
    QWidget window;
    AppTheme::apply(&window, buildDefaultAppTheme());
    auto* hero = new QuickLinksOrbitHero(&window);
    window.resize(300, 300);
    hero->setGeometry(0, 0, 300, 300);
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    double orbit = 0;
    for (auto _ : state) {
        hero->entrance()->setValue(0.6);
        hero->orbit()->setValue(orbit);
        image.fill(Qt::white);
        hero->render(&image);
        orbit += 1.0 / (60 * 3.2);
        if (orbit >= 1) orbit -= 1;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrbitHeroFrame)->Unit(benchmark::kMillisecond);

// One frame of the tour's overlay over a 768 × 720 window while the hole
// moves from one control to the next: the scrim with its rounded hole at an
// interpolated rectangle (the callout waits for the move's end).
void BM_TourOverlayMovingHole(benchmark::State& state) {
    ensureBenchApp();
    QWidget window;
    AppTheme::apply(&window, buildDefaultAppTheme());
    window.resize(768, 720);
    OverlayHost* host = OverlayHost::install(&window);
    auto* first = new QWidget(&window);
    first->setGeometry(80, 60, 120, 40);
    auto* second = new QWidget(&window);
    second->setGeometry(420, 520, 240, 60);
    IntroTargets::mark(first, QStringLiteral("intro_connect"));
    IntroTargets::mark(second, QStringLiteral("intro_node_picker"));
    window.show();
    IntroTourRunner& runner = IntroTourRunner::instance();
    auto* overlay = new IntroTourOverlay(runner);
    IntroStep a;
    a.target = QStringLiteral("intro_connect");
    a.titleKey = QStringLiteral("intro.connect.title");
    a.bodyKey = QStringLiteral("intro.connect.body");
    IntroStep b = a;
    b.target = QStringLiteral("intro_node_picker");
    runner.reset({a, b}, overlay);
    host->addCovering(overlay);
    runner.advance();
    overlay->fadeAnimation()->setValue(1);
    runner.next();
    QImage image(768, 720, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        overlay->moveAnimation()->setValue(t);
        image.fill(Qt::white);
        overlay->render(&image);
        t += 1.0 / 21;
        if (t >= 1) t = 0;
        benchmark::DoNotOptimize(image.constBits());
    }
    resetIntroTourForTesting();
    delete overlay;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TourOverlayMovingHole)->Unit(benchmark::kMillisecond);
}  // namespace
