// Start-up of a Library over a data folder of 0, 50 and 500 held disks at rest, each with
// three hops and an order file: every disk is read, inflated and verified (signatures and
// label, no stamps), renamed where needed, ordered, and the order file rewritten.

#include "app/Library/Library.h"
#include "core/DiskFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

namespace vantrelle {
namespace {

Disk diskWithThreeHops(const KeyPair& a, const KeyPair& b) {
    SendOptions cheap;
    cheap.sealed = false;
    cheap.stamp = StampParams{8, 0};
    VerifyOptions check{cheap.stamp, StampCheck::all, 100000};
    Disk disk = Disk::mint(a);
    disk = Disk::receive(disk.send(a, b.publicKey(), cheap), b, check);
    disk = Disk::receive(disk.send(b, a.publicKey(), cheap), a, check);
    return Disk::receive(disk.send(a, b.publicKey(), cheap), b, check);
}

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void startUp(benchmark::State& state) {
    const auto count = state.range(0);
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("id"));
    const QString disks = Library::Setup::dataFolder(home) + QStringLiteral("/disks");
    QDir().mkpath(disks);
    const KeyPair a = KeyPair::generate(), b = KeyPair::generate();
    for (int64_t i = 0; i < count; ++i) {
        const Bytes file = DiskFile::save(diskWithThreeHops(a, b));
        QFile out(disks + u'/' + QString::number(i) + QStringLiteral(".wembix"));
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    }
    double processorMs = 0;
    for (auto _ : state) {
        const double before = processorSeconds();
        Library::Setup setup;
        setup.home = home;
        setup.folder = Library::Setup::dataFolder(home);
        Library library(std::move(setup));
        if (qint64(library.disks().size()) != count) state.SkipWithError("a disk did not load");
        benchmark::DoNotOptimize(library.disks().data());
        processorMs += (processorSeconds() - before) * 1000;
    }
    state.counters["disks"] = double(count);
    // The processor time of every thread, which a machine busy with other work does not
    // stretch the way it stretches the wall time.
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(processorMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(startUp)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vantrelle

BENCHMARK_MAIN();
