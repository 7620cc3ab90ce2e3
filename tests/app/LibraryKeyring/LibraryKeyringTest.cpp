// The Library's key in a real GNOME Keyring (tests/support/with-test-keyring), without an
// identity folder, as the application runs by default. What was stored is read back through
// libsecret itself.

#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/Words.h"
#include "support/ChildProcess.h"
#include "support/QtPrinters.h"
#include "support/TestKeyring.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vantrelle {
namespace {

class LibraryKeyringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::insideTestKeyring());
        // Each test starts from an empty keyring, also when one process runs them all.
        test::storedItems(true);
    }

    // The application's own setting in a data folder of this test.
    std::unique_ptr<Library> start() {
        Library::Setup setup = Library::Setup::standard();
        EXPECT_EQ(setup.home, std::nullopt);
        setup.folder = dir.path();
        return std::make_unique<Library>(std::move(setup));
    }

    QTemporaryDir dir;
};

TEST_F(LibraryKeyringTest, FirstStartAddsOneItemTheNextReadsAndUseKeyReplaces) {
    auto library = start();
    EXPECT_EQ(library->problem(), std::nullopt);
    ASSERT_TRUE(library->key());
    auto items = test::storedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Vantrelle secret key");
    EXPECT_EQ(items[0].attributes.at("account"), "secret");
    EXPECT_EQ(items[0].attributes.at("service"), "org.vantrelle.Vantrelle");
    EXPECT_EQ(items[0].secret, library->key()->secretText());
    const PublicKey first = library->key()->publicKey();

    library.reset();
    library = start();
    EXPECT_EQ(library->problem(), std::nullopt);
    ASSERT_TRUE(library->key());
    EXPECT_EQ(library->key()->publicKey(), first);
    EXPECT_EQ(test::storedItems().size(), 1u) << "the second start adds nothing";

    const KeyPair other(Bytes(32, 0x42));
    library->useKey(other.secretText() + "\n");
    EXPECT_EQ(library->key()->publicKey(), other.publicKey());
    items = test::storedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, other.secretText());
    EXPECT_EQ(library->keyPlace(), Words::keyInKeyring);
}

// A key and, beside it, an item that holds none (a restore, another tool): which one is the
// user's cannot be told. The start says how many items there are and what is wrong with the
// other, uses neither, and a key brought in replaces neither.
TEST_F(LibraryKeyringTest, AnItemThatHoldsNoKeyBesideTheKeyIsSaidAndNothingIsReplaced) {
    const std::string mine = KeyPair(Bytes(32, 0x42)).secretText();
    const char* damaged = "wembix-secret:abc";
    test::addItem("org.vantrelle.Vantrelle", "secret", mine.c_str());
    test::addItem("org.vantrelle.Vantrelle", "secret", damaged);
    QString reason;
    try {
        KeyPair::fromSecretText(damaged);
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    }

    auto library = start();
    EXPECT_FALSE(library->key());
    const QString problem = Words::unreadableKeyringItem(2, reason);
    EXPECT_EQ(library->problem(), Words::keyUnreadable + problem);
    EXPECT_TRUE(library->problem()->contains(QStringLiteral("holds two items")));
    EXPECT_THROW(library->useKey(mine), AppError);
    std::vector<std::string> secrets;
    for (const test::StoredItem& item : test::storedItems()) secrets.push_back(item.secret);
    std::sort(secrets.begin(), secrets.end());
    std::vector<std::string> added{mine, damaged};
    std::sort(added.begin(), added.end());
    EXPECT_EQ(secrets, added);
}

// Without a Secret Service, as on a machine with no desktop session. GLib keeps its first
// bus connection for the life of a process, so the start runs in a child that never had one.
TEST(LibraryWithoutKeyring, TheKeyIsTheStartUpProblem) {
    if (std::getenv("VANTRELLE_TEST_CHILD")) {
        QTemporaryDir dir;
        Library::Setup setup = Library::Setup::standard();
        setup.folder = dir.path();
        Library library(std::move(setup));
        EXPECT_FALSE(library.key());
        ASSERT_TRUE(library.problem());
        const QString prefix = Words::keyUnreadable + QStringLiteral("The keyring refused: ");
        EXPECT_TRUE(library.problem()->startsWith(prefix)) << library.problem()->toStdString();
        EXPECT_GT(library.problem()->size(), prefix.size());
        return;
    }
    ASSERT_TRUE(test::insideTestKeyring());
    // From an empty keyring, also when one process runs every test, so that what is checked
    // below is what the start without a keyring left.
    test::storedItems(true);
    test::ChildTest child("LibraryWithoutKeyring.*",
                          {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vantrelle-bus",
                           "VANTRELLE_TEST_CHILD=1"});
    EXPECT_TRUE(child.finish());
    EXPECT_TRUE(test::storedItems().empty());
}

} // namespace
} // namespace vantrelle
