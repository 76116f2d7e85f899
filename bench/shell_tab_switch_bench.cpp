// A tab switch of the main shell, from the tap on the tab rail to the end
// of the new page's 260 ms fade, in the software raster of the offscreen
// platform at the window's default size (768 × 720): the shell's widgets as
// its page builds them (the rail, the four pages with the home page in
// front, the loading bar, inside the app's content frame), every frame
// rendered into an image right after the animations stepped.
#include "bench_app.h"
#include "core/app_translations.h"
#include "core/frame_scheduler.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/shell_scaffold.h"
#include "core/ui/frame/shell_tab_rail.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/paint/entrance_once.h"
#include "core/ui/paint/shell_highlight_frame.h"
#include "home/ui/fade_in_page.h"
#include "home/ui/main_shell_page.h"
#include "home/ui/tab_page_stack.h"
#include "home/ui/tab_placeholder_page.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

class TabShellUnderTest {
public:
    TabShellUnderTest() : window(std::make_unique<QWidget>()) {
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        QList<QWidget*> tabs;
        for (const char* key : {"tab.home", "tab.nodes", "tab.plans", "tab.profile"})
            tabs << new TabPlaceholderPage(QString::fromLatin1(key));
        auto* page = new QWidget;
        pages = new TabPageStack(tabs, 0);
        scaffold = new ShellScaffold(
            MainShellPage::tabItems(true), 0,
            [this](int tab) {
                scaffold->setCurrentIndex(tab);
                pages->setIndex(tab);
            },
            pages, page);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scaffold);
        auto* bar = new ShellHighlightFrame(page);
        bar->setGeometry(0, 0, 768, ShellHighlightFrame::kHeight);
        bar->raise();
        auto* frame = new AppContentFrame(page, 1.0, window.get());
        frame->setGeometry(window->rect());
        window->show();
        image = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }

    void tap(int tab) {
        TabItemView* entry = scaffold->tabRail()->entries().at(tab);
        const QPointF at = QRectF(entry->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, entry->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, entry->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(entry, &press);
        QApplication::sendEvent(entry, &release);
    }

    // Runs the event loop until the current page has faded in, rendering the
    // window on every frame; answers the frames' render times (ms).
    QList<double> playFade() {
        QList<double> frames;
        const FrameScheduler::TickerId ticker = FrameScheduler::instance().addTicker([this, &frames] {
            QElapsedTimer render;
            render.start();
            window->render(&image);
            frames << render.nsecsElapsed() / 1e6;
        });
        while (pages->currentPage()->entrance()->isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        FrameScheduler::instance().removeTicker(ticker);
        return frames;
    }

    std::unique_ptr<QWidget> window;
    TabPageStack* pages = nullptr;
    ShellScaffold* scaffold = nullptr;
    QImage image;
};

void BM_ShellTabSwitch(benchmark::State& state) {
    ensureBenchApp();
    AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
    TabShellUnderTest shell;
    shell.playFade();
    int tab = 0;
    double frames = 0;
    double renderTotal = 0;
    double renderWorst = 0;
    for (auto _ : state) {
        tab = tab == 0 ? 1 : 0;
        shell.tap(tab);
        const QList<double> times = shell.playFade();
        frames += static_cast<double>(times.size());
        for (const double time : times) {
            renderTotal += time;
            renderWorst = std::max(renderWorst, time);
        }
    }
    state.counters["frames"] = benchmark::Counter(frames / static_cast<double>(state.iterations()));
    state.counters["frame_ms_mean"] = benchmark::Counter(frames > 0 ? renderTotal / frames : 0);
    state.counters["frame_ms_max"] = benchmark::Counter(renderWorst);
}
BENCHMARK(BM_ShellTabSwitch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
