#pragma once

// Keyring tests run only inside tests/support/with-test-keyring, which gives them a keyring
// daemon of their own in a fresh temporary home. Anywhere else they refuse to run, so they
// can never read or change the keyring of the person running them.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vantrelle::test {

inline ::testing::AssertionResult insideTestKeyring() {
    const char* root = std::getenv("VANTRELLE_TEST_KEYRING");
    if (!root || !*root)
        return ::testing::AssertionFailure()
               << "refusing to use a keyring outside tests/support/with-test-keyring";
    const std::string prefix = std::string(root) + "/";
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (!value || std::string(value).rfind(prefix, 0) != 0)
            return ::testing::AssertionFailure()
                   << name << " lies outside the test keyring's folder " << root;
    }
    return ::testing::AssertionSuccess();
}

struct StoredItem {
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
    std::string path;
};

inline SecretService* service() {
    GError* error = nullptr;
    SecretService* s = secret_service_get_sync(
        SecretServiceFlags(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
        &error);
    EXPECT_EQ(error, nullptr) << error->message;
    return s;
}

// Every item of the account "secret", whatever its schema or service, read through libsecret
// itself; deleted instead when `remove` is set.
inline std::vector<StoredItem> storedItems(bool remove = false) {
    SecretService* s = service();
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>("secret"));
    GError* error = nullptr;
    GList* found = secret_service_search_sync(
        s, nullptr, query,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    EXPECT_EQ(error, nullptr);
    std::vector<StoredItem> items;
    for (GList* node = found; node; node = node->next) {
        auto* i = static_cast<SecretItem*>(node->data);
        if (remove) {
            EXPECT_TRUE(secret_item_delete_sync(i, nullptr, nullptr));
            continue;
        }
        StoredItem stored;
        gchar* label = secret_item_get_label(i);
        stored.label = label;
        g_free(label);
        GHashTable* attributes = secret_item_get_attributes(i);
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, attributes);
        while (g_hash_table_iter_next(&it, &key, &value))
            stored.attributes[static_cast<char*>(key)] = static_cast<char*>(value);
        g_hash_table_unref(attributes);
        if (SecretValue* v = secret_item_get_secret(i)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(v, &length);
            stored.secret.assign(bytes, length);
            secret_value_unref(v);
        }
        stored.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(i));
        items.push_back(stored);
    }
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(query);
    g_object_unref(s);
    return items;
}

// Adds an item of the application's schema under `serviceName` and `account`, beside any that are
// there, as a restore or a second keyring adds one: through libsecret directly, since the
// keyring layer never adds one beside another.
inline void addItem(const std::string& serviceName, const std::string& account, const char* text) {
    SecretSchema schema;
    std::memset(&schema, 0, sizeof schema);
    schema.name = "org.vantrelle.Password";
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    SecretService* s = service();
    SecretCollection* collection = secret_collection_for_alias_sync(
        s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(serviceName.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    SecretValue* value = secret_value_new(text, -1, "text/plain");
    SecretItem* made = secret_item_create_sync(collection, &schema, attributes, "Copy", value,
                                               SECRET_ITEM_CREATE_NONE, nullptr, nullptr);
    EXPECT_NE(made, nullptr);
    if (made) g_object_unref(made);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    g_object_unref(s);
}

} // namespace vantrelle::test
