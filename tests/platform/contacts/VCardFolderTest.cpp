// The vCard folder on real files in a temporary folder: access from the folder's state, the
// scan with its bounds, where new cards go, and changes that keep the rest of a card.

#include "platform/contacts/VCardFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrelle {

// Drives a VCardFolder against a real directory and checks both what the store reports and what it
// leaves on disk. The fixture's root does not exist until requestAccess() makes it, so tests that
// need cards call that first and then write files with put(), going past the store. Refusals
// arrive as ContactsError, which errorOf() turns into a sentence to compare. The umask, file size
// limit, signal handler and environment variable belong to the whole process, so a test that
// changes one puts it back.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The name and URL go in as they are, neither escaped nor folded. The X-KEEP line holds a
// backslash escape that a parse and rewrite could alter, which a byte comparison would then show.
QByteArray cardNamed(const char* name, const char* url) {
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + name +
           "\r\nX-KEEP:\\,as is\r\nURL:" + url + "\r\nEND:VCARD\r\n";
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Drops the file type bits, so the result compares directly with a value such as 0700.
    return info.st_mode & 07777;
}

QStringList idsOf(const QList<ContactCard>& cards) {
    QStringList ids;
    for (const ContactCard& card : cards) ids += card.id;
    return ids;
}

QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ContactsError& error) {
        return error.sentence();
    }
    // Returned when nothing was thrown, so a missing refusal shows up as a readable mismatch.
    // Exceptions of other types are not caught here.
    return "(no error)";
}

class VCardFolderTest : public ::testing::Test {
  protected:
    // These three are initialised in this order, each from the one before. Destruction runs
    // backwards, so the store is gone before its folder is deleted.
    QTemporaryDir dir;
    QString root = dir.filePath("contacts");
    VCardFolder store{root};

    void put(const QString& id, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(QDir(root).filePath(id)).path());
        QFile file(QDir(root).filePath(id));
        // A failed ASSERT returns from put() only; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray bytesOf(const QString& id) {
        QFile file(QDir(root).filePath(id));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << id.toStdString();
        return file.readAll();
    }
    QList<ContactCard> all(CardStore::Order order = CardStore::Order::stored) {
        return store.enumerate(order).result();
    }
};

TEST_F(VCardFolderTest, AccessFollowsTheFolder) {
    EXPECT_EQ(store.status(), CardStore::Status::notDetermined);
    EXPECT_TRUE(all().isEmpty());
    EXPECT_EQ(errorOf([&] { store.card("a.vcf"); }),
              "The contacts folder " + root + " cannot be read and written.");

    // With the umask cleared, the new folder shows the exact mode that was asked for. Under a
    // umask of 077 even a request for 0777 would come out as 0700 and pass.
    mode_t old = ::umask(0);
    EXPECT_TRUE(store.requestAccess());
    ::umask(old);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(store.status(), CardStore::Status::authorised);

    // Asking again changes nothing of a folder that exists.
    ::chmod(QFile::encodeName(root).constData(), 0750);
    EXPECT_TRUE(store.requestAccess());
    EXPECT_EQ(modeOf(root), 0750u);

    // A file where the folder should be, or a folder under one, is refused, and stays.
    VCardFolder file{dir.filePath("file")};
    // The store was constructed before this file exists, so its denied status below must come from
    // looking at the disk when asked.
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    // The parent here is a plain file, which must count as denied and not as a folder that is
    // merely still to be made.
    VCardFolder under{dir.filePath("file/contacts")};
    for (VCardFolder* refused : {&file, &under}) {
        EXPECT_EQ(refused->status(), CardStore::Status::denied);
        EXPECT_FALSE(refused->requestAccess());
        EXPECT_TRUE(refused->enumerate(CardStore::Order::stored).result().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("file")).isFile());
}

// Permissions do not bind the superuser, so a test run as root looks through the eyes of
// "nobody", in a child process, at a folder that "nobody" owns.
CardStore::Status statusSeenByOwner(const QString& root) {
    if (::geteuid() != 0) return VCardFolder(root).status();
    const passwd* nobody = ::getpwnam("nobody");
    // No case expects this status, so a system without that user fails the check visibly.
    if (nobody == nullptr) return CardStore::Status::restricted;
    QByteArray path = QFile::encodeName(root);
    EXPECT_EQ(::chown(path.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. The
        // child leaves through _exit so that it does not run the exit handlers it inherited from
        // the test program.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(99);
        ::_exit(int(VCardFolder(root).status()));
    }
    int result = 0;
    EXPECT_EQ(::waitpid(child, &result, 0), child);
    // The exit code carries the status back, as the child's memory is its own after the fork.
    return CardStore::Status(WEXITSTATUS(result));
}

TEST_F(VCardFolderTest, AFolderTheUserCannotReadOrWriteIsRefused) {
    ASSERT_TRUE(store.requestAccess());
    // The temporary folder above must let the owner through.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
    // Each denied mode takes one owner bit from 0700: 0300 lacks read, 0500 write and 0600 search.
    // All three are needed.
    const std::pair<mode_t, CardStore::Status> cases[] = {
        {0700, CardStore::Status::authorised},
        {0300, CardStore::Status::denied},
        {0500, CardStore::Status::denied},
        {0600, CardStore::Status::denied},
    };
    for (auto [mode, status] : cases) {
        ::chmod(QFile::encodeName(root).constData(), mode);
        EXPECT_EQ(statusSeenByOwner(root), status) << std::oct << mode;
    }
    ::chmod(QFile::encodeName(root).constData(), 0700);
}

// Cards in the folder and one level of subfolders, by name; everything else is left out
// without stopping the scan.
TEST_F(VCardFolderTest, ScanSkipsWhatIsNotAReadableCard) {
    ASSERT_TRUE(store.requestAccess());
    put("b.vcf", cardNamed("Bea", "wembix:b"));
    put("a.VCF", cardNamed("anna", "wembix:a"));
    put("work/c.vcf", cardNamed("Carl", "wembix:c"));
    put("home/d.vcf", cardNamed("Dora", "wembix:d"));
    put("home/deeper/e.vcf", cardNamed("Eve", "wembix:e"));
    put(".hidden.vcf", cardNamed("Hidden", "wembix:h"));
    put("notes.txt", cardNamed("Text", "wembix:t"));
    put("broken.vcf", "BEGIN:VCARD\r\nFN:Half");
    put("huge.vcf", cardNamed("Huge", "wembix:huge"));
    // The card at the start of the file is still whole, so only the size, one byte past the limit,
    // can rule it out.
    ASSERT_TRUE(QFile::resize(QDir(root).filePath("huge.vcf"), VCardFolder::maximumCardBytes + 1));
    QDir(root).mkpath("folder.vcf");
    // Opening a pipe for reading normally waits for a writer, so a scan that opened it without
    // checking its type could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(root).filePath("pipe.vcf")).constData(), 0600), 0);
    put("locked.vcf", cardNamed("Locked", "wembix:l"));
    ::chmod(QFile::encodeName(QDir(root).filePath("locked.vcf")).constData(), 0);
    // Root reads the file despite its mode of 0, so the expected lists depend on who runs the
    // test.
    QStringList locked = ::geteuid() == 0 ? QStringList{"locked.vcf"} : QStringList{};

    QList<ContactCard> cards = all();
    // Stored order puts the root's own files before those in subfolders, and home before work,
    // although work was written first.
    EXPECT_EQ(idsOf(cards),
              QStringList({"a.VCF", "b.vcf"}) + locked + QStringList({"home/d.vcf", "work/c.vcf"}));
    EXPECT_EQ(cards.first(), (ContactCard{"a.VCF", "anna", "", {}, {"wembix:a"}}));

    // Sorting uses the full name across folders and ignores case: by plain character codes "Bea"
    // would come before "anna". Carl in work now precedes Dora in home.
    QStringList byName = idsOf(all(CardStore::Order::byName));
    EXPECT_EQ(byName, QStringList({"a.VCF", "b.vcf", "work/c.vcf", "home/d.vcf"}) + locked);

    // What the scan passes over silently is an error when asked for by id. This sentence is the
    // system's own text for EFBIG.
    EXPECT_EQ(errorOf([&] { store.card("huge.vcf"); }), "File too large");
    EXPECT_EQ(errorOf([&] { store.card("broken.vcf"); }),
              "That card could not be read as a vCard.");
    EXPECT_EQ(errorOf([&] { store.card("pipe.vcf"); }),
              "That card is no longer in the contacts folder.");
}

TEST_F(VCardFolderTest, IdsNameCardFilesInTheFolderOnly) {
    ASSERT_TRUE(store.requestAccess());
    put("sub/x.vcf", cardNamed("X", "u"));
    // A real, valid card beside the root, so an id that climbed out of the folder would succeed
    // and be noticed.
    QFile outside(dir.filePath("outside.vcf"));
    outside.open(QIODevice::WriteOnly);
    outside.write(cardNamed("Outside", "u"));
    outside.close();
    // The system would resolve "sub//x.vcf" to the existing card, yet it is refused: only the
    // plain spelling of an id is accepted.
    for (const char* id : {"../outside.vcf", "sub/../../outside.vcf", "/etc/passwd", "sub/x",
                           ".x.vcf", "sub/.x.vcf", "a/b/c.vcf", "", "missing.vcf", "sub//x.vcf"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(errorOf([&] { store.card(id); }),
                  "That card is no longer in the contacts folder.");
        EXPECT_EQ(errorOf([&] { store.addUrl(id, "L", "u"); }),
                  "That card is no longer in the contacts folder.");
    }
    EXPECT_EQ(store.card("sub/x.vcf").fullName, "X");
}

TEST_F(VCardFolderTest, NewCardsGoToTheOnlySubfolderElseTheRoot) {
    ASSERT_TRUE(store.requestAccess());
    NewContactCard card{"Ann", "Lee", "ann@example.org", "Vantrelle", "wembix:ann"};

    QString id = store.create(card);
    EXPECT_FALSE(id.contains(u'/'));
    QDir(root).mkpath("default");
    QString inside = store.create(card);
    EXPECT_TRUE(inside.startsWith("default/")) << inside.toStdString();
    // A hidden folder does not count, so "default" is still the only subfolder.
    QDir(root).mkpath(".hidden");
    EXPECT_TRUE(store.create(card).startsWith("default/"));
    // With two visible subfolders there is no single choice, and new cards go to the root again.
    QDir(root).mkpath("second");
    EXPECT_FALSE(store.create(card).contains(u'/'));

    // The file is named after the card's UID.
    ContactCard read = store.card(inside);
    // "Vantrelle" labels the URL and is not an organization, so that field reads back empty.
    EXPECT_EQ(read, (ContactCard{inside, "Ann Lee", "", {"ann@example.org"}, {"wembix:ann"}}));
    QString uid = QFileInfo(inside).completeBaseName();
    EXPECT_TRUE(bytesOf(inside).contains(("\r\nUID:" + uid + "\r\n").toUtf8()));
}

// Adding and removing go through the card file and keep everything else in it, its
// permissions included; no temporary file is left behind.
TEST_F(VCardFolderTest, ChangesKeepTheRestOfTheCard) {
    ASSERT_TRUE(store.requestAccess());
    const QByteArray original = cardNamed("Ann", "https://ann.example");
    put("ann.vcf", original);
    ::chmod(QFile::encodeName(QDir(root).filePath("ann.vcf")).constData(), 0640);

    store.addUrl("ann.vcf", "Vantrelle", "wembix:one");
    store.addUrl("ann.vcf", "Vantrelle", "wembix:two");
    EXPECT_EQ(store.card("ann.vcf").urls,
              QStringList({"https://ann.example", "wembix:one", "wembix:two"}));
    store.removeUrls("ann.vcf", [](const QString& url) { return url == "wembix:one"; });
    // Removing the first URL also takes its label. The remaining entry keeps the number item2 and
    // does not move down to the freed item1.
    EXPECT_EQ(bytesOf("ann.vcf"),
              QByteArray(original).replace("END:VCARD", "item2.URL:wembix:two\r\n"
                                                        "item2.X-ABLabel:Vantrelle\r\nEND:VCARD"));
    store.removeUrls("ann.vcf", [](const QString& url) { return url.startsWith("wembix:"); });
    EXPECT_EQ(bytesOf("ann.vcf"), original);
    EXPECT_EQ(modeOf(QDir(root).filePath("ann.vcf")), 0640u);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
    // seen.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ann.vcf"});

    // A card that vanished is not made again.
    QFile::remove(QDir(root).filePath("ann.vcf"));
    EXPECT_EQ(errorOf([&] { store.removeUrls("ann.vcf", [](const QString&) { return true; }); }),
              "That card is no longer in the contacts folder.");
    EXPECT_FALSE(QFile::exists(QDir(root).filePath("ann.vcf")));
}

// A change that runs out of room part way, as on a full disk, says so and leaves the card as
// it was, with nothing beside it.
TEST_F(VCardFolderTest, AChangeThatRunsOutOfRoomLeavesTheCardWhole) {
    ASSERT_TRUE(store.requestAccess());
    // The 6000-byte note makes the card larger than the 4096-byte limit set below, so writing it
    // out again must fail part way.
    const QByteArray original =
        QByteArray(cardNamed("Ann", "https://ann.example"))
            .replace("X-KEEP", "NOTE:" + QByteArray(6000, 'n') + "\r\nX-KEEP");
    put("ann.vcf", original);
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
    // write fails with EFBIG and the store can report it.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A lowered hard limit could not be raised again without
    // privileges.
    const rlimit full{4096, unlimited.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
    // The result is kept and checked later, because the limit covers every file this process
    // writes, a test report included.
    const QString error = errorOf([&] { store.addUrl("ann.vcf", "Vantrelle", "wembix:one"); });
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(bytesOf("ann.vcf"), original);
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ann.vcf"});
}

TEST(VCardFolderRootTest, ComesFromTheEnvironmentOrTheHomeFolder) {
    QByteArray saved = qgetenv("VANTRELLE_CONTACTS");
    qunsetenv("VANTRELLE_CONTACTS");
    EXPECT_EQ(VCardFolder::defaultRoot(), QDir::homePath() + "/.contacts");
    // A variable that is set but empty counts as unset.
    qputenv("VANTRELLE_CONTACTS", "");
    EXPECT_EQ(VCardFolder::defaultRoot(), QDir::homePath() + "/.contacts");
    // A relative path starts from the current folder, and "cards/.." is folded away even if no
    // such folder exists.
    qputenv("VANTRELLE_CONTACTS", "cards/../book");
    EXPECT_EQ(VCardFolder::defaultRoot(), QDir::currentPath() + "/book");
    qputenv("VANTRELLE_CONTACTS", "/tmp/book/");
    EXPECT_EQ(VCardFolder::defaultRoot(), "/tmp/book");
    // qgetenv gives a null array for an unset variable and an empty one for an empty value, so
    // both states are restored as they were.
    if (saved.isNull())
        qunsetenv("VANTRELLE_CONTACTS");
    else
        qputenv("VANTRELLE_CONTACTS", saved);
}

} // namespace
} // namespace vantrelle
