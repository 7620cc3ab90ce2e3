// The contacts file: what reading accepts, its order, and what a change writes.

#include "app/Library/ContactsFile.h"
#include "TestKeys.h"
#include "app/Library/AppError.h"
#include "core/DiskError.h"
#include "support/QtPrinters.h"
#include "support/Refusal.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrelle {
namespace {

using test::keyNumber;

// Bytes rather than a QString, because the tests build file contents from raw bytes, some of which
// are not valid UTF-8.
QByteArray textOf(std::uint8_t n) {
    return test::keyText(n).toUtf8();
}

// Key 1's text with one letter changed: the checksum no longer matches.
QByteArray mistyped() {
    QByteArray text = textOf(1);
    // The replacement depends on the letter already there: a fixed 'a' would leave the text
    // unchanged, and still valid, whenever an 'a' stood at that index.
    text[20] = text[20] == 'a' ? 'b' : 'a';
    return text;
}

// Names keep the order of the entries, so comparing the list checks sorting as well as content.
QStringList namesOf(const std::vector<ContactsFile::Entry>& entries) {
    QStringList names;
    for (const ContactsFile::Entry& entry : entries) names += entry.name;
    return names;
}

mode_t modeOf(const QString& path) {
    // Zeroed first, so a failed stat gives mode 0 and the caller's comparison fails too.
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

class ContactsFileTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Built from `dir`, so it must be declared after it. The identity folder does not exist until
    // a test or a store makes it.
    QString path = dir.filePath("identity/contacts");
    // Takes the default locale while the fixture is constructed, before SetUp replaces it;
    // TearDown puts it back for the tests that follow.
    QLocale saved;

    // Names sort under the user's locale; these tests read as an English speaker's.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(saved); }

    // Replaces the whole file, making its folder if needed. The bytes are flushed when `file` goes
    // out of scope, so the code under test can read them at once.
    void put(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray content() {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Catches AppError alone; an exception of another type escapes and fails the test.
    QString errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const AppError& error) {
            return error.sentence();
        }
        return "(no error)";
    }
};

TEST_F(ContactsFileTest, EveryLineBreakEndsALine) {
    for (const char* separator : {"\n", "\v", "\f", "\r", "\r\n", "\xc2\x85", "\xe2\x80\xa8",
                                  "\xe2\x80\xa9", "\n\n\r\n\r"}) {
        // Written in reverse order, so the result also shows sorting. The last separator adds
        // empty lines, which must yield no entries.
        QByteArray bytes = "bob\t" + textOf(2) + separator + "ann\t" + textOf(1) + separator;
        std::vector<ContactsFile::Entry> entries = ContactsFile::parse(bytes);
        EXPECT_EQ(namesOf(entries), QStringList({"ann", "bob"}))
            << QByteArray(separator).toHex().toStdString();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].key, keyNumber(1));
    }
}

TEST_F(ContactsFileTest, ALineIsANameATabAndAKey) {
    // Shows first that the mistyped key is refused for its checksum, so the "wrong checksum" case
    // below is not skipped for some other reason.
    const std::string refusal =
        test::refusalOf([&] { PublicKey::fromText(mistyped().toStdString()); }, DiskError::badKey);
    EXPECT_NE(refusal.find("checksum"), std::string::npos) << refusal;
    struct Case {
        const char* what;
        QByteArray line;
        std::optional<QString> name; // none: skipped
    };
    // Empty fields do not count: "Ann", two tabs and a key are still two fields, while a tab and a
    // key are just one, hence no name.
    const Case cases[] = {
        {"plain", "Ann\t" + textOf(1), "Ann"},
        {"leading tabs", "\t\tAnn\t" + textOf(1), "Ann"},
        {"two tabs between", "Ann\t\t" + textOf(1), "Ann"},
        {"key in capitals", "Ann\t" + textOf(1).toUpper(), "Ann"},
        {"key text with spaces around", "Ann\t  " + textOf(1) + " ", "Ann"},
        {"name kept untrimmed", " Ann \t" + textOf(1), " Ann "},
        {"nothing after the tab", "Ann\t", std::nullopt},
        {"no tab", "Ann " + textOf(1), std::nullopt},
        {"no name", "\t" + textOf(1), std::nullopt},
        {"wrong checksum", "Ann\t" + mistyped(), std::nullopt},
        {"a third field", "Ann\t" + textOf(1) + "\tnote", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ContactsFile::Entry> entries = ContactsFile::parse(c.line);
        if (!c.name) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, *c.name);
        EXPECT_EQ(entries[0].key, keyNumber(1));
    }
}

TEST_F(ContactsFileTest, ReadingSortsByNameAndForgivesEverything) {
    // É shows that sorting follows the locale: by code point, Émile would come after zed instead
    // of between bob and zed.
    put("zed\t" + textOf(1) + "\nbob\t" + textOf(2) + "\nAnn\t" + textOf(3) + "\nÉmile\t" +
        textOf(4) + "\nann\t" + textOf(5) + "\n");
    std::vector<ContactsFile::Entry> entries = ContactsFile::read(path);
    // Names that differ only in letter case keep the file's order.
    EXPECT_EQ(namesOf(entries), QStringList({"Ann", "ann", "bob", "Émile", "zed"}));

    EXPECT_TRUE(ContactsFile::read(dir.filePath("missing")).empty());
    EXPECT_TRUE(ContactsFile::read(dir.path()).empty());
    // The byte 0xff cannot occur in UTF-8, and that one byte costs the valid ann line as well.
    put("ann\t" + textOf(1) + "\n\xff\n");
    EXPECT_TRUE(ContactsFile::read(path).empty());
}

// The file is written from what reading accepted: case variants of the name give way to the
// new entry, skipped lines vanish, and every line ends in a line feed.
TEST_F(ContactsFileTest, StoringReplacesTheNameInAnyLetterCase) {
    put("ann\t" + textOf(1) + "\r\nbroken line\nbob\t" + mistyped() + "\nANN\t" + textOf(2) +
        "\ncarl\t" + textOf(3));
    // Tabs and spaces at the ends of the name are trimmed, not refused. Both "ann" and "ANN" give
    // way, and carl's line, which had no line break, gains one.
    ContactsFile::store(path, keyNumber(4), " \tAnn \t");
    EXPECT_EQ(content(), "Ann\t" + textOf(4) + "\ncarl\t" + textOf(3) + "\n");

    // A name of nothing but spaces is written, and reading skips it.
    ContactsFile::store(path, keyNumber(5), "   ");
    // The trimmed name is empty and sorts first, leaving a line that starts with its tab.
    EXPECT_EQ(content(), "\t" + textOf(5) + "\nAnn\t" + textOf(4) + "\ncarl\t" + textOf(3) + "\n");
    EXPECT_EQ(namesOf(ContactsFile::read(path)), QStringList({"Ann", "carl"}));
}

// A tab or a line break inside a name would forge lines of the file.
TEST_F(ContactsFileTest, NamesWithTabsOrLineBreaksAreRefused) {
    // Some literals are split because a hex escape takes in every hex digit after it, and 'b' is
    // one. The last name shows that a line break at the end is refused, although a tab there is
    // trimmed.
    for (const char* name : {"a\tb", "a\nb", "a\rb", "a\vb", "a\fb",
                             "a\xc2\x85"
                             "b",
                             "a\xe2\x80\xa8"
                             "b",
                             "a\xe2\x80\xa9"
                             "b",
                             "Ann\n"}) {
        EXPECT_EQ(
            errorOf([&] { ContactsFile::store(path, keyNumber(1), QString::fromUtf8(name)); }),
            "A name cannot contain a tab or a line break.")
            << QByteArray(name).toHex().toStdString();
    }
    // The name is checked before anything touches the disk, so not even the folder is made.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
}

TEST_F(ContactsFileTest, TheFileIsPrivate) {
    // With no mask, the modes below come from the code itself; a umask of 077 would make a file
    // created with 0666 look private. The mask belongs to the whole process, so it is restored
    // straight after the store.
    mode_t old = ::umask(0);
    ContactsFile::store(path, keyNumber(1), "Ann");
    ::umask(old);
    EXPECT_EQ(modeOf(QFileInfo(path).path()), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
}

// A file that is there but cannot be read is not replaced by one that has lost its entries.
TEST_F(ContactsFileTest, AFileThatCannotBeReadIsLeftAlone) {
    // In Latin-1 0xe9 is é, but in UTF-8 it opens a three-byte sequence that the tab cannot
    // continue. Reading treats such a file as empty; a change must fail instead, or saving would
    // wipe it.
    const QByteArray latin1 = "Ren\xe9\t" + textOf(1) + "\n";
    put(latin1);
    const QString notUtf8 = "The contacts file is not UTF-8 text, so it was left as it is. "
                            "Correct or remove it, then try again.";
    EXPECT_EQ(errorOf([&] { ContactsFile::store(path, keyNumber(2), "Ann"); }), notUtf8);
    EXPECT_EQ(errorOf([&] { ContactsFile::remove(path, "Ann"); }), notUtf8);
    EXPECT_EQ(content(), latin1);

    QFile::remove(path);
    // A folder now stands at the file's own path, so opening it fails for a reason other than its
    // text.
    QDir().mkpath(path);
    EXPECT_EQ(errorOf([&] { ContactsFile::store(path, keyNumber(2), "Ann"); }), "Is a directory");
}

TEST_F(ContactsFileTest, RemovingTakesTheExactNameOnly) {
    put("Ann\t" + textOf(1) + "\nann\t" + textOf(2) + "\nAnn\t" + textOf(3) + "\n");
    // Both "Ann" lines go, keys 1 and 3, while "ann" stays: unlike storing, removing respects
    // letter case.
    ContactsFile::remove(path, "Ann");
    EXPECT_EQ(content(), "ann\t" + textOf(2) + "\n");
    ContactsFile::remove(path, "ann");
    // Removing the last entry leaves an empty file, not a missing one; content() would fail if it
    // could not open it.
    EXPECT_EQ(content(), "");

    // Removing never makes the folder.
    QString elsewhere = dir.filePath("none/contacts");
    // A missing file is no obstacle to reading, so the failure comes from saving into a folder
    // that is not there.
    EXPECT_EQ(errorOf([&] { ContactsFile::remove(elsewhere, "Ann"); }),
              "The contacts file could not be saved: No such file or directory.");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none")));
}

} // namespace
} // namespace vantrelle
