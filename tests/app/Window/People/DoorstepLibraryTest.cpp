// The doorstep panel on a real Library: a stranger's disk waits, letting it in takes it in and
// names it for the main view to take in hand, refusing drops it, and a disk that cannot be
// taken in leaves the doorstep with its reason in the Library's problem.

#include "app/Window/Parties.h"

#include "app/Library/LibraryFixture.h"
#include "app/Window/People/DoorstepView.h"
#include "core/Envelope.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace vantrelle::test {
namespace {

class DoorstepLibraryTest : public LibraryFixture {
  protected:
    std::unique_ptr<Library> startAsMe() {
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        return start();
    }

    static QPushButton* button(const DoorstepView& view, const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QPushButton* b : view.findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (!b->parentWidget()->isHidden()) return b;
        return nullptr;
    }
    static QStringList rows(const DoorstepView& view) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList lines;
        for (const QLabel* from : view.findChildren<QLabel*>(QStringLiteral("from")))
            if (!from->parentWidget()->isHidden()) lines << from->text();
        return lines;
    }
};

TEST_F(DoorstepLibraryTest, AStrangersDiskWaitsAndIsLetInOrRefused) {
    // A real stamp: letting in checks it.
    SendOptions options;
    options.now = 1700000100;
    const Disk minted = Disk::mint(stranger(), std::nullopt, 1700000000);
    const Bytes welcome = minted.send(stranger(), me().publicKey(), options);
    const Bytes unwanted =
        Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend(false, 1700000200));

    auto library = startAsMe();
    DoorstepView view(*library);
    view.show();
    EXPECT_TRUE(rows(view).isEmpty());

    ASSERT_TRUE(library->receive(bytesOf(welcome)));
    const QString from =
        QStringLiteral("From ") + QString::fromStdString(stranger().publicKey().text());
    EXPECT_EQ(rows(view), QStringList{from});
    EXPECT_TRUE(library->disks().empty()) << "nothing waiting is taken in";

    QTest::mouseClick(button(view, "admit"), Qt::LeftButton);
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_EQ(library->problem(), std::nullopt);
    ASSERT_EQ(library->disks().size(), 1u);
    EXPECT_EQ(library->disks()[0].disk.idHex(), minted.idHex());
    EXPECT_EQ(library->arrived(), library->disks()[0].id());

    ASSERT_TRUE(library->receive(bytesOf(unwanted)));
    EXPECT_EQ(rows(view), QStringList{from});
    QTest::mouseClick(button(view, "refuse"), Qt::LeftButton);
    EXPECT_TRUE(library->doorstep().empty());
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_EQ(library->disks().size(), 1u);
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("nobody"))->isVisible());
}

TEST_F(DoorstepLibraryTest, ADiskThatCannotBeTakenInLeavesTheDoorstepWithItsReason) {
    // The cheapest stamp, which the real check refuses.
    Bytes file;
    do {
        file = Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend());
    } while (hopOf(file).verifyStamp(StampParams::v1));
    auto library = startAsMe();
    ASSERT_TRUE(library->receive(bytesOf(file)));
    DoorstepView view(*library);
    view.show();

    QTest::mouseClick(button(view, "admit"), Qt::LeftButton);
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_EQ(library->problem(), QStringLiteral("The envelope is not stamped."));
    EXPECT_TRUE(library->disks().empty());
}

} // namespace
} // namespace vantrelle::test
