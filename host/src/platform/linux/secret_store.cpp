/*
 * Implements the credential store over libsecret's synchronous password calls with one fixed
 * schema. Every call builds an attribute table from the store's service and the target, adding the
 * account only for a specific user's item, and from_error turns any GError into a NoSession or
 * Failure result. write stores first and then clears items of the same target under other user
 * names, so one account remains per target.
 */
#include "platform/linux/secret_store.h"

#include "platform/os_text.h"

#include <libsecret/secret.h>

#include <vector>

namespace tovira::platform::linux_desktop {

namespace {

const SecretSchema* schema() {
  // Built once and kept for the process; the entry with a null name ends the attribute list.
  static const SecretSchema s = {
      "at.qelt.widget.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Attribute table for a lookup: service and target (and account when given).
GHashTable* attributes(const std::string& service, const std::string& target, const std::string* account) {
  // The table owns copies of its keys and values, freed by g_free when the caller unrefs it.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table, g_strdup("target"), g_strdup(target.c_str()));
  if (account) g_hash_table_insert(table, g_strdup("account"), g_strdup(account->c_str()));
  return table;
}

// Takes ownership of error and frees it; only the error domain decides the status.
CredentialResult from_error(GError* error) {
  CredentialResult r;
  // No D-Bus session or no Secret Service on it: the store is not available
  // for this session. Everything else is a failure of the store itself.
  const bool no_session = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                          error->domain == G_SPAWN_ERROR;
  r.status = no_session ? CredentialResult::Status::NoSession : CredentialResult::Status::Failure;
  // The message passes through utf8_repaired, and a fixed text stands in when GLib gives none.
  r.detail = error->message ? utf8_repaired(error->message) : "Secret Service error";
  g_error_free(error);
  return r;
}

}  // namespace

CredentialResult SecretStore::read(const std::string& target) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(service_, target, nullptr);
  // Matches on service and target only, so the item is found whichever account it was stored
  // under.
  SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) return from_error(error);
  if (!value) return {CredentialResult::Status::NotFound, {}, "Element nicht gefunden."};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  CredentialResult r{CredentialResult::Status::Ok, {}, {}};
  // An item with an empty secret yields Ok with an empty blob.
  r.blob.assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
  secret_value_unref(value);
  return r;
}

CredentialResult SecretStore::write(const Credential& c) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(service_, c.target, &c.user_name);
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(c.blob.data()),
                                        static_cast<gssize>(c.blob.size()), "application/octet-stream");
  // The item label is a fixed prefix followed by the target, e.g. target "mail" gives "Tovira:
  // mail".
  const std::string label = "Tovira: " + c.target;
  const gboolean ok =
      secret_password_storev_binary_sync(schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  // An error takes precedence over the boolean result.
  if (error) return from_error(error);
  if (!ok) return {CredentialResult::Status::Failure, {}, "Secret Service refused the item"};
  remove_other_accounts(c.target, c.user_name);
  return {CredentialResult::Status::Ok, {}, {}};
}

void SecretStore::remove_other_accounts(const std::string& target, const std::string& account) {
  // The store replaces an item only when all attributes match; an entry for
  // the same target under another user name would stay beside the new one.
  // Only after the new item is stored, so a failure never loses the old one.
  GHashTable* attrs = attributes(service_, target, nullptr);
  // Errors of this search and of the clears below are ignored, since the new item is already
  // stored.
  GList* items = secret_password_searchv_sync(schema(), attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
  g_hash_table_unref(attrs);
  // Names are copied out before the list and the attribute tables holding the strings are freed.
  std::vector<std::string> others;
  for (GList* item = items; item; item = item->next) {
    GHashTable* found = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
    const char* other = found ? static_cast<const char*>(g_hash_table_lookup(found, "account")) : nullptr;
    // Example: target t was stored under alice and is now written for bob; the search returns
    // both, alice is collected and then cleared with account alice.
    if (other && account != other) others.emplace_back(other);
    if (found) g_hash_table_unref(found);
  }
  g_list_free_full(items, g_object_unref);
  for (const auto& other : others) {
    GHashTable* stale = attributes(service_, target, &other);
    secret_password_clearv_sync(schema(), stale, nullptr, nullptr);
    g_hash_table_unref(stale);
  }
}

CredentialResult SecretStore::remove(const std::string& target) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(service_, target, nullptr);
  const gboolean removed = secret_password_clearv_sync(schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) return from_error(error);
  // False means no item matched service and target.
  if (!removed) return {CredentialResult::Status::NotFound, {}, "Element nicht gefunden."};
  return {CredentialResult::Status::Ok, {}, {}};
}

}  // namespace tovira::platform::linux_desktop
