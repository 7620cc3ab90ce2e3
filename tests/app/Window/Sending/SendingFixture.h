#pragma once

// A Library as the user of the window tests, with a disk of their own in the caddy and the
// people given in the contacts file, for the send sheet and the outbox dock.

#include "app/Window/Parties.h"

#include "app/Library/LibraryFixture.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTest>

#include <utility>
#include <vector>

namespace vantrelle::test {

class SendingFixture : public LibraryFixture {
  protected:
    const Disk mine = Disk::mint(me());
    const QString name = HeldDisk::name(mine);

    using People = std::vector<std::pair<const char*, KeyPair>>;

    std::unique_ptr<Library> startAsMe(const People& people) {
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        QByteArray text;
        for (const auto& [who, key] : people)
            text +=
                QByteArray(who) + '\t' + QByteArray::fromStdString(key.publicKey().text()) + '\n';
        put(QStringLiteral("../contacts"), text);
        putDisk(name, mine);
        auto library = start();
        QFuture<void> reload = library->contacts()->reload();
        EXPECT_TRUE(QTest::qWaitFor([&] { return reload.isFinished(); }));
        QCoreApplication::processEvents();
        return library;
    }

    // The titles of a menu's actions, dividers left out.
    static QStringList titles(const QMenu& menu) {
        QStringList texts;
        for (const QAction* action : menu.actions())
            if (!action->isSeparator()) texts << action->text();
        return texts;
    }
    static QAction* action(const QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions())
            if (action->text() == title) return action;
        return nullptr;
    }
};

} // namespace vantrelle::test
