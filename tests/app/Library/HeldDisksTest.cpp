// The held disks' files on their own: a disk written and loaded back, the order file's round
// trip and the names it lists that no disk has, and removing a disk's files.

#include "LibraryFixture.h"

#include "app/Library/HeldDisks.h"

namespace vantrelle::test {
namespace {

class HeldDisksTest : public LibraryFixture {
  protected:
    HeldDisks held{folder()};

    void SetUp() override { held.makeFolder(); }

    static QStringList namesIn(const std::vector<HeldDisk>& disks) {
        QStringList names;
        for (const HeldDisk& disk : disks) names << disk.id();
        return names;
    }
    static std::vector<HeldDisk> heldOf(const std::vector<Disk>& disks) {
        return {disks.begin(), disks.end()};
    }
};

TEST_F(HeldDisksTest, WrittenDisksLoadBackInTheOrderSaved) {
    std::vector<Disk> d;
    for (int hops = 0; hops < 4; ++hops) {
        d.push_back(diskWithHops(hops));
        held.write(d.back());
        QThread::msleep(15);
    }
    // Without an order file: newest first.
    EXPECT_EQ(held.load(), heldOf({d[3], d[2], d[1], d[0]}));

    const std::vector<HeldDisk> order = heldOf({d[1], d[3], d[0], d[2]});
    held.saveOrder(order);
    EXPECT_EQ(contentOf(QStringLiteral("order")), orderOf(namesIn(order)));
    EXPECT_EQ(held.load(), order);

    held.saveOrder({});
    EXPECT_EQ(contentOf(QStringLiteral("order")), "");
}

// A name listed whose disk is gone is passed over, and a disk the file does not list comes
// first; saving the loaded list then drops the one and records the other.
TEST_F(HeldDisksTest, TheOrderFilesMissingAndUnknownNames) {
    std::vector<Disk> d;
    for (int hops = 0; hops < 4; ++hops) d.push_back(diskWithHops(hops));
    for (int i = 0; i < 3; ++i) held.write(d[size_t(i)]);
    held.saveOrder(heldOf({d[2], d[1], d[0]}));
    held.remove(HeldDisk::name(d[1]));
    held.write(d[3]);

    const std::vector<HeldDisk> loaded = held.load();
    EXPECT_EQ(loaded, heldOf({d[3], d[2], d[0]}));
    held.saveOrder(loaded);
    EXPECT_EQ(contentOf(QStringLiteral("order")), orderOf(namesIn(loaded)));
}

TEST_F(HeldDisksTest, RemoveDeletesADisksFileAndDraftAndNothingElse) {
    const Disk gone = diskWithHops(1), kept = diskWithHops(2);
    const QString name = HeldDisk::name(gone);
    for (const Disk& disk : {gone, kept}) {
        held.write(disk);
        held.writeDraft(HeldDisk::name(disk), Bytes{1, 2, 3});
    }
    EXPECT_EQ(held.draftPath(name),
              path(QStringLiteral("disks/") + name + QStringLiteral(".label")));
    put(QStringLiteral("order"), "order");
    // Names that are no disk name reach no file, inside the folder or out of it.
    for (const QString& other : {QStringLiteral("../order"), QStringLiteral("*"), QString()})
        held.remove(other);
    EXPECT_EQ(contentOf(QStringLiteral("order")), "order");
    EXPECT_EQ(entries(QStringLiteral("disks")).size(), 4);

    held.remove(name);
    QStringList expected{HeldDisk::name(kept) + QStringLiteral(".label"),
                         HeldDisk::name(kept) + QStringLiteral(".wembix")};
    EXPECT_EQ(entries(QStringLiteral("disks")), expected);
    EXPECT_EQ(held.load(), heldOf({kept}));
}

} // namespace
} // namespace vantrelle::test
