// Verifying a disk's whole chain of custody as the application does for every stored disk
// at start-up (VerifyOptions::reload: every signature, no stamps), beside a plain loop of
// libsodium's crypto_sign_verify_detached over the same signatures; and receiving one full
// sealed disk with the real stamp parameters, beside the one stamp check inside it (in CPU
// time, since receiving runs on one thread). Ratios are printed at the end of the run.

#include "core/Disk.h"
#include "core/Format.h"
#include "core/Stamp.h"

#include "bench/Ratios.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <map>
#include <vector>

namespace {

using namespace vantrelle;

constexpr std::size_t keyCount = 16;

KeyPair keyFrom(std::uint8_t fill) {
    return KeyPair(Bytes(32, fill));
}

// A disk minted by key 0 and handed round a circle of 16 keys, hop after hop. Every hop is
// properly signed; the nonces are zero, since reloading checks no stamps.
struct Chain {
    Disk disk;
    // What libsodium checks: key, message, signature of the maker, each hop and the label.
    std::vector<std::array<std::uint8_t, 32>> keys;
    std::vector<Bytes> messages;
    std::vector<std::array<std::uint8_t, 64>> signatures;
};

Chain makeChain(std::size_t hops) {
    std::vector<KeyPair> pairs;
    for (std::size_t i = 0; i < keyCount; ++i)
        pairs.push_back(keyFrom(static_cast<std::uint8_t>(i + 1)));
    const Disk minted = Disk::mint(pairs[0], std::nullopt, 1700000000);
    const Hash32 contents = sha256({minted.volume().serialize()});
    const Hash32 labelHash = minted.label().hash();

    Bytes state(minted.genesis().bytes().begin(), minted.genesis().bytes().end());
    putU32(state, static_cast<std::uint32_t>(hops));
    Hash32 prev = minted.id();
    for (std::size_t i = 0; i < hops; ++i) {
        const KeyPair& from = pairs[i % keyCount];
        const KeyPair& to = pairs[(i + 1) % keyCount];
        Hop::Body body{};
        Bytes b(prev.begin(), prev.end());
        append(b, from.publicKey().bytes());
        append(b, to.publicKey().bytes());
        append(b, contents);
        append(b, labelHash);
        putI64(b, 1700000000 + static_cast<std::int64_t>(i));
        putU64(b, 0);
        std::copy(b.begin(), b.end(), body.begin());
        const Hop hop = Hop::sign(from, to.publicKey(), body);
        append(state, hop.bytes());
        prev = hop.hash();
    }
    append(state, minted.label().stateBytes());
    append(state, minted.volume().serialize());

    Chain c{Disk::parseState(state, static_cast<std::int64_t>(hops)), {}, {}, {}};
    const auto add = [&](const PublicKey& key, Bytes message, ByteView signature) {
        c.keys.push_back(key.bytes());
        c.messages.push_back(std::move(message));
        std::array<std::uint8_t, 64> s;
        std::copy(signature.begin(), signature.end(), s.begin());
        c.signatures.push_back(s);
    };
    add(c.disk.maker(), c.disk.genesis().signedBytes(),
        ByteView(c.disk.genesis().bytes()).subspan(56));
    for (const Hop& hop : c.disk.chain()) {
        Bytes m(Format::hopTag.begin(), Format::hopTag.end());
        append(m, hop.body());
        add(hop.from(), std::move(m), hop.signature());
    }
    const Label& label = c.disk.label();
    const auto signedBytes = Label::signedBytes(c.disk.id(), label.setAt(), label.pixels());
    add(label.setter(), Bytes(signedBytes.begin(), signedBytes.end()), label.signature());
    return c;
}

const Chain& chain(std::size_t hops) {
    static std::map<std::size_t, Chain> chains;
    auto it = chains.find(hops);
    if (it == chains.end()) it = chains.emplace(hops, makeChain(hops)).first;
    return it->second;
}

// Seconds per hop, beside the time of the whole chain.
void perHop(benchmark::State& state) {
    state.counters["per_hop"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_VerifyChain(benchmark::State& state) {
    const Chain& c = chain(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) c.disk.verify(VerifyOptions::reload());
    perHop(state);
}

void BM_SodiumLoop(benchmark::State& state) {
    const Chain& c = chain(static_cast<std::size_t>(state.range(0)));
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    for (auto _ : state) {
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            if (crypto_sign_verify_detached(c.signatures[i].data(), c.messages[i].data(),
                                            c.messages[i].size(), c.keys[i].data()) != 0)
                state.SkipWithError("a signature failed");
    }
    perHop(state);
}

BENCHMARK(BM_VerifyChain)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SodiumLoop)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One full disk: 1,474,560 bytes of incompressible contents, sealed, stamped with v1.
struct FullDisk {
    KeyPair sender = keyFrom(1), recipient = keyFrom(2);
    Bytes file;
    Hop::Body body{};
};

const FullDisk& fullDisk() {
    static const FullDisk f = [] {
        FullDisk f;
        Disk d = Disk::mint(f.sender, std::nullopt, 1700000000);
        Bytes data(Format::contentCapBytes);
        randombytes_buf(data.data(), data.size());
        d.volume().put("everything.bin", std::move(data), 1700000000);
        SendOptions o;
        o.sealed = true;
        f.file = d.send(f.sender, f.recipient.publicKey(), o);
        std::copy(f.file.begin() + 16, f.file.begin() + 16 + 176, f.body.begin());
        return f;
    }();
    return f;
}

void BM_ReceiveFullSealedDisk(benchmark::State& state) {
    const FullDisk& f = fullDisk();
    for (auto _ : state) benchmark::DoNotOptimize(Disk::receive(f.file, f.recipient));
}

void BM_OneStampCheck(benchmark::State& state) {
    const FullDisk& f = fullDisk();
    for (auto _ : state)
        if (!Stamp::isValid(f.body, StampParams::v1)) state.SkipWithError("stamp not valid");
}

BENCHMARK(BM_ReceiveFullSealedDisk)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OneStampCheck)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    return vantrelle::bench::runWithRatios(
        argc, argv,
        {{"BM_VerifyChain/1000", "BM_SodiumLoop/1000", "chain of 1000 hops, ours / libsodium loop"},
         {"BM_VerifyChain/100000", "BM_SodiumLoop/100000",
          "chain of 100000 hops, ours / libsodium loop"},
         {"BM_ReceiveFullSealedDisk/min_time:2.000", "BM_OneStampCheck/min_time:2.000",
          "receiving a full sealed disk / its one stamp check", true}});
}
