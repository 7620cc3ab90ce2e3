#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/keychain/KeychainError.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>

namespace vantrelle {

namespace {

// The generic-password shape of an item: two attributes, "service" and "account".
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "org.vantrelle.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;

struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Turns a failed call's GError into the error the caller sees, freeing it.
[[noreturn]] void raise(GError* error) {
    // A D-Bus error arrives as "GDBus.Error:<name>: <text>"; the user needs the text.
    g_dbus_error_strip_remote_error(error);
    std::string message = error->message ? error->message : "";
    const int code = error->code;
    g_error_free(error);
    throw KeychainError(message, code);
}

class Session {
  public:
    explicit Session(const SecretServiceKeychain::Item& item) {
        GError* error = nullptr;
        // A service proxy of our own rather than libsecret's shared one: nothing of an earlier
        // operation is reused.
        service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (!service_) raise(error);
        // The table borrows the item's strings, which outlive the session.
        attributes_.reset(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes_.get(), const_cast<char*>("service"),
                            const_cast<char*>(item.service.c_str()));
        g_hash_table_insert(attributes_.get(), const_cast<char*>("account"),
                            const_cast<char*>(item.account.c_str()));
    }

    // Every item of the service and account, locked ones included.
    ItemList search(SecretSearchFlags flags) {
        GError* error = nullptr;
        GList* items = secret_service_search_sync(
            service_.get(), passwordSchema(), attributes_.get(),
            SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &error);
        if (error) raise(error);
        return ItemList(items);
    }

    void create(const std::string& label, std::string_view text) {
        GError* error = nullptr;
        Object<SecretCollection> collection(secret_collection_for_alias_sync(
            service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        if (error) raise(error);
        if (!collection) throw KeychainError("There is no default keyring.", 0);
        Value value(secret_value_new(text.data(), gssize(text.size()), "text/plain"));
        // Without SECRET_ITEM_CREATE_REPLACE: the service adds a new item and never
        // overwrites one.
        Object<SecretItem> created(secret_item_create_sync(
            collection.get(), passwordSchema(), attributes_.get(), label.c_str(), value.get(),
            SECRET_ITEM_CREATE_NONE, nullptr, &error));
        if (!created) raise(error);
    }

  private:
    Object<SecretService> service_;
    std::unique_ptr<GHashTable, HashTableUnref> attributes_;
};

SecretItem* itemAt(GList* node) {
    return static_cast<SecretItem*>(node->data);
}

void requireUnlocked(SecretItem* item) {
    if (secret_item_get_locked(item)) throw KeychainError("The keyring is locked.", 0);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(Item item) : item_(std::move(item)) {}

std::vector<std::string> SecretServiceKeychain::load() {
    Session session(item_);
    // Unlocking asks the desktop's prompter; an item that stays locked is a refusal.
    ItemList items =
        session.search(SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    std::vector<std::string> texts;
    for (GList* node = items.get(); node; node = node->next) {
        SecretItem* item = itemAt(node);
        requireUnlocked(item);
        Value value(secret_item_get_secret(item));
        if (!value) throw KeychainError("The keyring gave no secret for the item.", 0);
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Bytes that are not UTF-8 become U+FFFD: the caller's parser then refuses the text.
        gchar* valid = g_utf8_make_valid(bytes, gssize(length));
        texts.emplace_back(valid);
        explicit_bzero(valid, std::strlen(valid));
        g_free(valid);
    }
    return texts;
}

void SecretServiceKeychain::save(std::string_view text) {
    Session session(item_);
    // Searched first, locked items included, because creating never checks for one.
    if (session.search(SECRET_SEARCH_NONE))
        throw KeychainError("An item for this account exists already.", 0);
    session.create(item_.label, text);
}

void SecretServiceKeychain::replace(std::string_view text) {
    Session session(item_);
    ItemList items = session.search(SECRET_SEARCH_UNLOCK);
    if (!items) {
        session.create(item_.label, text);
        return;
    }
    Value value(secret_value_new(text.data(), gssize(text.size()), "text/plain"));
    for (GList* node = items.get(); node; node = node->next) {
        requireUnlocked(itemAt(node));
        GError* error = nullptr;
        if (!secret_item_set_secret_sync(itemAt(node), value.get(), nullptr, &error)) raise(error);
    }
}

} // namespace vantrelle
