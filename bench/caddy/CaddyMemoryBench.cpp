// What the caddy holds for its labels while the selection moves across every disk, drawn
// offscreen as the view draws it (1280 × 800, lid open). The disks are held as after a start:
// each read from its file, its label pixels made from the stored bytes when first read.
//
// - CaddyLabelPass: one pass from the first disk to the last and back over 30 or 300 disks, a
//   flip a frame. Counters: the label textures the scene holds and the bytes of pixels they
//   keep, the textures the renderer holds and the bytes given to it for them, the held disks
//   whose label pixels stay made, and the process's resident memory before and after the
//   pass (MiB) with the difference, and the difference once the allocator has given back
//   what it keeps free. The time is that of the whole pass.
// - CaddyLongSession: a long session's loop, shortened: rounds of a pass there and back, a disk
//   taken out and put back and the lid closed and opened; with `giving_back`, the freed memory
//   is asked back at each rest as the view asks for it. Counters (MiB): the resident size after
//   the first round and after the last (once the memory asked back has gone back), the growth
//   between them, and the memory in use at both; the most resident after any pass, take-out,
//   put-back or movement of the lid while the work goes on, over the first round and over the
//   whole session, and the growth between those two; the longest a small allocation on this
//   thread took while the memory went back, or for as long with nothing given back (ms);
//   without giving back, how long giving back all that was kept takes at the end (ms); and the
//   session's length (s). Run one case a process: what one case leaves to the allocator
//   changes the next.
// - CaddyFirstFlipAfterRest: over 300 disks, a stretch of flips with a disk taken out and put
//   back, the caddy at rest for a few seconds or for longer than the give-back waits for, then
//   one flip: its first frame's time and the page faults the main thread took for it
//   (`flip_faults`), each the mean over the rounds, and the give-backs that ran before them
//   (`give_backs`). With `giving_back` the freed memory is asked back at each rest as the view
//   asks for it; without, nothing is: what the give-back costs the next flip is the difference.
//   The rest moves the give-back's clock rather than taking the time, and each case runs in a
//   process of its own, started by the case; a row over the rest with no give-back before its
//   flips, or one under it with a give-back, is an error.
// - CaddyLabelRemake: a label texture made again for a disk that comes back into view: its
//   pixels made from the stored bytes and its picture with the mip chain (`make_ms`), then the
//   frame that shows it (`frame_ms`) beside a frame without a new texture (`plain_frame_ms`).
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"
#include "app/Caddy/CaddyTextures.h"
#include "bench/ResidentMemory.h"
#include "core/DiskFile.h"
#include "platform/scene/Offscreen.h"
#include "platform/system/FreedMemory.h"
#include "tests/support/FreedMemoryTime.h"

extern char** environ;

namespace {

using namespace vantrelle;
using Clock = std::chrono::steady_clock;
using bench::residentMiB;

constexpr int width = 1280, height = 800;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A label drawn in a few flat colours, as labels are, different for every disk.
Bytes labelPixels(int seed) {
    Bytes label(307200);
    for (std::size_t k = 0; k < label.size() / 3; ++k) {
        const std::size_t x = k % 320, y = k / 320;
        const bool ink = (x / 16 + y / 24 + std::size_t(seed)) % 5 == 0;
        label[3 * k] = ink ? std::uint8_t(seed * 41) : 250;
        label[3 * k + 1] = ink ? std::uint8_t(seed * 7) : 246;
        label[3 * k + 2] = ink ? 40 : std::uint8_t(230 + seed % 20);
    }
    return label;
}

// Held disks as the Library has them after a start: read back from their files.
std::vector<Disk> heldDisks(int count) {
    const KeyPair key = KeyPair::generate();
    std::vector<Disk> out;
    for (int i = 0; i < count; ++i)
        out.push_back(DiskFile::load(DiskFile::save(Disk::mint(key, labelPixels(i))),
                                     VerifyOptions::reload()));
    return out;
}

std::vector<CaddyDisk> caddyDisks(const std::vector<Disk>& held) {
    std::vector<CaddyDisk> list;
    for (const Disk& disk : held) {
        const std::string id = disk.idHex();
        list.push_back({id, disk.label().sharedPixels(), CaddyDisk::Shell::fromDiskIdHex(id)});
    }
    return list;
}

struct Caddy {
    scene::OffscreenContext context;
    scene::Renderer renderer;
    scene::OffscreenTarget window{width, height, 0, false};
    std::vector<Disk> held;
    CaddyScene caddy{CaddyModel::load(), CaddyModel::loadCase(), CaddyModel::environment()};

    explicit Caddy(int count) : held(heldDisks(count)) {
        caddy.reduceMotion = true;
        caddy.setAspect(float(width) / float(height));
        caddy.setDisks(caddyDisks(held), true, 0);
        caddy.setLid(true);
        caddy.step(1);
        draw();
    }
    void draw() {
        renderer.renderView(*caddy.root, *caddy.camera, window.target(), {0.85f, 0.82f, 0.77f, 1});
        glFinish();
    }
    void flipTo(int index) {
        caddy.select(index);
        caddy.step(1.0f / 60);
        draw();
    }
    // Frames until the scene rests, then one more, as the view draws them.
    void settle() {
        do {
            caddy.step(1.0f / 60);
            draw();
        } while (!caddy.settled());
    }
    void pass() {
        const int count = int(held.size());
        for (int i = 1; i < count; ++i) flipTo(i);
        for (int i = count - 2; i >= 0; --i) flipTo(i);
    }
    // The label textures the scene's items wear, and the bytes of pixels they hold.
    std::pair<std::size_t, std::size_t> sceneTextures() const {
        std::size_t count = 0, bytes = 0;
        for (const auto& [id, item] : caddy.items)
            if (item->label)
                for (const auto& material : item->label->model->materials)
                    if (material->texture && item->label->model->materials != item->blankLabel) {
                        ++count;
                        bytes += material->texture->heldBytes();
                    }
        return {count, bytes};
    }
    int pixelsKept() const {
        int kept = 0;
        for (const Disk& disk : held) kept += disk.label().sharedPixels().made() ? 1 : 0;
        return kept;
    }
};

void BM_CaddyLabelPass(benchmark::State& state) {
    const int count = int(state.range(0));
    Caddy c(count);
    const double before = residentMiB();
    for (auto _ : state) c.pass();
    c.draw(); // lets the renderer drop the copies of textures gone since the last frame
    const double after = residentMiB();
    const auto [sceneCount, sceneBytes] = c.sceneTextures();
    const scene::Renderer::Usage gpu = c.renderer.usage();
    state.counters["scene_textures"] = double(sceneCount);
    state.counters["scene_texture_bytes"] = double(sceneBytes);
    state.counters["renderer_textures"] = double(gpu.textures);
    state.counters["renderer_texture_bytes"] = double(gpu.textureBytes);
    state.counters["pixels_kept"] = c.pixelsKept();
    state.counters["rss_before_mib"] = before;
    state.counters["rss_after_mib"] = after;
    state.counters["rss_growth_mib"] = after - before;
    // What of the growth is memory freed but still kept by the allocator.
    malloc_trim(0);
    state.counters["rss_trimmed_growth_mib"] = residentMiB() - before;
}
BENCHMARK(BM_CaddyLabelPass)
    ->Arg(30)
    ->Arg(300)
    ->ArgName("disks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_CaddyLongSession(benchmark::State& state) {
    const int count = int(state.range(0)), rounds = int(state.range(1));
    const bool givingBack = state.range(2) != 0;
    const auto atRest = [givingBack] {
        if (givingBack) system::giveBackFreedMemory();
    };
    Caddy c(count);
    double first = 0, last = 0, firstInUse = 0, lastInUse = 0, wait = 0;
    double firstPeak = 0, peak = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        for (int round = 1; round <= rounds; ++round) {
            const auto rest = [&] {
                peak = std::max(peak, residentMiB());
                if (round == 1) firstPeak = peak;
                atRest();
            };
            c.pass();
            rest();
            c.caddy.pickUp(count / 2);
            c.settle();
            rest();
            c.caddy.held.reset();
            c.settle();
            rest();
            c.caddy.setLid(false);
            c.settle();
            rest();
            c.caddy.setLid(true);
            c.settle();
            rest();
            if (round == 1 || round == rounds) {
                wait = std::max(wait, givingBack ? bench::giveBackAndWait()
                                                 : bench::longestAllocationAlone());
                (round == 1 ? first : last) = residentMiB();
                (round == 1 ? firstInUse : lastInUse) = bench::inUseMiB();
            }
        }
    }
    if (!givingBack) state.counters["give_back_ms"] = bench::giveBackMilliseconds();
    state.counters["rounds"] = rounds;
    state.counters["rss_first_mib"] = first;
    state.counters["rss_last_mib"] = last;
    state.counters["rss_growth_mib"] = last - first;
    state.counters["in_use_first_mib"] = firstInUse;
    state.counters["in_use_last_mib"] = lastInUse;
    state.counters["rss_working_first_mib"] = firstPeak;
    state.counters["rss_working_peak_mib"] = peak;
    state.counters["rss_working_growth_mib"] = peak - firstPeak;
    state.counters["main_thread_wait_ms"] = wait;
    state.counters["session_s"] = std::chrono::duration<double>(Clock::now() - start).count();
}
BENCHMARK(BM_CaddyLongSession)
    ->Args({30, 40, 0})
    ->Args({30, 40, 1})
    ->Args({300, 4, 0})
    ->Args({300, 4, 1})
    ->ArgNames({"disks", "rounds", "giving_back"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

long mainThreadFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The first flip after a rest, in a process of its own started for the case: a give-back
// asked for in one case and carried out in the next would count against the wrong row. The
// give-back's clock stands still while the caddy works and is moved on by the rest, so a rest
// longer than the give-back waits for takes no time. Prints a line "flip <ms> <faults>" per
// round, then "given <count>", or "error <why>" and no more.
int firstFlipAfterRest(int rounds, std::chrono::seconds rest, bool givingBack) {
    test::FreedMemoryTime time;
    const bool due = givingBack && rest >= system::freedMemoryRest;
    const auto atRest = [givingBack] {
        if (givingBack) system::giveBackFreedMemory();
    };
    Caddy c(300);
    int at = 0;
    for (int round = 0; round < rounds; ++round) {
        // Work as a user does it before pausing: some flips on, a disk taken out and put back.
        for (int i = 0; i < 40; ++i) c.flipTo(++at % 300);
        c.settle();
        atRest();
        c.caddy.pickUp(at % 300);
        c.settle();
        atRest();
        c.caddy.held.reset();
        c.settle();
        atRest();
        const std::uint64_t given = system::freedMemoryGivenBack();
        // Without asks the give-back has nothing to decide, and nothing goes back.
        if (givingBack && !time.pass(rest)) {
            std::printf("error the give-back did not come to the end of the rest\n");
            return 0;
        }
        if ((system::freedMemoryGivenBack() > given) != due) {
            std::printf(due ? "error no freed memory went back during the rest\n"
                            : "error freed memory went back during a rest shorter than the "
                              "give-back waits for\n");
            return 0;
        }
        const long faultsBefore = mainThreadFaults();
        const Clock::time_point start = Clock::now();
        c.flipTo(++at % 300);
        const double flip = millisecondsSince(start);
        std::printf("flip %.3f %ld\n", flip, mainThreadFaults() - faultsBefore);
    }
    std::printf("given %llu\n", static_cast<unsigned long long>(system::freedMemoryGivenBack()));
    return 0;
}

const char* const firstFlipAlone = "--first-flip-after-rest";

// Runs this program again with `arguments` after the one that starts a case of its own, and
// gives what it printed; nothing when it could not be started or did not end well.
std::optional<std::string> runAlone(const std::vector<std::string>& arguments) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> words{"/proc/self/exe", firstFlipAlone};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, std::size_t(n));
    ::close(output[0]);
    if (started != 0) return std::nullopt;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return printed;
}

// Over 300 disks, rounds of flips with a disk taken out and put back, a rest under or over the
// one the give-back waits for, then one flip: its first frame's time and the page faults the
// main thread took for it (`flip_faults`), each the mean over the rounds, and the give-backs
// before the flips (`give_backs`). With `giving_back` the freed memory is asked back at each
// rest as the view asks for it; without, nothing is: what a give-back costs the next flip is
// the difference between the rows over the rest.
void BM_CaddyFirstFlipAfterRest(benchmark::State& state) {
    const std::optional<std::string> printed =
        runAlone({std::to_string(state.max_iterations), std::to_string(state.range(0)),
                  std::to_string(state.range(1))});
    if (!printed) {
        state.SkipWithError("the case's own process failed");
        return;
    }
    std::istringstream lines(*printed);
    std::vector<std::pair<double, double>> flips;
    double given = 0;
    for (std::string word; lines >> word;) {
        if (word == "error") {
            std::string why;
            std::getline(lines >> std::ws, why);
            state.SkipWithError(why.c_str());
            return;
        }
        if (word == "flip") {
            double ms = 0, faults = 0;
            lines >> ms >> faults;
            flips.emplace_back(ms, faults);
        } else if (word == "given") {
            lines >> given;
        }
    }
    if (flips.size() != std::size_t(state.max_iterations)) {
        state.SkipWithError("the case's own process did not flip every round");
        return;
    }
    double faults = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        state.SetIterationTime(flips[round].first / 1000);
        faults += flips[round++].second;
    }
    state.counters["flip_faults"] = faults / double(flips.size());
    state.counters["give_backs"] = given;
}
BENCHMARK(BM_CaddyFirstFlipAfterRest)
    ->ArgsProduct({{3, system::freedMemoryRest.count() + 1}, {0, 1}})
    ->ArgNames({"rest_s", "giving_back"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

// Flipping on into disks not seen yet: every flip brings one disk into view whose label
// texture is made then. Beside it the same flip where no texture is made (back and forth
// within the disks kept), and the parts of making one.
void BM_CaddyLabelRemake(benchmark::State& state) {
    Caddy c(300);
    double step = 0, frame = 0, plainStep = 0, plainFrame = 0, pixels = 0, texture = 0;
    int at = 0;
    auto timed = [](auto&& work) {
        const Clock::time_point start = Clock::now();
        work();
        return millisecondsSince(start);
    };
    for (auto _ : state) {
        if (at + 14 >= int(c.caddy.disks.size())) {
            state.SkipWithError("ran out of disks");
            break;
        }
        c.caddy.select(++at); // the disk 12 behind comes into view
        step += timed([&] { c.caddy.step(1.0f / 60); });
        frame += timed([&] { c.draw(); });
        c.flipTo(at - 1);
        c.caddy.select(at); // nothing new in view
        plainStep += timed([&] { c.caddy.step(1.0f / 60); });
        plainFrame += timed([&] { c.draw(); });
        // The parts, for a disk further on whose texture does not exist.
        const CaddyDisk& ahead = c.caddy.disks[std::size_t(at + 13)];
        pixels += timed([&] { benchmark::DoNotOptimize(ahead.labelPixels.lend()); });
        texture += timed([&] { benchmark::DoNotOptimize(CaddyTextures::shared().texture(ahead)); });
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["step_ms"] = step / n;
    state.counters["frame_ms"] = frame / n;
    state.counters["plain_step_ms"] = plainStep / n;
    state.counters["plain_frame_ms"] = plainFrame / n;
    state.counters["pixels_ms"] = pixels / n;
    state.counters["texture_ms"] = texture / n;
}
BENCHMARK(BM_CaddyLabelRemake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == firstFlipAlone)
        return firstFlipAfterRest(std::atoi(argv[2]), std::chrono::seconds(std::atoi(argv[3])),
                                  std::atoi(argv[4]) != 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
