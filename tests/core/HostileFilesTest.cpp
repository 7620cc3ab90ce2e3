// The corpus of hostile disk files in tests/data/corpus/: each file read as outcomes.json says,
// with the outcome it names; and the checked-in corpus is exactly what its generator makes.

#include "core/Disk.h"
#include "core/DiskFile.h"
#include "core/Forks.h"
#include "tools/corpus/CodeNames.h"

#include "support/DiskFixtures.h"
#include "support/Tools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace vantrelle {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = fs::path(VANTRELLE_TEST_DATA) / "corpus";

nlohmann::json outcomes() {
    std::ifstream in(corpus / "outcomes.json");
    return nlohmann::json::parse(in);
}

KeyPair keyOf(const std::string& hexByte) {
    return KeyPair(Bytes(32, static_cast<std::uint8_t>(std::stoi(hexByte, nullptr, 16))));
}

TEST(HostileFiles, EveryFileHasItsOutcome) {
    const nlohmann::json o = outcomes();
    const nlohmann::json& v = o["verify"];
    ASSERT_EQ(v["stamps"], "all");
    const VerifyOptions options{
        {v["stampMemoryKiB"], v["stampBits"]}, StampCheck::all, v["maxHops"]};
    const KeyPair reader = keyOf(o["keys"]["reader"]);

    ASSERT_GE(o["files"].size(), 40u);
    for (const nlohmann::json& entry : o["files"]) {
        const std::string name = entry["file"];
        SCOPED_TRACE(name);
        const Bytes file = test::readFile(corpus / name);
        const std::string read = entry["read"];
        const auto run = [&] {
            if (read == "load") return DiskFile::load(file, options);
            if (read == "receive") return Disk::receive(file, reader, options);
            if (read == "readOpenTransit") return Disk::readOpenTransit(file, options).disk;
            throw std::invalid_argument("unknown way of reading: " + read);
        };
        if (!entry.contains("code")) {
            EXPECT_NO_THROW(run());
            continue;
        }
        const auto code = std::find(corpus::codeNames.begin(), corpus::codeNames.end(),
                                    entry["code"].get<std::string>());
        ASSERT_NE(code, corpus::codeNames.end());
        test::expectRefusal(run, DiskError(code - corpus::codeNames.begin()),
                            entry["message"].get<std::string>());
    }
}

TEST(HostileFiles, TheForkPairForksWhereItSays) {
    const nlohmann::json o = outcomes();
    const nlohmann::json& fork = o["fork"];
    const auto load = [](const std::string& name) {
        return DiskFile::load(test::readFile(corpus / name), VerifyOptions::reload());
    };
    const auto found = Forks::find(load(fork["files"][0]), load(fork["files"][1]));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->hopNumber, fork["hopNumber"].get<std::int64_t>());
    EXPECT_EQ(found->by, keyOf(fork["by"]).publicKey());
}

// After changing the generator (tools/corpus), run vantrelle-make-corpus tests/data/corpus
// and check the result in. Comparing bytes holds on every machine: the files are made by our own
// code from fixed keys, times and random stream, by libsodium's signatures, key agreement and
// cipher, which are exact functions whatever instructions compute them, by a stamp search on one
// worker, and by zlib at fixed settings, whose output depends on its version but on no choice
// made at run time.
TEST(HostileFiles, TheCorpusIsWhatItsGeneratorMakes) {
    test::TempDir made;
    ASSERT_EQ(test::runProgram({VANTRELLE_MAKE_CORPUS, made.path().string()}), 0);
    const auto names = [](const fs::path& folder) {
        std::set<std::string> all;
        for (const auto& f : fs::directory_iterator(folder)) all.insert(f.path().filename());
        return all;
    };
    const std::set<std::string> expected = names(made.path());
    EXPECT_EQ(names(corpus), expected);
    for (const std::string& name : expected)
        EXPECT_TRUE(test::readFile(corpus / name) == test::readFile(made / name))
            << name << " differs from the generator's output";
}

} // namespace
} // namespace vantrelle
