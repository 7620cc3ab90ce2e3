// The keyring layer against a real GNOME Keyring daemon (tests/support/with-test-keyring).
// What the layer stored is read back through libsecret directly, not through the layer.

#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/keychain/KeychainError.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantrelle {
namespace {

// The fields are service, account and label, in that order, as the first test reads them back from
// the stored item. The fixture and the child process test build their keychains from it.
const SecretServiceKeychain::Item item{"org.vantrelle.Test", "secret", "Vantrelle secret key"};

// Asks libsecret which collection the "default" alias stands for and returns its object path. On
// failure the path is empty, and the caller's prefix would shrink to "/", which starts every
// object path, so it is the expectation here that fails the test.
std::string defaultCollectionPath() {
    SecretService* s = test::service();
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    EXPECT_NE(collection, nullptr);
    // The proxy owns the path text, so it is copied into the string before the collection is
    // released.
    std::string path = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "";
    if (collection) g_object_unref(collection);
    g_object_unref(s);
    return path;
}

class SecretServiceKeychainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here leaves SetUp before the clearing call below and skips the test
        // body, so nothing is deleted or stored outside the test keyring.
        ASSERT_TRUE(test::insideTestKeyring());
        // Each test starts from an empty keyring, also when one process runs them all.
        test::storedItems(true);
    }
    SecretServiceKeychain keychain{item};
};

TEST_F(SecretServiceKeychainTest, SaveAddsOneItemThatLoadReadsBack) {
    EXPECT_TRUE(keychain.load().empty());
    keychain.save("wembix-secret:first");

    const auto items = test::storedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Vantrelle secret key");
    EXPECT_EQ(items[0].attributes.at("service"), "org.vantrelle.Test");
    EXPECT_EQ(items[0].attributes.at("account"), "secret");
    EXPECT_EQ(items[0].secret, "wembix-secret:first");
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // item's path lies under the default collection.
    EXPECT_EQ(items[0].path.rfind(defaultCollectionPath() + "/", 0), 0u) << items[0].path;

    EXPECT_EQ(keychain.load(), std::vector<std::string>{"wembix-secret:first"});
}

TEST_F(SecretServiceKeychainTest, SaveNeverReplacesAnItem) {
    keychain.save("wembix-secret:first");
    try {
        keychain.save("wembix-secret:second");
        FAIL() << "a second item was added";
    } catch (const KeychainError& e) {
        EXPECT_STREQ(e.what(), "The keyring refused: An item for this account exists already.");
    }
    const auto items = test::storedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, "wembix-secret:first");
}

TEST_F(SecretServiceKeychainTest, ReplaceAddsTheItemOrChangesItsTextInPlace) {
    keychain.replace("wembix-secret:first");
    EXPECT_EQ(keychain.load(), std::vector<std::string>{"wembix-secret:first"});
    keychain.replace("wembix-secret:second");
    EXPECT_EQ(keychain.load(), std::vector<std::string>{"wembix-secret:second"});
    const auto items = test::storedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Vantrelle secret key");
}

// A second item of the same service and account, as a restore or a second keyring adds it.
void addSecondItem(const char* text) {
    // Goes round the layer, because save refuses a service and account that already have an item.
    test::addItem(item.service, item.account, text);
}

TEST_F(SecretServiceKeychainTest, LoadReadsEveryItemAndNothingIsOverwritten) {
    keychain.save("wembix-secret:first");
    addSecondItem("wembix-secret:second");
    std::vector<std::string> texts = keychain.load();
    // The order in which the keyring returns items is not part of what is tested, so the texts are
    // sorted before comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"wembix-secret:first", "wembix-secret:second"}));
    EXPECT_THROW(keychain.save("wembix-secret:third"), KeychainError);
    EXPECT_EQ(test::storedItems().size(), 2u);
}

TEST_F(SecretServiceKeychainTest, ItemsOfAnotherServiceAreNotSeen) {
    // Shares the account "secret" with the fixture's item, so the service alone keeps the two
    // apart.
    SecretServiceKeychain other({"org.vantrelle.Other", "secret", "Other"});
    other.save("wembix-secret:other");
    EXPECT_TRUE(keychain.load().empty());
    keychain.save("wembix-secret:mine");
    EXPECT_EQ(other.load(), std::vector<std::string>{"wembix-secret:other"});
}

TEST_F(SecretServiceKeychainTest, BytesThatAreNotUtf8LoadAsReplacementCharacters) {
    // The layer creates the item with its usual attributes, so load will find it; only its secret
    // is then swapped for raw bytes.
    keychain.save("placeholder");
    const char bytes[] = "wembix-secret:\xff\xfe";
    // The array's size counts the closing NUL, which must not be stored: 17 - 1 leaves the 14
    // bytes of text and the two invalid ones.
    SecretValue* value = secret_value_new(bytes, gssize(sizeof bytes - 1), "text/plain");
    SecretService* s = test::service();
    // An empty attribute table puts no condition on the search, and the emptied keyring holds just
    // the placeholder, hence the one result expected.
    GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
    GList* found = secret_service_search_sync(s, nullptr, any, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(any);
    ASSERT_EQ(g_list_length(found), 1u);
    ASSERT_TRUE(secret_item_set_secret_sync(static_cast<SecretItem*>(found->data), value, nullptr,
                                            nullptr));
    g_list_free_full(found, g_object_unref);
    g_object_unref(s);
    secret_value_unref(value);
    EXPECT_EQ(keychain.load(), std::vector<std::string>{"wembix-secret:\uFFFD\uFFFD"});
}

// Without any session bus, as on a machine with no desktop session. GLib keeps its first
// session connection for the life of the process, so the check runs in a fresh child
// process of this program that never had one.
TEST(SecretServiceKeychainWithoutService, EveryOperationIsARefusal) {
    // The same test body plays both parts: without the variable it starts the child and judges its
    // exit status, with it it makes the calls.
    if (!std::getenv("VANTRELLE_TEST_CHILD")) {
        ASSERT_TRUE(test::insideTestKeyring());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.push_back(*e);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vantrelle-bus");
        env.push_back("VANTRELLE_TEST_CHILD=1");
        // These pointers lead into the strings of env, so they are taken only once env is
        // complete; a later push_back could move the strings. The list must end with a null
        // pointer.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=SecretServiceKeychainWithoutService.*";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so WIFEXITED is checked first; a failed
        // expectation in the child gives a nonzero status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child test failed";
        return;
    }
    SecretServiceKeychain keychain(item);
    const std::vector<std::function<void()>> calls = {
        [&] { keychain.load(); },
        [&] { keychain.save("wembix-secret:x"); },
        [&] { keychain.replace("wembix-secret:x"); },
    };
    // The try block is inside the loop, so an operation that fails to throw is reported and the
    // remaining ones still run.
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "a missing service was not reported";
        } catch (const KeychainError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The keyring refused: ", 0), 0u) << e.what();
            // The prefix is 21 characters long, so a longer text means that a reason follows it.
            EXPECT_GT(std::string(e.what()).size(), 21u) << e.what();
        }
    }
}

TEST(KeychainError, NamesTheCodeWhenTheKeyringGaveNoMessage) {
    // The code appears only when the message is empty: -7 is shown here, while the 3 below gives
    // way to "Locked."
    EXPECT_STREQ(KeychainError("", -7).what(), "The keyring refused: error -7");
    EXPECT_STREQ(KeychainError("Locked.", 3).what(), "The keyring refused: Locked.");
}

} // namespace
} // namespace vantrelle
