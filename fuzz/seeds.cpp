// Writes the seed corpus of every fuzz target: real files of the project's own making (disks at
// rest and in transit, their states, key text, volumes, READMEs, zips and armour, property lists,
// and a few hand-built shapes the writers never make but readers must take), one folder per target
// under the folder given first. The disk files come from the corpus of hostile files named
// second (tests/data/corpus). Seeds are made here each time, never kept as binaries.

#include "core/Bytes.h"
#include "core/Disk.h"
#include "core/Format.h"
#include "core/Genesis.h"
#include "core/Hop.h"
#include "core/KeyPair.h"
#include "core/KeyText.h"
#include "core/Label.h"
#include "core/Primitives.h"
#include "core/Rtf.h"
#include "core/Volume.h"
#include "core/Wrappers.h"
#include "core/Zip.h"
#include "platform/plist/Plist.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrelle;

namespace {

// Set once by main before the first seed is written. Every call of write below builds its path
// from it, so none may run earlier.
fs::path root;

// Reads in binary mode, so line breaks inside a disk file arrive unchanged. A file that cannot be
// opened throws, and as nothing here catches the exception, the run ends there.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A seed of the same name in the same target's folder is replaced, so a second run overwrites the
// first and names must differ within one target. Seeds that are no longer made are not removed
// from the folder.
void write(std::string_view target, std::string_view name, ByteView bytes) {
    const fs::path folder = root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// Copies the characters into bytes that own their storage, without a terminating zero.
Bytes text(std::string_view s) {
    const ByteView v = bytesOf(s);
    return {v.begin(), v.end()};
}

// Documents that use every part of the model the writer writes.
std::vector<RtfDocument> documents() {
    const RtfColor red{255, 0, 0};
    const RtfColor blue{0, 0, 200};
    return {
        {{{RtfAlignment::left, {{.text = "Hi"}}}}},
        {{{RtfAlignment::center, {{.text = "Title", .bold = true, .size = 36}}},
          {RtfAlignment::left,
           {{.text = "plain "},
            {.text = "italic", .italic = true},
            {.text = " under", .underline = true},
            {.text = " struck", .strike = true, .color = red},
            {.text = "\ttab\nline", .color = blue}}},
          {RtfAlignment::right, {}},
          {RtfAlignment::right, {{.text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 {a}\\b"}}}}},
        {{{RtfAlignment::left,
           {{.text = "see "},
            {.text = "the site", .underline = true, .link = "https://example.org/a?b=c"},
            {.text = " or "},
            {.text = "mail", .link = "mailto:someone@example.org"}}}}},
    };
}

// RTF the writer never produces but that arrives from other word processors: skipped
// destinations, \u with fallbacks, code page escapes, fields, unknown starred groups.
constexpr std::string_view foreignRtf[] = {
    R"rtf({\rtf1\ansi\ansicpg1252\cocoartf2709{\fonttbl\f0\fswiss\fcharset0 Helvetica;}{\colortbl;\red255\green0\blue0;\red0\green128\blue0;}{\*\expandedcolortbl;;}\pard\tx560\pardirnatural\qc\partightenfactor0\f0\fs28\cf1 caf\'e9 \'93quoted\'94\cf2\b bold\b0\par})rtf",
    R"rtf({\rtf1{\stylesheet{\s0 Normal;}}{\info{\title x}{\author y}}{\header head}{\footer foot}body{\footnote note}\par{\pict\pngblip 89504e47}\page\sect text\par})rtf",
    R"rtf({\rtf1\uc2\u8364 xx\uc0\u-10179\u-8704 \u233?\~\_\-\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\line\tab\par})rtf",
    R"rtf({\rtf1{\field{\*\fldinst{ HYPERLINK "https://example.org/x" \o "tip"}}{\fldrslt{\ul link}}} and {\field{\*\fldinst HYPERLINK "javascript:alert(1)"}{\fldrslt bad}}\par})rtf",
    R"rtf({\rtf1{\*\unknowndest skipped}{\*\generator g;}\fs-5 small\fs99999 big\strike s\strike0\ul u\ulnone\i i\i0\plain\cf7 x\par\pard\qr r\par\ql l\par})rtf",
    "{\\rtf1\r\n\\b\\\r\nline\\\nfeed\\'4\\'zz\\'41}}}{{{",
};

// A zip built by hand, for the shapes Zip::write never makes: stored entries, several
// entries, folders, archiver metadata and a comment.
struct Entry {
    std::string name;
    // The uncompressed content. The checksum and the uncompressed size are taken from it even when
    // the entry is deflated.
    Bytes data;
    bool deflated;
};

// Each pass of the loop appends the local header and content to one buffer and the matching
// central record to another. The central directory must follow all the entries, so it is joined on
// only when the loop is done.
Bytes handZip(const std::vector<Entry>& entries, std::string_view comment = {}) {
    Bytes out;
    Bytes directory;
    for (const Entry& e : entries) {
        // The bytes that go into the zip: the compressed form for a deflated entry, otherwise the
        // content as it is. Their size is the compressed size in both headers.
        const Bytes stored =
            e.deflated ? Primitives::run(Primitives::Operation::encode, e.data, Primitives::noLimit)
                       : e.data;
        // Taken before the header is appended, because the central record must point at the start
        // of the local header. The first entry gets 0.
        const std::uint32_t offset = std::uint32_t(out.size());
        // ZIP numbers its methods: 8 is deflate, 0 is stored.
        const std::uint16_t method = e.deflated ? 8 : 0;
        // Signature of a local file header. The fields after it have a fixed order and width, so
        // none of these calls can be swapped.
        putU32(out, 0x04034B50);
        // Version needed (20 means 2.0), flags, method, time and date. Zero flags mean that the
        // sizes stand in this header and not after the data. The date 0x21 is 1 January 1980: year
        // 0 since 1980, month 1 shifted left by 5, plus day 1, so 32 + 1 = 33.
        for (std::uint16_t v :
             {std::uint16_t(20), std::uint16_t(0), method, std::uint16_t(0), std::uint16_t(0x21)})
            putU16(out, v);
        putU32(out, Zip::crc32(e.data));
        putU32(out, std::uint32_t(stored.size()));
        putU32(out, std::uint32_t(e.data.size()));
        putU16(out, std::uint16_t(e.name.size()));
        // No extra field, so the content starts right after the name.
        putU16(out, 0);
        append(out, bytesOf(e.name));
        append(out, stored);

        putU32(directory, 0x02014B50);
        // The same values as in the local header, with one more in front: the version of the maker
        // comes before the version needed.
        for (std::uint16_t v : {std::uint16_t(20), std::uint16_t(20), std::uint16_t(0), method,
                                std::uint16_t(0), std::uint16_t(0x21)})
            putU16(directory, v);
        putU32(directory, Zip::crc32(e.data));
        putU32(directory, std::uint32_t(stored.size()));
        putU32(directory, std::uint32_t(e.data.size()));
        putU16(directory, std::uint16_t(e.name.size()));
        // Lengths of the extra field and the entry comment, the disk number and the internal
        // attributes, all zero. The external attributes after them take four bytes.
        for (int i = 0; i < 4; ++i) putU16(directory, 0);
        putU32(directory, 0);
        putU32(directory, offset);
        append(directory, bytesOf(e.name));
    }
    // Measured before the directory is appended, so it equals the total length of all local
    // headers, names and contents. With no entries it is 0.
    const std::uint32_t directoryOffset = std::uint32_t(out.size());
    append(out, directory);
    // End record: two zero disk numbers for a zip in one piece, then the entry count twice, for
    // this disk and for the whole zip.
    putU32(out, 0x06054B50);
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, std::uint16_t(entries.size()));
    putU16(out, std::uint16_t(entries.size()));
    putU32(out, std::uint32_t(directory.size()));
    putU32(out, directoryOffset);
    // The comment is the last thing in a zip, and its length must reach exactly to the end of the
    // bytes.
    putU16(out, std::uint16_t(comment.size()));
    append(out, bytesOf(comment));
    return out;
}

// The first half of each pair becomes the seed's file name. The order matters: heldDisks takes the
// volume at index 2, so a new one belongs after "files".
std::vector<std::pair<std::string, Volume>> volumes() {
    std::vector<std::pair<std::string, Volume>> all;
    all.emplace_back("empty", Volume());

    Volume readmeOnly;
    readmeOnly.setReadme(Rtf::fromPlainText("Hello.\nA second line.\n"));
    all.emplace_back("readme", readmeOnly);

    Volume files;
    files.setReadme(Rtf::write(documents()[1]));
    // These five entries vary the name (no extension, non-ASCII, leading dot, spaces and trailing
    // dots), the content (down to none at all) and the number, which runs from INT64_MIN through
    // -1 and 0 to INT64_MAX.
    files.put("notes.txt", text("some notes\n"), 1700000000);
    files.put("B", Bytes(300, 0x42), -1);
    files.put("\xC3\xA9t\xC3\xA9.txt", text("summer"), 0);
    files.put(".hidden", {}, INT64_MAX);
    files.put("a b...", Bytes{0, 1, 2, 3}, INT64_MIN);
    all.emplace_back("files", files);

    Volume full;
    // Fills the volume to exactly the entry limit. The padded index keeps the names distinct, and
    // the single content byte is the index modulo 256: an index of 300 would give "f300" and the
    // byte 44.
    for (std::size_t i = 0; i < Format::maxEntries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03zu", i);
        full.put(name, Bytes{std::uint8_t(i)}, std::int64_t(i));
    }
    all.emplace_back("full", full);

    Volume longName;
    // A name of exactly the greatest allowed length.
    longName.put(std::string(Format::maxNameBytes, 'n'), text("x"), 1);
    all.emplace_back("long-name", longName);
    return all;
}

// Property lists of the shape label drafts are stored in: a dictionary of data and numbers
// holding a list of layers (pictures, ink, words).
std::vector<plist::Value> propertyLists() {
    using plist::Value;
    const plist::Dictionary picture{{"cx", Value(160.0)},
                                    {"cy", Value(-3.5)},
                                    {"angle", Value(0.25)},
                                    {"scale", Value(1.0)},
                                    {"picture", Value(Bytes{0x89, 'P', 'N', 'G', 0, 1, 2})},
                                    {"width", Value(120.0)}};
    // The text holds a character outside the basic plane, which a binary property list stores as a
    // UTF-16 surrogate pair.
    const plist::Dictionary words{{"cx", Value(10.0)},
                                  {"cy", Value(20.0)},
                                  {"angle", Value(0.0)},
                                  {"scale", Value(2.0)},
                                  {"words", Value("caf\xC3\xA9 \xF0\x9F\x98\x80")},
                                  {"size", Value(18.0)},
                                  {"color", Value(std::int64_t(0xFF2040))}};
    // Mixes whole numbers, reals, data, a boolean and nested containers. The value of "big" is 2
    // to the power 40, too large for a 32-bit integer, and the same picture stands twice in the
    // list.
    const plist::Dictionary draft{
        {"labelHash", Value(Bytes(32, 0xAB))},
        {"base", Value(Bytes(64, 0xFF))},
        {"nextFrontLine", Value(std::int64_t(3))},
        {"nextBackLine", Value(0.0)},
        {"layers", Value(plist::Array{Value(picture), Value(words), Value(picture),
                                      Value(plist::Dictionary{{"ink", Value(Bytes(40, 7))}})})},
        {"flag", Value(true)},
        {"big", Value(std::int64_t(1) << 40)}};
    // Roots that are not dictionaries. A binary property list keeps lengths up to 14 in the marker
    // byte, so the 300-character string needs a separate length, and one wider than a byte.
    return {Value(draft), Value(plist::Array{Value("a"), Value(false), Value(std::int64_t(-1))}),
            Value(std::string(300, 'x'))};
}

// Cards the way desktop address books, khard and phones write them.
const std::pair<std::string, std::string_view> cards[] = {
    {"address-book.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane\r\n  Doe\r\n"
     "ORG:Acme\\, Inc.\\;Research;Lab\r\nitem1.EMAIL;type=INTERNET:jane@example.org\r\n"
     "item2.URL;type=pref:http\\://example.org/jane\r\n"
     "item2.X-ABLabel:_$!<HomePage>!$_\r\nitem3.URL:wembix:one\r\n"
     "item3.X-ABLabel:Vantrelle\r\nX-UNKNOWN;X-PARAM=\"a:b\":strange\\nvalue\r\n"
     "END:VCARD\r\n"},
    {"khard.vcf",
     "BEGIN:VCARD\nVERSION:4.0\nUID:1234\nFN:Zo\xC3\xAB\nEMAIL;TYPE=home:z@example.org\n"
     "URL:wembix:two\nEND:VCARD\n"},
    {"phone.vcf", "\xEF\xBB\xBF"
                  "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                  "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
                  "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen=20=\r\nM=C3=BCller\r\n"
                  "ORG;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:B=E4ckerei\r\nAGENT:\r\nBEGIN:VCARD\r\n"
                  "FN:The Agent\r\nEND:VCARD\r\nURL;ENCODING=QUOTED-PRINTABLE:wembix:ab=\r\n"
                  "cd=\r\nEND:VCARD\r\n"},
};

// Keys from fixed seeds, so that every run writes the same seeds.
KeyPair keyOf(std::uint8_t n) {
    // The seed is the byte n repeated 32 times, so equal numbers give equal keys and the two
    // parties of a hand-over need different ones.
    return KeyPair(Bytes(32, n));
}

// Real disks as their holders keep them: made, labelled, filled and handed on, with stamps too
// cheap to cost time.
std::vector<std::pair<std::string, Disk>> heldDisks() {
    const KeyPair alice = keyOf(1), bob = keyOf(2);
    // Used both to make the stamp in send and to accept it in receive.
    const StampParams cheap{8, 0};
    const std::int64_t now = 1700000000;

    const Disk blank = Disk::mint(alice, std::nullopt, now);
    Bytes pixels(Format::labelPixelBytes);
    // Each run of 960 bytes holds one value, counting up from 0. The 307,200 bytes make 320 runs,
    // so the value wraps after 255 and runs 256 to 319 repeat 0 to 63.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i / 960);
    Disk full = Disk::mint(alice, pixels, now);
    // The volume named "files". It is put in before the disk is sent, so the sent disk carries it
    // too.
    full.volume() = volumes()[2].second;
    // Sent unsealed to bob's public key one second after minting, then received with bob's key
    // pair.
    Disk handedOn = Disk::receive(
        full.send(alice, bob.publicKey(), {.sealed = false, .stamp = cheap, .now = now + 1}), bob,
        {cheap, StampCheck::latest, 100});
    // Bob holds the disk now, so his key sets the label. This seed therefore differs from "full"
    // in its label as well as its chain.
    handedOn.setLabel(bob, Label::blankPixels());

    return {{"blank", blank}, {"full", full}, {"handed-on", handedOn}};
}

// A disk's state without its label pixels, the form the state target reads.
Bytes withoutPixels(const Disk& disk) {
    // The reverse of what the state target does with its input: it puts a block of pixels back at
    // the same offset. Both computations must agree, or the target would insert the pixels in the
    // wrong place.
    Bytes state = disk.serializeState();
    // The label follows the genesis, a four-byte hop count and the hops. A disk that was never
    // handed on has no hops, so its label starts at Genesis::size + 4.
    const auto labelAt = std::ptrdiff_t(Genesis::size + 4 + disk.chain().size() * Hop::size);
    state.erase(state.begin() + labelAt,
                state.begin() + labelAt + std::ptrdiff_t(Format::labelPixelBytes));
    return state;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    const fs::path corpus = argv[2];
    int n = 0;
    for (const plist::Value& value : propertyLists())
        write("plist_fuzz", "value-" + std::to_string(n++), plist::write(value));

    for (const auto& [name, volume] : volumes()) write("volume_fuzz", name, volume.serialize());

    n = 0;
    for (const RtfDocument& document : documents())
        write("rtf_fuzz", "written-" + std::to_string(n++), Rtf::write(document));
    // Every kind of line break, an empty line, a non-ASCII letter, a tab, and the braces and
    // backslash that RTF has to escape.
    write("rtf_fuzz", "plain", Rtf::fromPlainText("one\r\ntwo\rthree\n\n\xC3\xA9\t{}\\"));
    n = 0;
    for (std::string_view rtf : foreignRtf)
        write("rtf_fuzz", "foreign-" + std::to_string(n++), bytesOf(rtf));

    const KeyPair key = keyOf(7);
    std::string upper = key.publicKey().text();
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::pair<std::string, std::string> texts[] = {
        {"public", key.publicKey().text()},
        {"secret", key.secretText()},
        {"upper-spaced", " \t\n" + upper + "\r\n\u2003"},
        // Good checksums over bytes the point checks refuse: the identity, a y that is not
        // below the field prime, a point of order 8.
        {"identity", KeyText::format(Format::publicKeyPrefix,
                                     Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"non-canonical",
         KeyText::format(Format::publicKeyPrefix,
                         Bytes{0xED, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"order-8",
         KeyText::format(Format::publicKeyPrefix,
                         Bytes{0x26, 0xE8, 0x95, 0x8F, 0xC2, 0xB2, 0x27, 0xB0, 0x45, 0xC3, 0xF4,
                               0x89, 0xF2, 0xEF, 0x98, 0xF0, 0xD5, 0xDF, 0xAC, 0x05, 0xD3, 0xC6,
                               0x33, 0x39, 0xB1, 0x38, 0x02, 0x88, 0x6D, 0x53, 0xFC, 0x05})},
    };
    // Inside this loop text is the second half of the pair and hides the function of that name.
    for (const auto& [name, text] : texts) write("keys_fuzz", name, bytesOf(text));
    // The raw key is 32 bytes long, the one length that the keys target also passes straight to
    // the point checks.
    write("keys_fuzz", "public-bytes", key.publicKey().bytes());

    for (const auto& [name, disk] : heldDisks()) write("state_fuzz", name, withoutPixels(disk));

    // Contact cards as address books write them, and contacts files with every line break
    // and a line that is no entry.
    for (const auto& [name, card] : cards) write("vcard_fuzz", name, bytesOf(card));
    const std::string keyText = key.publicKey().text(), otherText = keyOf(8).publicKey().text();
    write("contacts_fuzz", "sorted", bytesOf("Ann\t" + keyText + "\nBo\t" + otherText + "\n"));
    // A byte order mark, stray tabs and a space around the name, a line without a tab, an
    // upper-case key and a line whose key is no key. The breaks are CR LF, CR, U+0085, U+2028,
    // form feed and vertical tab.
    write("contacts_fuzz", "hand-edited",
          bytesOf("\xEF\xBB\xBF\t\tZo\xC3\xAB \t" + otherText + "\r\nno tab\r\xC2\x85" + "x\t" +
                  upper + "\xE2\x80\xA8\fAnn\tnot a key\v"));

    // The disk files are the corpus of hostile files the core's tests read, good ones
    // included; the wrappers target gets each of them zipped and armoured as well.
    for (const auto& entry : fs::directory_iterator(corpus)) {
        // The comparison is exact, so other files in the corpus folder, and names ending in upper
        // case, are passed over.
        if (entry.path().extension() != ".wembix") continue;
        const std::string name = entry.path().stem();
        const Bytes disk = readFile(entry.path());
        write("envelope_fuzz", name + ".wembix", disk);
        write("wrappers_fuzz", name + ".wembix", disk);
        write("wrappers_fuzz", name + ".zip", Wrappers::zip(disk, name + ".wembix"));
        const std::string armoured = Wrappers::armor(disk);
        write("wrappers_fuzz", name + ".txt", bytesOf(armoured));
        std::string quoted = "Here it is:\n\n";
        // Puts "> " before each line, as mail programs quote a message. For "ab\ncd\n" the first
        // pass finds the break at 2, copies three characters and moves on to 3; the second ends at
        // 6, the size. The armour must end with a line break, because the step to the next line
        // relies on finding one.
        for (std::size_t at = 0; at < armoured.size();) {
            const std::size_t end = armoured.find('\n', at);
            quoted += "> " + armoured.substr(at, end - at + 1);
            at = end + 1;
        }
        write("wrappers_fuzz", name + "-quoted.txt", bytesOf(quoted));
    }
    // This one file must exist in the corpus under exactly this name; the hand-built zips below
    // all carry it.
    const Bytes disk = readFile(corpus / "good-at-rest.wembix");
    // A stored entry in a folder, with its ending partly in upper case, which the reader must
    // still recognise.
    write("wrappers_fuzz", "stored.zip", handZip({{"DIR/Disk.WEMBIX", disk, false}}));
    // Three names end in ".wembix", but only the last entry holds a disk. The "__MACOSX" and "._"
    // entries are the companions that macOS archivers add, here with a few bytes of filler.
    write("wrappers_fuzz", "several.zip",
          handZip({{"__MACOSX/._a.wembix", text("fork"), false},
                   {"folder/", {}, false},
                   {"notes.txt", text("notes"), true},
                   {"dir/._b.wembix", text("fork"), true},
                   {"a.wembix", disk, true}},
                  "a comment"));
    // The same disk under two plain names, once stored and once deflated: the case of several
    // disks that the zip reader refuses.
    write("wrappers_fuzz", "two-disks.zip",
          handZip({{"a.wembix", disk, false}, {"b.wembix", disk, true}}));
    return 0;
}
