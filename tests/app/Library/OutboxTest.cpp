// The outbox's files on their own: an entry's three files written and read back, a write that
// fails part way, and the files a forgetting cut off leaves.

#include "FileFaults.h"
#include "LibraryFixture.h"

#include "app/Library/AppError.h"
#include "app/Library/Outbox.h"

namespace vantrelle::test {
namespace {

class OutboxTest : public LibraryFixture {
  protected:
    Outbox outbox{folder()};
    const KeyPair a = keyFrom(1), b = keyFrom(2);

    void SetUp() override { outbox.makeFolder(); }

    // A disk held by `a`, sent to `b`, as the entry a send makes.
    OutgoingDisk entry() const {
        Disk kept = pass(Disk::mint(b), b, a);
        Bytes sent = kept.send(a, b.publicKey(), cheapSend(true));
        return {.id = HeldDisk::name(kept),
                .file = std::move(sent),
                .picture = QByteArray("PNG"),
                .kept = kept,
                .to = b.publicKey(),
                .sentAt = QDateTime::currentDateTime()};
    }
    QStringList filesOf(const QString& id, const QStringList& extensions) const {
        QStringList names;
        for (const QString& ext : extensions) names << id + u'.' + ext;
        return names;
    }
};

TEST_F(OutboxTest, AStoredEntryLoadsBackFromItsThreeFiles) {
    OutgoingDisk stored = entry();
    outbox.store(stored);
    EXPECT_EQ(stored.picture, QByteArray("PNG"));
    EXPECT_EQ(entries(QStringLiteral("outgoing")),
              filesOf(stored.id,
                      {QStringLiteral("kept"), QStringLiteral("png"), QStringLiteral("wembix")}));
    EXPECT_EQ(contentOf(QStringLiteral("outgoing/") + stored.id + QStringLiteral(".wembix")),
              bytesOf(stored.file));

    const std::vector<OutgoingDisk> loaded = outbox.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, stored.id);
    EXPECT_EQ(loaded[0].file, stored.file);
    EXPECT_EQ(loaded[0].picture, stored.picture);
    EXPECT_EQ(loaded[0].kept, stored.kept);
    EXPECT_EQ(loaded[0].to, stored.to);
}

// Writes are numbered: 0 the sent file, 1 the kept copy, 2 the picture. Without the kept copy
// there is no entry and no file of it stays; without the picture the entry is whole.
TEST_F(OutboxTest, AWriteThatFailsLeavesAWholeEntryOrNone) {
    for (const int failing : {0, 1, 2}) {
        SCOPED_TRACE(failing);
        QTemporaryDir fresh;
        dir.swap(fresh);
        outbox = Outbox(folder());
        outbox.makeFolder();
        OutgoingDisk e = entry();
        QString error;
        {
            FileFaults faults(dir.path());
            faults.failChange = failing;
            try {
                outbox.store(e);
            } catch (const AppError& refusal) {
                error = refusal.sentence();
            }
        }
        const bool whole = failing == 2;
        EXPECT_EQ(error, whole ? QString()
                               : QStringLiteral("The disk for the outbox could not be saved: ") +
                                     systemError(ENOSPC).sentence() + u'.');
        EXPECT_EQ(entries(QStringLiteral("outgoing")),
                  whole ? filesOf(e.id, {QStringLiteral("kept"), QStringLiteral("wembix")})
                        : QStringList());
        EXPECT_EQ(outbox.load().size(), whole ? 1u : 0u);
        EXPECT_EQ(e.picture, whole ? std::nullopt : std::optional<QByteArray>("PNG"));
    }
}

// Forgetting removes the kept copy first; cut off after it, the sent file and the picture
// belong to no entry: they do not load, and the next start removes them.
TEST_F(OutboxTest, FilesWithoutTheirKeptCopyAreNoEntryAndGoAtTheNextStart) {
    OutgoingDisk forgotten = entry(), waiting = entry();
    outbox.store(forgotten);
    outbox.store(waiting);
    ASSERT_TRUE(
        QFile::remove(path(QStringLiteral("outgoing/") + forgotten.id + QStringLiteral(".kept"))));
    ASSERT_EQ(outbox.load().size(), 1u);
    outbox.removeLeftovers();
    EXPECT_EQ(entries(QStringLiteral("outgoing")),
              filesOf(waiting.id,
                      {QStringLiteral("kept"), QStringLiteral("png"), QStringLiteral("wembix")}));

    // Only a disk name names an entry's files.
    for (const QString& other : {QStringLiteral("../outgoing/") + waiting.id, QStringLiteral("*")})
        outbox.remove(other);
    EXPECT_EQ(entries(QStringLiteral("outgoing")).size(), 3);
    outbox.remove(waiting.id);
    EXPECT_EQ(entries(QStringLiteral("outgoing")), QStringList());
}

} // namespace
} // namespace vantrelle::test
