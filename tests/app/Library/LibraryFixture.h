#pragma once

// A Library in a temporary identity folder, with real disks made by the core. Hops are
// stamped with the cheapest parameters: start-up checks no stamps.

#include "app/Library/Library.h"
#include "core/DiskError.h"
#include "core/DiskFile.h"
#include "platform/contacts/VCardFolder.h"
#include "support/DiskChains.h"
#include "support/QtPrinters.h"
#include "support/Refusal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace vantrelle::test {

inline QByteArray bytesOf(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The core's own sentence for a secret key text: the oracle for the key's refusals.
inline std::string coreSentenceOf(const std::string& text) {
    return refusalOf([&] { KeyPair::fromSecretText(text); }, DiskError::badKey);
}

// A fresh disk of `maker` that has been handed on `hops` times between two keys.
inline Disk diskWithHops(int hops) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    Disk disk = Disk::mint(a);
    for (int i = 0; i < hops; ++i) disk = i % 2 == 0 ? pass(disk, a, b) : pass(disk, b, a);
    return disk;
}

class LibraryFixture : public ::testing::Test {
  protected:
    QTemporaryDir dir;

    QString home() const { return dir.filePath(QStringLiteral("id")); }
    QString folder() const { return home() + QStringLiteral("/app"); }
    QString path(const QString& relative) const { return folder() + u'/' + relative; }

    std::unique_ptr<Library> start(std::shared_ptr<Keychain> keychain = nullptr) {
        return startAt(home(), std::move(keychain));
    }
    // A Library of another identity folder, such as a copy of this one.
    std::unique_ptr<Library> startAt(const QString& home,
                                     std::shared_ptr<Keychain> keychain = nullptr) {
        Library::Setup setup;
        setup.home = home;
        setup.folder = Library::Setup::dataFolder(setup.home);
        setup.keychain = std::move(keychain);
        setup.contacts = contactBook(home);
        return std::make_unique<Library>(std::move(setup));
    }

    // A Library whose key is `key` and whose contacts file names one person, read in.
    std::unique_ptr<Library> startWith(const KeyPair& key, const QByteArray& contactName,
                                       const PublicKey& contactKey) {
        put(QStringLiteral("../key"), QByteArray::fromStdString(key.secretText()));
        put(QStringLiteral("../contacts"),
            contactName + '\t' + QByteArray::fromStdString(contactKey.text()) + '\n');
        auto library = start();
        QFuture<void> reload = library->contacts()->reload();
        EXPECT_TRUE(QTest::qWaitFor([&] { return reload.isFinished(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(library->contacts()->person(contactKey));
        return library;
    }

    // The identity folder's contacts file alone, as with VANTRELLE_HOME set.
    std::unique_ptr<ContactBook> contactBook() const { return contactBook(home()); }
    std::unique_ptr<ContactBook> contactBook(const QString& home) const {
        return std::make_unique<ContactBook>(
            std::make_unique<VCardFolder>(dir.filePath(QStringLiteral("cards"))),
            home + QStringLiteral("/contacts"), false);
    }

    // Writes a file into the data folder, making its folders.
    void put(const QString& relative, const QByteArray& bytes) const {
        QFileInfo info(path(relative));
        ASSERT_TRUE(QDir().mkpath(info.path()));
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void putDisk(const QString& stem, const Disk& disk) const {
        put(QStringLiteral("disks/") + stem + QStringLiteral(".wembix"),
            bytesOf(DiskFile::save(disk)));
    }
    // Stores disks one after another with distinct creation dates, oldest first.
    void putDisksInTurn(const std::vector<Disk>& disks) const {
        for (const Disk& disk : disks) {
            putDisk(HeldDisk::name(disk), disk);
            QThread::msleep(15);
        }
    }

    // Writes a file outside the data folder, as one the user picks or drops, making its folders.
    QString scratch(const QString& name, const QByteArray& content = "data") const {
        const QString path = dir.filePath(QStringLiteral("scratch/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QByteArray contentOf(const QString& relative) const {
        QFile file(path(relative));
        if (!file.open(QIODevice::ReadOnly)) return "(missing)";
        return file.readAll();
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }
    QStringList entries(const QString& relative) const {
        return QDir(path(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QStringList namesOf(const Library& library) {
        QStringList names;
        for (const HeldDisk& held : library.disks()) names << held.id();
        return names;
    }
    static QStringList idsOf(const Library& library) {
        QStringList ids;
        for (const OutgoingDisk& entry : library.outgoing()) ids << entry.id;
        return ids;
    }
    // Starts a Library on each copy of the identity folder in `copies` ("0" to `changes`, as
    // copyAtEachChange makes them) in turn, and hands it with its data folder to `check`.
    void startEachCopy(const QString& copies, int changes,
                       const std::function<void(const Library&, const QString&)>& check) {
        for (int change = 0; change <= changes; ++change) {
            SCOPED_TRACE("killed before change " + std::to_string(change));
            const QString copy = copies + u'/' + QString::number(change);
            check(*startAt(copy), copy + QStringLiteral("/app"));
        }
    }

    static std::string listed(const QStringList& names) { return names.join(u' ').toStdString(); }
    // The names in a folder, hidden ones included, in name order.
    static QStringList filesIn(const QString& folder) {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The entries of a data folder and its two folders whose names begin with a dot.
    static QStringList hiddenIn(const QString& folder) {
        QStringList hidden;
        for (const QString& sub : {QString(), QStringLiteral("disks"), QStringLiteral("outgoing")})
            for (const QString& entry : QDir(folder + u'/' + sub)
                                            .entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot))
                if (entry.startsWith(u'.')) hidden << sub + u'/' + entry;
        return hidden;
    }
    static QByteArray orderOf(const QStringList& names) {
        QByteArray text;
        for (const QString& name : names) text += name.toLatin1() + '\n';
        return text;
    }
};

} // namespace vantrelle::test
