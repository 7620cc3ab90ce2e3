/*
 * Checks the title and the sentence shown for each holder of a disk, using custody chains written
 * by hand, so no real disk or Library is needed. Each case in the table pairs a chain with an
 * index for the label and an optional own key. The loop builds the names afresh for each case,
 * then compares title and line row by row.
 */
#include "app/Window/DiskPanel/History/HistoryLines.h"

#include "app/Library/TestKeys.h"
#include "support/QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vantrelle::test {
namespace {

const PublicKey you = keyNumber(1);
const PublicKey b = keyNumber(2);
const PublicKey stranger = keyNumber(3);

// The contact book of these tests: B, and the user's own key under "Me".
KeyNames namesFor(std::optional<PublicKey> own) {
    KeyNames names;
    names.own = own;
    // Captures nothing, since the keys are namespace constants, so the returned names stay valid
    // after this function ends. The user's key has a contact too: with own set the title is still
    // "You", and "Me" appears only without it.
    names.person = [](const PublicKey& key) -> std::optional<Person> {
        if (key == b) return Person{QStringLiteral("name:B"), QStringLiteral("B"), {}, b, false};
        if (key == you)
            return Person{QStringLiteral("name:Me"), QStringLiteral("Me"), {}, you, false};
        return std::nullopt;
    };
    return names;
}

// The first row of a chain: no sender and no flags.
CustodyEntry made(const PublicKey& maker) {
    return {maker, 1700000000, {}, {}, {}};
}
// The flags tell what the sender did before handing over, so they surface in the row above this
// entry. For example, hop(you, b, true, std::nullopt) adds "changed what was on it" to your row,
// not to B's.
CustodyEntry hop(const PublicKey& from, const PublicKey& to, std::optional<bool> contents,
                 std::optional<bool> label, std::int64_t since = 1700000100) {
    return {to, since, from, contents, label};
}

struct Case {
    const char* name;
    std::vector<CustodyEntry> custody;
    // Index into custody of the holder who set the label, or -1 when it cannot be placed. Index 0
    // adds no words, as the maker's row never mentions the label.
    std::int64_t labelSetBy;
    std::optional<PublicKey> own;
    std::vector<QString> titles;
    std::vector<QString> lines;
};

TEST(HistoryLines, NamesEachHolderAndSaysWhatTheyDid) {
    // Taken from the key itself, so the expected texts follow whatever shortForm() returns.
    const QString strangerShort = QString::fromStdString(stranger.shortForm());
    const std::vector<Case> cases = {
        {"the worked example: made by the user, filled, sent to B who relabels and sends back",
         {made(you), hop(you, b, true, std::nullopt), hop(b, you, false, true)},
         // B's label is both flagged on the hop back and placed by the index: said once.
         1,
         you,
         {"You", "B", "You"},
         {"Made it, changed what was on it, gave it to B",
          "Got it from you, changed the label, gave it to you", "Got it from B, has it now"}},
        {"a disk never sent", {made(you)}, 0, you, {"You"}, {"Made it, has it now"}},
        {"the maker's row never says it changed the label, even when the label was set at making",
         {made(you), hop(you, b, false, std::nullopt)},
         0,
         you,
         {"You", "B"},
         {"Made it, gave it to B", "Got it from you, has it now"}},
        {"the current holder who relabelled gets it in the last row",
         {made(you), hop(you, b, false, std::nullopt)},
         1,
         you,
         {"You", "B"},
         {"Made it, gave it to B", "Got it from you, changed the label, has it now"}},
        {"a label that cannot be placed and absent flags add nothing",
         {made(you), hop(you, b, std::nullopt, std::nullopt)},
         -1,
         you,
         {"You", "B"},
         {"Made it, gave it to B", "Got it from you, has it now"}},
        {"a holder in no contact is shown by the key's short form, in titles and lines",
         {made(stranger), hop(stranger, you, true, std::nullopt)},
         -1,
         you,
         {strangerShort, "You"},
         {"Made it, changed what was on it, gave it to you",
          "Got it from " + strangerShort + ", has it now"}},
        {"without a key of the user's own, the user's key is named by its contact",
         {made(you), hop(you, b, false, std::nullopt)},
         -1,
         std::nullopt,
         {"Me", "B"},
         {"Made it, gave it to B", "Got it from Me, has it now"}},
        {"times that run backwards are shown as recorded",
         {made(you), hop(you, stranger, false, std::nullopt, 5)},
         -1,
         you,
         {"You", strangerShort},
         {"Made it, gave it to " + strangerShort, "Got it from you, has it now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyNames names = namesFor(c.own);
        // Stops the test here on a mismatch, before titles could be read past its end below.
        ASSERT_EQ(c.titles.size(), c.custody.size());
        for (std::size_t i = 0; i < c.custody.size(); ++i) {
            EXPECT_EQ(names.title(c.custody[i].holder), c.titles[i]) << "row " << i;
            EXPECT_EQ(historyLine(c.custody, c.labelSetBy, i, names), c.lines[i]) << "row " << i;
        }
    }
}

} // namespace
} // namespace vantrelle::test
