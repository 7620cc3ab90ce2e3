// Opening the largest README a disk can hold, 1,474,560 bytes of RTF in alternating styles,
// into the editor; then its parts, the save that follows an edit, and Qt's own HTML loader on
// the same rich text as the reference. Opening on screen, the README of a measured session and
// a hostile one, reports the longest the window froze meanwhile, and so does typing the first
// letter into the measured one, once it is in and while it opens, and an editor that goes right
// after that letter.
#include <benchmark/benchmark.h>

#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Readme/RichText.h"
#include "bench/QtMain.h"
#include "bench/readme/MeasuredReadme.h"
#include "core/Format.h"
#include "core/Rtf.h"
#include "core/SharedBytes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

#include <time.h>

namespace {

using namespace vantrelle;
using bench::measuredReadme;

constexpr std::size_t largest = Format::contentCapBytes;

// The writer's dialect, paragraphs of twenty runs cycling through the editor's styles, cut to
// exactly `largest` bytes with plain text before the closing brace.
Bytes largestReadme(const std::string& linkTarget = {}) {
    static const char* const styles[] = {
        "", "\\b", "\\i\\fs18", "\\ul\\cf1", "\\strike", "\\b\\fs36\\cf2", "\\i\\cf3"};
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}}"
                      "{\\colortbl;\\red192\\green57\\blue43;\\red31\\green79\\blue209;"
                      "\\red46\\green139\\blue87;}";
    const std::string open =
        linkTarget.empty() ? std::string()
                           : "{\\field{\\*\\fldinst HYPERLINK \"" + linkTarget + "\"}{\\fldrslt ";
    out += "\\pard\\f0\\fs24 " + open;
    for (std::size_t run = 0; out.size() < largest - 200; ++run) {
        const char* style = styles[run % std::size(styles)];
        const std::string text = "words " + std::to_string(run) + " ";
        out += *style ? "{" + std::string(style) + " " + text + "}" : text;
        if (run % 20 == 19) out += "\\par\n\\pard\\f0\\fs24 ";
    }
    const std::string close = linkTarget.empty() ? "\\par\n}" : "}}\\par\n}";
    out.append(largest - out.size() - close.size(), 'x');
    out += close;
    return Bytes(out.begin(), out.end());
}

// The most runs a README can hold under one link of the longest storable target: one letter
// each, bold and plain by turns, in paragraphs of eighty.
Bytes tinyRunsUnderOneLink() {
    std::string out = "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"https://x/" +
                      std::string(Rtf::maxStoredLinkLength - 10, 'y') + "\"}{\\fldrslt ";
    for (std::size_t pair = 0; out.size() < largest - 20; ++pair)
        out += pair % 40 == 39 ? "{\\b a}a\\par " : "{\\b a}a";
    out.append(largest - out.size() - 3, 'x');
    out += "}}}";
    return Bytes(out.begin(), out.end());
}

// The main thread's own processor time, in nanoseconds: what a stall costs it, which a machine
// busy with other work does not stretch the way it stretches the wall time.
qint64 threadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Stall {
    double wallMs = 0;
    double threadMs = 0;
};

// Runs the event loop while `opening` starts and until `done`, and reports the longest time
// the main thread went without turning the loop: the stall the user sees as a frozen window.
template <typename Opening, typename Done> Stall longestStall(Opening opening, Done done) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastThread = threadNanoseconds();
    Stall longest;
    const auto turn = [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 nowThread = threadNanoseconds();
        longest.wallMs = std::max(longest.wallMs, double(now - last) / 1e6);
        longest.threadMs = std::max(longest.threadMs, double(nowThread - lastThread) / 1e6);
        last = now;
        lastThread = nowThread;
    };
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, turn);
    clock.start();
    tick.start();
    opening();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    turn();
    return longest;
}

// Opening: reading the bytes, converting them into the editor's text and laying it out at a
// panel's width, as the disk panel shows it.
void openInEditor(benchmark::State& state, const Bytes& readme) {
    for (auto _ : state) {
        ReadmeEditor editor(readme, nullptr, nullptr);
        while (!editor.isFilled())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        editor.resize(480, 640);
        benchmark::DoNotOptimize(editor.textView()->document()->documentLayout()->documentSize());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * readme.size()));
}

void BM_OpenLargestReadme(benchmark::State& state) {
    openInEditor(state, largestReadme());
}
BENCHMARK(BM_OpenLargestReadme)->Unit(benchmark::kMillisecond)->Iterations(5);

// A hostile README: one link of the longest storable target over every run of every paragraph
// (the field's result goes on across paragraph ends).
void BM_OpenLargestReadmeUnderOneLongLink(benchmark::State& state) {
    openInEditor(state, largestReadme("https://x/" + std::string(4074, 'y')));
}
BENCHMARK(BM_OpenLargestReadmeUnderOneLongLink)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenTinyRunsUnderOneLongLink(benchmark::State& state) {
    openInEditor(state, tinyRunsUnderOneLink());
}
BENCHMARK(BM_OpenTinyRunsUnderOneLongLink)->Unit(benchmark::kMillisecond)->Iterations(2);

// A README into an editor on screen, until its text is all laid out and `settled` says the
// rest is done too; `settled` is told whether the text has stood still for a while, and may
// act on the editor meanwhile. The editor shares the README's bytes, as the disk panel shares
// the held disk's. The counters are the longest the main thread was kept from its event loop
// from the opening on, the freeze the user sees, in wall time and in the main thread's own
// processor time.
template <typename Settled>
void onScreen(benchmark::State& state, const SharedBytes& readme, Settled settled) {
    Stall worst;
    for (auto _ : state) {
        std::unique_ptr<ReadmeEditor> editor;
        QElapsedTimer quiet;
        int height = -1;
        const Stall stall = longestStall(
            [&] {
                editor = std::make_unique<ReadmeEditor>(readme, nullptr, nullptr);
                editor->resize(480, 640);
                editor->show();
                quiet.start();
            },
            [&] {
                // Laid out once the scroll range has stood still for a while: asking the
                // layout for its size would lay out the rest at once.
                const int now = editor->textView()->verticalScrollBar()->maximum();
                if (now != height || !editor->isFilled()) {
                    height = now;
                    quiet.restart();
                }
                return settled(*editor, quiet);
            });
        worst.wallMs = std::max(worst.wallMs, stall.wallMs);
        worst.threadMs = std::max(worst.threadMs, stall.threadMs);
    }
    state.counters["longest_stall_ms"] = worst.wallMs;
    state.counters["longest_stall_cpu_ms"] = worst.threadMs;
}

constexpr qint64 standingStill = 500; // milliseconds

void openOnScreen(benchmark::State& state, const Bytes& readme) {
    onScreen(state, readme, [](ReadmeEditor&, const QElapsedTimer& quiet) {
        return quiet.elapsed() > standingStill;
    });
}

// The README of the measured session.
void BM_OpenMeasuredReadmeOnScreen(benchmark::State& state) {
    openOnScreen(state, measuredReadme());
}
BENCHMARK(BM_OpenMeasuredReadmeOnScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenTinyRunsUnderOneLongLinkOnScreen(benchmark::State& state) {
    openOnScreen(state, tinyRunsUnderOneLink());
}
BENCHMARK(BM_OpenTinyRunsUnderOneLongLinkOnScreen)->Unit(benchmark::kMillisecond)->Iterations(2);

// The measured README opened on screen and a letter typed into it as soon as its text is in
// (after_layout:0), or once its text is all laid out (after_layout:1); the freeze counted runs
// from the opening until the letter is in and the view has stood still again.
void BM_TypeIntoMeasuredReadmeOnScreen(benchmark::State& state) {
    const bool afterLayout = state.range(0) != 0;
    bool typed = false;
    onScreen(state, measuredReadme(), [&](ReadmeEditor& editor, QElapsedTimer& quiet) {
        if (!editor.isFilled()) return false;
        if (!typed && (!afterLayout || quiet.elapsed() > standingStill)) {
            typed = true;
            quiet.restart();
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(editor.textView(),
                                            new QKeyEvent(type, Qt::Key_A, Qt::NoModifier, "a"));
            return false;
        }
        if (!typed || quiet.elapsed() <= standingStill) return false;
        typed = false;
        if (!editor.textView()->toPlainText().startsWith(QLatin1Char('a')))
            state.SkipWithError("the letter did not reach the text");
        return true;
    });
}
BENCHMARK(BM_TypeIntoMeasuredReadmeOnScreen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ArgName("after_layout")
    ->Arg(0)
    ->Arg(1);

// The same letter typed at once, while the README is still opening: it goes before the README
// when the text comes in. The freeze counted runs from the opening until the README is in
// after the letter and the view has stood still again.
void BM_TypeIntoMeasuredReadmeWhileItOpens(benchmark::State& state) {
    bool typed = false;
    onScreen(state, measuredReadme(), [&](ReadmeEditor& editor, QElapsedTimer& quiet) {
        if (!typed) {
            typed = true;
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(editor.textView(),
                                            new QKeyEvent(type, Qt::Key_A, Qt::NoModifier, "a"));
            return false;
        }
        if (!editor.isFilled() || quiet.elapsed() <= standingStill) return false;
        typed = false;
        if (!editor.textView()->toPlainText().startsWith(QLatin1Char('a')))
            state.SkipWithError("the letter did not reach the text");
        return true;
    });
}
BENCHMARK(BM_TypeIntoMeasuredReadmeWhileItOpens)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same letter typed at once and the editor gone right after, while the README is still
// opening, as when the disk is put back: the freeze counted runs from the opening until what
// was typed is saved with the README.
void BM_GoRightAfterAKeyWhileTheMeasuredReadmeOpens(benchmark::State& state) {
    // Made before the first turn, which would otherwise count the making as a freeze.
    const SharedBytes readme = measuredReadme();
    Stall worst;
    for (auto _ : state) {
        std::unique_ptr<ReadmeEditor> editor;
        bool saved = false;
        const Stall stall = longestStall(
            [&] {
                editor = std::make_unique<ReadmeEditor>(
                    readme,
                    [&saved](const Bytes& rtf) {
                        saved = !rtf.empty();
                        return true;
                    },
                    nullptr);
                editor->resize(480, 640);
                editor->show();
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                    QCoreApplication::sendEvent(editor->textView(), &key);
                }
                if (editor->isFilled()) state.SkipWithError("the README was in before the key");
                editor.reset();
            },
            [&] { return saved; });
        worst.wallMs = std::max(worst.wallMs, stall.wallMs);
        worst.threadMs = std::max(worst.threadMs, stall.threadMs);
    }
    state.counters["longest_stall_ms"] = worst.wallMs;
    state.counters["longest_stall_cpu_ms"] = worst.threadMs;
}
BENCHMARK(BM_GoRightAfterAKeyWhileTheMeasuredReadmeOpens)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ParseLargestReadme(benchmark::State& state) {
    const Bytes readme = largestReadme();
    for (auto _ : state) benchmark::DoNotOptimize(Rtf::parse(readme));
}
BENCHMARK(BM_ParseLargestReadme)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertLargestReadmeToText(benchmark::State& state) {
    const RtfDocument model = Rtf::parse(largestReadme());
    for (auto _ : state) {
        QTextDocument text;
        text.setUndoRedoEnabled(false);
        RichText::attributed(model, text);
        benchmark::DoNotOptimize(text.characterCount());
    }
}
BENCHMARK(BM_ConvertLargestReadmeToText)->Unit(benchmark::kMillisecond)->Iterations(5);

// What every save after an edit costs on the largest README.
void BM_SaveLargestReadme(benchmark::State& state) {
    QTextDocument text;
    RichText::attributed(Rtf::parse(largestReadme()), text);
    for (auto _ : state) benchmark::DoNotOptimize(Rtf::write(RichText::document(text)));
}
BENCHMARK(BM_SaveLargestReadme)->Unit(benchmark::kMillisecond)->Iterations(5);

// The editor's part of a save of the measured README, all of it on the main thread: the text
// to the model, and the model to RTF.
void BM_SaveMeasuredReadme(benchmark::State& state) {
    QTextDocument text;
    RichText::attributed(Rtf::parse(measuredReadme()), text);
    double toModel = 0;
    double toRtf = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const RtfDocument model = RichText::document(text);
        toModel += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        benchmark::DoNotOptimize(Rtf::write(model));
        toRtf += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["to_model_ms"] = toModel / double(state.iterations());
    state.counters["to_rtf_ms"] = toRtf / double(state.iterations());
}
BENCHMARK(BM_SaveMeasuredReadme)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: Qt's own loader given the same rich text as HTML, into a bare document.
void BM_QtHtmlOfLargestReadme(benchmark::State& state) {
    QTextDocument source;
    RichText::attributed(Rtf::parse(largestReadme()), source);
    const QString html = source.toHtml();
    for (auto _ : state) {
        QTextDocument text;
        text.setUndoRedoEnabled(false);
        text.setHtml(html);
        benchmark::DoNotOptimize(text.characterCount());
    }
}
BENCHMARK(BM_QtHtmlOfLargestReadme)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return vantrelle::bench::runInQtApplication(argc, argv);
}
