// What a long session keeps resident of the README it opens again and again: the README of the
// measured session opened in the editor twenty times, one editor after another, each read on a
// pool thread as the disk panel has it, laid out at a panel's width, drawn at its start and at
// its end, and closed.
//
// Counters, all in MiB: the resident size before the first open, after the first and after the
// twentieth (each once the editor has gone and the freed memory has been given back as the
// editor asks), the growth between those two, the memory in use at the same two moments, and
// the resident size the moment the last editor has gone, before the give-back. Beside them, in
// ms: how long giving back all the allocator keeps free takes then, on the main thread; the
// longest a small allocation on the main thread took while the memory went back on the
// giver's thread, and for as long a while before the first open, with nothing given back.
#include <benchmark/benchmark.h>

#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "bench/QtMain.h"
#include "bench/ResidentMemory.h"
#include "bench/readme/MeasuredReadme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

namespace {

using namespace vantrelle;

void openAndClose(const Bytes& readme) {
    ReadmeEditor editor(readme, nullptr, nullptr);
    editor.resize(480, 640);
    editor.show();
    while (!editor.isFilled())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    benchmark::DoNotOptimize(editor.textView()->document()->documentLayout()->documentSize());
    // Drawn once laid out, and scrolled to the end and drawn there.
    QCoreApplication::processEvents();
    editor.textView()->moveCursor(QTextCursor::End);
    editor.textView()->repaint();
}

void BM_ReadmeOpenedTwentyTimes(benchmark::State& state) {
    const Bytes& readme = bench::measuredReadme();
    double before = 0, first = 0, last = 0, firstInUse = 0, lastInUse = 0, kept = 0;
    double wait = 0, alone = 0, giveBack = 0;
    for (auto _ : state) {
        before = bench::residentMiB();
        alone = bench::longestAllocationAlone();
        for (int open = 1; open <= 20; ++open) {
            openAndClose(readme);
            if (open == 1) {
                wait = std::max(wait, bench::giveBackAndWait());
                first = bench::residentMiB();
                firstInUse = bench::inUseMiB();
            }
        }
        kept = bench::residentMiB();
        giveBack = bench::giveBackMilliseconds();
        wait = std::max(wait, bench::giveBackAndWait());
        last = bench::residentMiB();
        lastInUse = bench::inUseMiB();
    }
    state.counters["rss_before_mib"] = before;
    state.counters["rss_first_mib"] = first;
    state.counters["rss_twentieth_mib"] = last;
    state.counters["rss_growth_mib"] = last - first;
    state.counters["in_use_first_mib"] = firstInUse;
    state.counters["in_use_twentieth_mib"] = lastInUse;
    state.counters["rss_before_give_back_mib"] = kept;
    state.counters["main_thread_wait_ms"] = wait;
    state.counters["main_thread_wait_alone_ms"] = alone;
    state.counters["give_back_ms"] = giveBack;
}
BENCHMARK(BM_ReadmeOpenedTwentyTimes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return vantrelle::bench::runInQtApplication(argc, argv);
}
