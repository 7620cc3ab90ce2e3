// Time from start to a drawn window over a data folder of 0, 50 and 500 held disks: the
// Library's start-up (every held disk read and verified), the window with its main view, and
// the caddy's models loaded and its first frame drawn with every disk in the case. Each run
// starts afresh from the files. It needs a display with OpenGL; on a machine without one run
// it under tests/support/with-xvfb.

#include "app/Caddy/CaddyView.h"
#include "app/Library/Library.h"
#include "app/Window/ContentView.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/MainWindow.h"
#include "bench/QtMain.h"
#include "platform/owner/FakeOwnerCheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace vantrelle {
namespace {

Library::Setup setupIn(const QString& home) {
    Library::Setup setup;
    setup.home = home;
    setup.folder = Library::Setup::dataFolder(home);
    return setup;
}

// A data folder with `count` disks the user made, and the first-run notice already seen.
void fill(const QString& home, std::int64_t count) {
    Library library(setupIn(home));
    library.noteKeyNoticed();
    for (std::int64_t i = 0; i < count; ++i) library.mint();
}

void startToDrawnWindow(benchmark::State& state) {
    const auto count = state.range(0);
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("id"));
    fill(home, count);
    FakeOwnerCheck owner;
    double libraryTime = 0, shownTime = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Library library(setupIn(home));
        libraryTime += double(clock.nsecsElapsed()) / 1e6;
        if (qint64(library.disks().size()) != count) state.SkipWithError("a disk did not load");
        LibraryBridge bridge(library);
        MainWindow window(bridge);
        auto* content = new ContentView(library, owner);
        window.setCentralWidget(content);
        auto* caddy = qobject_cast<CaddyView*>(content->caddy());
        bool drawn = false;
        QObject::connect(caddy, &QOpenGLWidget::frameSwapped, caddy,
                         [&] { drawn = drawn || caddy->state().ready(); });
        window.resize(1100, 720);
        window.show();
        shownTime += double(clock.nsecsElapsed()) / 1e6;
        while (!drawn && !caddy->state().failed() && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!drawn) state.SkipWithError("the caddy was not drawn");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        window.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Where the time went, in milliseconds since the start: the Library started, and the
    // window built and shown; the rest is the caddy's models and its first frame.
    state.counters["library_ms"] =
        benchmark::Counter(libraryTime, benchmark::Counter::kAvgIterations);
    state.counters["shown_ms"] = benchmark::Counter(shownTime, benchmark::Counter::kAvgIterations);
}
BENCHMARK(startToDrawnWindow)
    ->Arg(0)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
} // namespace vantrelle

int main(int argc, char** argv) {
    // The desktop's own settings play no part in the figures.
    qputenv("GSETTINGS_BACKEND", "memory");
    return vantrelle::bench::runInQtApplication(argc, argv);
}
