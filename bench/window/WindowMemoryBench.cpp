// What the whole window keeps resident over a long session of work: the caddy flipped through
// without a pause over 300 held disks, each with a README and an attachment, each flip as soon
// as the last one is on screen (as when a key is held), the disk flipped to after every eighth
// taken out into the disk panel (its README opened) and put back, and after every fortieth the
// lid closed and opened again. Nothing rests long enough during the work for the freed memory
// to go back; at the half and at the end the session comes to rest, the give-back's clock is
// moved on past its rest, and the memory goes back as it would after a real pause.
//
// Counters (MiB): the resident size at rest after half the actions and after all of them,
// before the give-back (`rss_half_mib`, `rss_end_mib`), and the climb between them
// (`rss_climb_mib`); the same once the freed memory has gone back (`rest_half_mib`,
// `rest_end_mib`, `rest_climb_mib`); and the memory the allocator has handed out and not had
// back then (`in_use_half_mib`, `in_use_end_mib`). A window whose memory stays flat climbs by
// about nothing in all three. Run one case a process (--benchmark_filter=actions:600/), under
// tests/support/with-xvfb on a machine without a display: what one case leaves to the
// allocator changes the next.

#include "app/Caddy/CaddyScene.h"
#include "app/Caddy/CaddyView.h"
#include "app/Library/DiskEdits.h"
#include "app/Library/Library.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Window/ContentView.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/MainWindow.h"
#include "bench/QtMain.h"
#include "bench/ResidentMemory.h"
#include "core/Rtf.h"
#include "platform/owner/FakeOwnerCheck.h"
#include "platform/system/FreedMemory.h"
#include "tests/support/FreedMemoryTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vantrelle {
namespace {

constexpr int takeOutEvery = 8, lidEvery = 40;

Library::Setup setupIn(const QString& home) {
    Library::Setup setup;
    setup.home = home;
    setup.folder = Library::Setup::dataFolder(home);
    return setup;
}

// A data folder of `count` disks the user made, each with a README of a few paragraphs and a
// small attachment, all different, and the first-run notice already seen.
void fill(const QString& home, const QString& scratch, int count) {
    Library library(setupIn(home));
    library.noteKeyNoticed();
    for (int i = 0; i < count; ++i) {
        library.mint();
        const QString name = library.disks().front().id();
        std::string text;
        for (int p = 0; p < 6; ++p)
            text += "Notes on disk " + std::to_string(i) + ", part " + std::to_string(p) +
                    ": what it holds, who it came from and where it goes next.\n";
        library.change(name, DiskEdits::saveReadme(Rtf::fromPlainText(text)));
        const QString path = scratch + QStringLiteral("/notes-%1.txt").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) continue;
        file.write(QByteArray(4096 + 37 * i, char('a' + i % 26)));
        file.close();
        library.change(name, DiskEdits::addFiles(QStringList{path}));
    }
}

// Runs the event loop until `done`, deleting what was let go meanwhile as the application's
// own loop does; false after a minute without it.
template <typename Done> bool until(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

struct Window {
    Library library;
    LibraryBridge bridge{library};
    FakeOwnerCheck owner;
    MainWindow window{bridge};
    ContentView* content = nullptr;
    CaddyView* caddy = nullptr;
    int count;
    int frames = 0;

    Window(const QString& home, int disks)
        : library(setupIn(home)), content(new ContentView(library, owner)),
          caddy(qobject_cast<CaddyView*>(content->caddy())), count(disks) {
        window.setCentralWidget(content);
        QObject::connect(caddy, &QOpenGLWidget::frameSwapped, caddy, [this] { ++frames; });
        window.resize(1100, 720);
        window.show();
    }

    bool ready() {
        return caddy && until([&] {
                   return caddy->state().failed() || (caddy->state().ready() && rest());
               }) &&
               !caddy->state().failed();
    }
    bool settle() {
        return until([&] { return rest(); });
    }
    bool rest() const { return caddy->atRest() && caddy->state().scene()->settled(); }
    CaddyScene& scene() { return *caddy->state().scene(); }

    void key(Qt::Key code) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, code, Qt::NoModifier);
            QCoreApplication::sendEvent(caddy, &event);
        }
    }
    void click(QPointF at) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, caddy->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(caddy, &event);
        }
    }
    // The middle of the part of the view where the selected disk is hit.
    std::optional<QPointF> selectedOnScreen() {
        const int wanted = scene().selection;
        double x = 0, y = 0;
        int hits = 0;
        for (int i = 0; i < 80; ++i)
            for (int j = 0; j < 50; ++j) {
                const float nx = (float(i) + 0.5f) / 80, ny = (float(j) + 0.5f) / 50;
                if (scene().diskAt(nx, ny) == wanted) {
                    x += nx;
                    y += ny;
                    ++hits;
                }
            }
        if (hits == 0) return std::nullopt;
        return QPointF(x / hits * caddy->width(), y / hits * caddy->height());
    }
    QPushButton* lidButton() {
        for (QPushButton* button : caddy->findChildren<QPushButton*>())
            if (button->isVisible()) return button;
        return nullptr;
    }

    // One flip, on through the case and back again, and the other work that comes with it;
    // false with `why` when the window did not do what was asked.
    bool act(int action, std::string& why) {
        const int at = action % (2 * (count - 1));
        // The next flip comes as soon as the last one is on screen, as when a key is held.
        const int drawn = frames;
        key(at < count - 1 ? Qt::Key_Right : Qt::Key_Left);
        if (!until([&] { return frames > drawn; })) return (why = "a flip was not drawn"), false;
        if (action % takeOutEvery == takeOutEvery - 1) {
            if (!settle()) return (why = "the flips did not come to rest"), false;
            const std::optional<QPointF> disk = selectedOnScreen();
            if (!disk) return (why = "the selected disk is nowhere on screen"), false;
            click(*disk);
            if (!until([&] {
                    const DiskPanel* panel = content->diskPanel();
                    return panel && panel->readmeEditor() && panel->readmeEditor()->isFilled() &&
                           rest();
                }))
                return (why = "a disk taken out showed no panel"), false;
            key(Qt::Key_Escape);
            if (!until([&] { return !content->diskPanel() && rest(); }))
                return (why = "a disk put back kept its panel"), false;
        }
        if (action % lidEvery == lidEvery - 1)
            for (int turn = 0; turn < 2; ++turn) {
                QPushButton* lid = lidButton();
                if (!lid) return (why = "the lid has no button"), false;
                const bool open = scene().lidOpen;
                lid->click();
                if (!until([&] { return scene().lidOpen != open && rest(); }))
                    return (why = "the lid did not move"), false;
            }
        return true;
    }
};

void BM_WindowLongSession(benchmark::State& state) {
    const int disks = int(state.range(0)), actions = int(state.range(1));
    QTemporaryDir scratch;
    const QString home = scratch.filePath(QStringLiteral("id"));
    fill(home, scratch.path(), disks);
    // The give-back's time stands still while the work goes on without a pause, and moves on
    // past the rest at the half and at the end.
    test::FreedMemoryTime time;
    Window w(home, disks);
    if (!w.ready()) {
        state.SkipWithError("the caddy was not drawn");
        return;
    }
    double working[2] = {}, resting[2] = {}, inUse[2] = {};
    std::string why;
    for (auto _ : state) {
        for (int half = 0; half < 2 && why.empty(); ++half) {
            for (int action = half * actions / 2; action < (half + 1) * actions / 2; ++action)
                if (!w.act(action, why)) break;
            if (!why.empty()) break;
            if (!w.settle()) {
                why = "the flips did not come to rest";
                break;
            }
            working[half] = bench::residentMiB();
            const std::uint64_t given = system::freedMemoryGivenBack();
            if (!time.pass(system::freedMemoryRest) || system::freedMemoryGivenBack() == given)
                why = "no freed memory went back at rest";
            resting[half] = bench::residentMiB();
            inUse[half] = bench::inUseMiB();
        }
    }
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["rss_half_mib"] = working[0];
    state.counters["rss_end_mib"] = working[1];
    state.counters["rss_climb_mib"] = working[1] - working[0];
    state.counters["rest_half_mib"] = resting[0];
    state.counters["rest_end_mib"] = resting[1];
    state.counters["rest_climb_mib"] = resting[1] - resting[0];
    state.counters["in_use_half_mib"] = inUse[0];
    state.counters["in_use_end_mib"] = inUse[1];
}
BENCHMARK(BM_WindowLongSession)
    ->Args({300, 600})
    ->Args({300, 2400})
    ->ArgNames({"disks", "actions"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
} // namespace vantrelle

int main(int argc, char** argv) {
    // The desktop's own settings play no part in the figures.
    qputenv("GSETTINGS_BACKEND", "memory");
    return vantrelle::bench::runInQtApplication(argc, argv);
}
