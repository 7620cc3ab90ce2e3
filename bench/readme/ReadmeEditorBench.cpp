// Opening the largest README a disk can hold, 1,474,560 bytes of RTF in alternating styles,
// into the editor; then its parts, the save that follows an edit, and Qt's own HTML loader on
// the same rich text as the reference.
#include <benchmark/benchmark.h>

#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Readme/RichText.h"
#include "core/Format.h"
#include "core/Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

#include <string>

namespace {

using namespace vantrelle;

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

// Opening: reading the bytes, converting them into the editor's text and laying it out at a
// panel's width, as the disk panel shows it.
void openInEditor(benchmark::State& state, const Bytes& readme) {
    for (auto _ : state) {
        ReadmeEditor editor(readme, nullptr, nullptr);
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
