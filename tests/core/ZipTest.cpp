/*
 * Checks the zip reader and writer against sources independent of them: zlib's CRC, archives laid
 * out byte by byte in this file, and Python. The hand-made archives come from build(), which also
 * records where each header begins, so a test can overwrite one field and see which sentence the
 * reader answers with. Since several checks could refuse the same archive, some cases break two
 * things at once to fix the order of the checks. The last test changes the process's time zone and
 * has to put it back.
 */
#include "core/Zip.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Primitives.h"
#include "support/Refusal.h"
#include "support/Tools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <variant>

namespace vantrelle {
namespace {

const std::string damaged = "That zip file is damaged.";
const std::string noDisk = "That zip does not hold a disk.";
const std::string twoDisks =
    "That zip holds more than one disk. Unzip it and open them one at a time.";
const std::string tooLarge = "The file in that zip is too large to be a disk.";
const std::string unknownMethod = "That zip uses a compression method this reader does not know.";

// What reading a zip gives: the file's bytes, or the sentence of the error.
using Outcome = std::variant<Bytes, std::string>;

// Gives the file's bytes or the refusal's sentence as one comparable value, with
// DiskError::malformed as the expected kind of refusal.
Outcome read(ByteView zip) {
    return test::outcomeOf([&] { return Zip::readDisk(zip); }, DiskError::malformed);
}

// The reference for Zip::crc32, and the CRC that build() writes, so a mistake in the code under
// test cannot cancel itself out.
std::uint32_t zlibCrc(ByteView data) {
    return static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes diskNamed(std::string_view what) {
    Bytes disk(Format::magic.begin(), Format::magic.end());
    append(disk, bytesOf(what));
    return disk;
}

// Overwrites two bytes in place, low byte first as zip stores its numbers: 12 becomes 0C 00.
// Nothing grows, so `at + 1` must already lie inside the bytes.
void setU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void setU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A zip laid out by hand, independently of the writer under test, so that any field can be
// made wrong. Entries are stored unless given a method and their data as it stands.
struct Entry {
    std::string name;
    Bytes plain;
    std::uint16_t method = 0;
    Bytes data = {}; // the bytes in the file; `plain` itself when empty and stored
};

// An archive with the positions of its headers. Tests reach a field by adding its fixed offset
// within the header, such as `central[0] + 24` for the declared size. The positions hold only as
// long as nothing is inserted before them.
struct Built {
    Bytes bytes;
    std::vector<std::size_t> local;   // offset of each local header
    std::vector<std::size_t> central; // offset of each central directory header
    std::size_t end = 0;              // offset of the end record
};

// Lays out the three parts of a zip in file order: each local header followed by its data, then
// the central directory, then the end record. Sizes and CRC always describe `plain`, even when
// `data` is given, so a bad stream is the only thing wrong in its archive. Without extra fields or
// comments the fixed parts are 30, 46 and 22 bytes, which the offsets used in the tests rely on.
Built build(const std::vector<Entry>& entries) {
    Built z;
    Bytes& b = z.bytes;
    auto stored = [](const Entry& e) -> const Bytes& { return e.data.empty() ? e.plain : e.data; };
    for (const Entry& e : entries) {
        z.local.push_back(b.size());
        putU32(b, 0x04034B50);
        // Version needed, flags, method, time and date. The method is cast to int because a braced
        // list in a range-for needs a single element type.
        for (std::uint16_t v : {20, 0, int(e.method), 0, 0}) putU16(b, v);
        putU32(b, zlibCrc(e.plain));
        putU32(b, std::uint32_t(stored(e).size()));
        putU32(b, std::uint32_t(e.plain.size()));
        putU16(b, std::uint16_t(e.name.size()));
        putU16(b, 0);
        append(b, bytesOf(e.name));
        append(b, stored(e));
    }
    const std::size_t directory = b.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        z.central.push_back(b.size());
        putU32(b, 0x02014B50);
        // Version made by, version needed, flags, method, time and date: one field more than in
        // the local header, which is why the method sits at offset 10 here and at 8 there.
        for (std::uint16_t v : {20, 20, 0, int(e.method), 0, 0}) putU16(b, v);
        putU32(b, zlibCrc(e.plain));
        putU32(b, std::uint32_t(stored(e).size()));
        putU32(b, std::uint32_t(e.plain.size()));
        // Lengths of name, extra field and comment, then the starting disk number and the internal
        // attributes. The external attributes follow as four zero bytes, which puts the local
        // header's offset at 42.
        for (std::uint16_t v : {int(e.name.size()), 0, 0, 0, 0}) putU16(b, v);
        putU32(b, 0);
        putU32(b, std::uint32_t(z.local[i]));
        append(b, bytesOf(e.name));
    }
    z.end = b.size();
    putU32(b, 0x06054B50);
    // This disk's number, the directory's disk, and the entry count twice: for this disk at offset
    // 8 and in total at offset 10.
    for (std::uint16_t v : {0, 0, int(entries.size()), int(entries.size())}) putU16(b, v);
    putU32(b, std::uint32_t(z.end - directory));
    putU32(b, std::uint32_t(directory));
    putU16(b, 0);
    return z;
}

TEST(Zip, Crc32MatchesTheStandardCheckValueAndZlib) {
    EXPECT_EQ(Zip::crc32(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(Zip::crc32({}), 0u);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(1);
    Bytes data(100000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(Zip::crc32(data), zlibCrc(data));
}

TEST(Zip, TakesTheOneEntryNamedLikeADisk) {
    const Bytes a = diskNamed("a"), b = diskNamed("b");
    struct Case {
        const char* what;
        std::vector<std::string> names; // every entry holds `a` except where named b.*
        Outcome expected;
    };
    // Every entry holds a complete disk, even notes.txt and the metadata, so a refusal here can
    // come only from the name. Where one disk is found among several names, the others were passed
    // over for their names too.
    const Case cases[] = {
        {"a disk beside other files", {"notes.txt", "a.wembix", "pics/"}, a},
        {"upper case in a folder", {"dir/X.WEMBIX"}, a},
        {"archiver metadata is never a disk", {"__MACOSX/._x.wembix", "dir/._x.wembix"}, noDisk},
        {"a disk beside its archiver metadata", {"__MACOSX/._a.wembix", "a.wembix"}, a},
        {"the metadata folder is matched as written", {"__macosx/a.wembix"}, a},
        {"only the last part of the name counts", {"._dir/a.wembix"}, a},
        {"a folder named like a disk", {"x.wembix/", "x.wembix/notes.txt"}, noDisk},
        {"a name that only contains the extension", {"a.wembix.txt", "wembix"}, noDisk},
        {"names that are not UTF-8", {"\xFF\xFE.wembix"}, a},
        {"two disks", {"a.wembix", "b.wembix"}, twoDisks},
        {"no entries", {}, noDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> entries;
        for (const std::string& name : c.names)
            entries.push_back({name, name.starts_with("b.") ? b : a});
        EXPECT_EQ(read(build(entries).bytes), c.expected);
    }
}

TEST(Zip, RefusesDamageWithoutLookingOutsideTheBytes) {
    const Bytes disk = diskNamed("the disk");
    const std::uint32_t crc = zlibCrc(disk);
    struct Case {
        const char* what;
        std::function<void(Built&)> damage;
        Outcome expected;
    };
    // Each case starts from a sound archive with one stored entry. The trailing bytes in the
    // comment cases are not announced: the end record still declares a comment of length 0, and
    // the reader accepts them as long as the record begins within the last 22 + 65535 bytes.
    // Values near 2^32 would wrap round in 32-bit sums, so a range check has to hold without
    // adding them carelessly.
    const Case cases[] = {
        {"fewer than 22 bytes", [](Built& z) { z.bytes.resize(21); }, damaged},
        {"no end record", [](Built& z) { z.bytes[z.end] = 0x51; }, damaged},
        {"end record as far back as the longest comment allows",
         [](Built& z) { z.bytes.resize(z.bytes.size() + 65535, 'c'); }, disk},
        {"end record one byte further back",
         [](Built& z) { z.bytes.resize(z.bytes.size() + 65536, 'c'); }, damaged},
        {"directory offset near 2^32", [](Built& z) { setU32(z.bytes, z.end + 16, 0xFFFFFFF0); },
         damaged},
        {"more entries counted than present", [](Built& z) { setU16(z.bytes, z.end + 10, 2); },
         damaged},
        {"central header signature", [](Built& z) { z.bytes[z.central[0] + 3] = 0; }, damaged},
        {"name running past the end", [](Built& z) { setU16(z.bytes, z.central[0] + 28, 0xFFFF); },
         damaged},
        {"extra and comment lengths stepping past the end",
         [](Built& z) {
             // Lengths of 65535 each put the next header 131070 bytes beyond this one's name. The
             // count of 2 is what makes the reader go there, since the archive holds one entry.
             setU16(z.bytes, z.central[0] + 30, 0xFFFF);
             setU16(z.bytes, z.central[0] + 32, 0xFFFF);
             setU16(z.bytes, z.end + 10, 2);
         },
         damaged},
        {"local header offset near 2^32",
         [](Built& z) { setU32(z.bytes, z.central[0] + 42, 0xFFFFFFFF); }, damaged},
        {"local header signature", [](Built& z) { setU32(z.bytes, z.central[0] + 42, 1); },
         damaged},
        {"compressed size near 2^32",
         [](Built& z) { setU32(z.bytes, z.central[0] + 20, 0xFFFFFFFF); }, damaged},
        {"local extra field running past the end",
         [](Built& z) { setU16(z.bytes, z.local[0] + 28, 0xFFFF); }, damaged},
        {"stored bytes whose CRC is wrong",
         [&](Built& z) { setU32(z.bytes, z.central[0] + 16, crc ^ 1); }, damaged},
        {"stored bytes shorter than the size says",
         [&](Built& z) { setU32(z.bytes, z.central[0] + 24, std::uint32_t(disk.size() + 1)); },
         damaged},
        {"declared size over 64 MiB, refused before the local header is looked at",
         [](Built& z) {
             // One byte over 64 * 1024 * 1024. The ruined local signature would by itself give the
             // damaged sentence, so getting the other one shows that the size is checked first.
             setU32(z.bytes, z.central[0] + 24, 67108865);
             z.bytes[z.local[0]] = 0;
         },
         tooLarge},
        {"declared size of exactly 64 MiB goes on to the size check",
         [](Built& z) { setU32(z.bytes, z.central[0] + 24, 67108864); }, damaged},
        {"unknown method once the data range is valid",
         [](Built& z) { setU16(z.bytes, z.central[0] + 10, 12); }, unknownMethod},
        {"unknown method with data running past the end",
         [](Built& z) {
             // Either change alone is refused, each with its own sentence; expecting the damaged
             // one fixes the range check before the look at the method.
             setU16(z.bytes, z.central[0] + 10, 12);
             setU32(z.bytes, z.central[0] + 20, 0xFFFFFFFF);
         },
         damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no damage carries over to the next.
        Built z = build({{"a.wembix", disk}});
        c.damage(z);
        EXPECT_EQ(read(z.bytes), c.expected);
    }
}

TEST(Zip, DeflatedEntriesMustInflateToTheirSizeAndCrc) {
    const Bytes disk = diskNamed(std::string(5000, 'd') + "end");
    // Zip's method 8 holds a raw deflate stream without a zlib header, so the encoder's output can
    // go into an entry as it stands.
    const Bytes packed = Primitives::run(Primitives::Operation::encode, disk, Primitives::noLimit);
    // The low three bits of 0x07 announce a final block of the reserved type 3, which no inflater
    // may accept.
    const Bytes damagedStream{0x07, 0x00};
    const Bytes cut(packed.begin(), packed.end() - 1);
    struct Case {
        const char* what;
        Entry entry;
        Outcome expected;
    };
    const Case cases[] = {
        {"a whole stream", {"a.wembix", disk, 8, packed}, disk},
        {"a damaged stream", {"a.wembix", disk, 8, damagedStream}, damaged},
        {"a stream cut short", {"a.wembix", disk, 8, cut}, damaged},
        // A stream that does not inflate counts as empty output, which matches a directory
        // entry that declares nothing: the reader returns an empty file.
        {"a damaged stream declared empty", {"a.wembix", {}, 8, damagedStream}, Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(build({c.entry}).bytes), c.expected);
    }
}

TEST(Zip, ReadsZipsMadeByOtherTools) {
    const test::TempDir dir;
    // The script fills the folder with a.wembix and all the archives in the table below. An
    // assertion that ends the test is used because without them each later line would fail for the
    // wrong reason.
    ASSERT_EQ(test::runProgram({"python3", test::testSource("core/make_zips.py"), dir.path()}), 0);
    const Bytes a = test::readFile(dir / "a.wembix");
    struct Case {
        const char* file;
        Outcome expected;
    };
    const Case cases[] = {
        {"py-stored.zip", a},
        {"py-deflated.zip", a},
        {"py-descriptor.zip", a},
        {"py-comment.zip", a},
        {"py-several.zip", a},
        {"py-metadata-beside.zip", a},
        {"py-late-signature.zip", a},
        {"py-two-disks.zip", twoDisks},
        {"py-metadata-only.zip", noDisk},
        {"py-folder.zip", noDisk},
        {"py-fake-end.zip", noDisk},
        {"py-bzip2.zip", unknownMethod},
        {"zip-stored.zip", a},
        {"zip-deflated.zip", a},
        {"zip-descriptor.zip", a},
        {"zip-folder.zip", a},
        {"zip-two-disks.zip", twoDisks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(read(test::readFile(dir / c.file)), c.expected);
    }
}

TEST(Zip, WrittenZipsReadBackHereAndInPython) {
    const test::TempDir dir;
    std::mt19937 rng(3);
    Bytes noise(70000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const std::string name = "ディスク.wembix";
    // The empty third argument is a place kept for the script, filled in below. Python sees "-c"
    // as argv[0], the entry name as argv[1] and the stems from argv[2] on, in the order the loop
    // adds them.
    std::vector<std::string> args{"python3", "-c", "", name};
    int n = 0;
    // Empty data, a small disk, and noise that deflate cannot shrink. The noise is longer than
    // 65535 bytes, the most one stored deflate block can hold, so its stream needs more than one
    // block.
    for (const Bytes& data : {Bytes{}, diskNamed("x"), noise}) {
        SCOPED_TRACE(data.size());
        const Bytes zip = Zip::write(name, data);
        EXPECT_EQ(read(zip), Outcome(data));
        const std::string stem = (dir / std::to_string(n++)).string();
        test::writeFile(stem + ".zip", zip);
        test::writeFile(stem + ".data", data);
        args.push_back(stem);
    }
    // zipfile decodes the name as UTF-8 only when the flag says so, and checks the CRC.
    args[2] = R"(
import datetime, sys, zipfile
for stem in sys.argv[2:]:
    z = zipfile.ZipFile(stem + ".zip")
    assert z.testzip() is None
    (info,) = z.infolist()
    assert info.filename == sys.argv[1] and info.flag_bits == 0x800 and info.compress_type == 8
    assert z.read(info) == open(stem + ".data", "rb").read()
    age = datetime.datetime.now() - datetime.datetime(*info.date_time)
    assert abs(age.total_seconds()) < 60, age
)";
    // A failed assert ends Python with a nonzero code. The flags must equal 0x800 exactly, so the
    // UTF-8 bit is the only one set, and the method is 8 even for empty data. The minute's
    // tolerance covers the two-second steps of zip times and the time the test itself takes.
    EXPECT_EQ(test::runProgram(args), 0);
}

TEST(Zip, DosDateTimeInTheLocalTimeZoneClampedToWhatFits) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string savedTz = saved ? saved : "";
    struct Case {
        const char* zone;
        std::time_t moment;
        std::uint16_t time, date;
    };
    // Time packs as hour * 2048 + minute * 32 + second / 2, date as (year - 1980) * 512 + month *
    // 32 + day. So 13:45:31 gives 26624 + 1440 + 15 = 28079, and 2024-02-29 gives 22528 + 64 + 29
    // = 22621. Seven bits of year end at 2107; later moments take the last stamp whole, not just
    // its year. In a TZ value the sign counts westward, so "ABC-2" is two hours ahead of UTC.
    const Case cases[] = {
        {"UTC", 315532800, 0, 33},          // 1980-01-01 00:00:00
        {"UTC", 1709214331, 28079, 22621},  // 2024-02-29 13:45:31, odd second halved
        {"ABC-2", 1709249400, 3008, 22625}, // 23:30 UTC is 01:30 the next day at UTC+2
        {"UTC", 4354819199, 49021, 65439},  // 2107-12-31 23:59:59, the last that fits
        {"UTC", 4354819200, 49021, 65439},  // 2108-01-01 00:00:00 takes 2107-12-31 23:59:58
        {"UTC", 32517979200, 49021, 65439}, // 3000-06-15
        {"UTC", 14299200, 24576, 207},      // 1970-06-15 12:00: year 0, month and day kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.moment) + " " + c.zone);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        const Zip::DosDateTime stamp = Zip::dosDateTime(c.moment);
        // These checks do not end the test on failure, so the loop always reaches the restoring of
        // TZ below.
        EXPECT_EQ(stamp.time, c.time);
        EXPECT_EQ(stamp.date, c.date);
    }
    // TZ belongs to the whole process, so later tests would otherwise run in the last case's zone.
    // A variable that was unset is removed again, since an empty TZ is not the same as none.
    if (saved)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace vantrelle
