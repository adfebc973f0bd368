#include "framework/safe_storage.hpp"

#include <libsecret/secret.h>
#include <sodium.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace framework {
namespace {

constexpr std::string_view k_prefix = "zvs1:";

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.vintrel.pelvarn-desktop.SafeStorage",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

// The same items, searched by their attributes only: a locked keyring does not match an item's
// schema name, so a search that names it would find no locked item at all.
const SecretSchema* search_schema() {
  static const SecretSchema s = {
      schema()->name,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

std::string to_base64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::expected<std::vector<unsigned char>, std::string> from_base64(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected("the sealed text is malformed");
  }
  out.resize(len);
  return out;
}

}  // namespace

namespace {

std::expected<SealKey, std::string> decode_key(const std::string& stored) {
  auto bytes = from_base64(stored);
  SealKey key{};
  if (!bytes || bytes->size() != key.size()) return std::unexpected("the stored sealing key is malformed");
  std::copy(bytes->begin(), bytes->end(), key.begin());
  sodium_memzero(bytes->data(), bytes->size());
  return key;
}

std::string error_of(KeyringFound found) {
  switch (found) {
    case KeyringFound::locked: return std::string(k_safe_storage_locked);
    case KeyringFound::dismissed: return std::string(k_safe_storage_dismissed);
    case KeyringFound::no_item: return std::string(k_safe_storage_no_key);
    default: return std::string(k_safe_storage_unavailable);
  }
}

// One ask of the keyring. Only "no item" makes a key: a locked item is the key of every token
// sealed so far, and a key stored over it would leave them all unopenable.
KeyringAnswer ask_keyring(const Keyring& keyring, KeyringPrompt prompt) {
  KeyringAnswer answer = keyring.lookup();
  if (answer.found == KeyringFound::locked && prompt == KeyringPrompt::allowed) answer = keyring.unlock();
  if (answer.found != KeyringFound::no_item || prompt == KeyringPrompt::never) return answer;
  SealKey fresh{};
  randombytes_buf(fresh.data(), fresh.size());
  std::string encoded = to_base64(fresh.data(), fresh.size());
  sodium_memzero(fresh.data(), fresh.size());
  const KeyringFound stored = keyring.store(encoded);
  sodium_memzero(encoded.data(), encoded.size());
  if (stored != KeyringFound::key) return {.found = stored};
  // What the keyring holds now wins, should another process have stored a key meanwhile.
  answer = keyring.lookup();
  if (answer.found == KeyringFound::no_item) return {.found = KeyringFound::unavailable};
  return answer;
}

struct SharedKey {
  explicit SharedKey(Keyring k) : keyring(std::move(k)) {}
  const Keyring keyring;
  std::mutex mutex;  // guards asking and refused
  std::condition_variable asked;
  bool asking = false;   // a call is in the keyring, perhaps behind its unlock prompt
  bool refused = false;  // the user dismissed the prompt: it is not shown again this run
};

}  // namespace

SealKeySource keyring_key(Keyring keyring) {
  auto shared = std::make_shared<SharedKey>(std::move(keyring));
  return [shared](KeyringPrompt prompt) -> std::expected<SealKey, std::string> {
    if (sodium_init() < 0) return std::unexpected("the sealing library failed to start");
    std::unique_lock lock(shared->mutex);
    while (shared->asking) {
      // The other call may be waiting for the user; a call that may not prompt does not wait.
      if (prompt == KeyringPrompt::never) return std::unexpected(std::string(k_safe_storage_locked));
      shared->asked.wait(lock);
    }
    if (shared->refused) prompt = KeyringPrompt::never;
    shared->asking = true;
    lock.unlock();
    KeyringAnswer answer = ask_keyring(shared->keyring, prompt);
    lock.lock();
    shared->asking = false;
    if (answer.found == KeyringFound::dismissed) shared->refused = true;
    // Still locked after the user said no: say so, as the prompt that is not shown again would.
    if (answer.found == KeyringFound::locked && shared->refused) answer.found = KeyringFound::dismissed;
    shared->asked.notify_all();
    lock.unlock();
    if (answer.found != KeyringFound::key) return std::unexpected(error_of(answer.found));
    auto key = decode_key(answer.text);
    sodium_memzero(answer.text.data(), answer.text.size());
    return key;
  };
}

namespace {

// The key's item in the Secret Service, unlocked first when `prompt` allows.
KeyringAnswer secret_service_item(const std::string& id, KeyringPrompt prompt) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return {.found = KeyringFound::unavailable};
  g_autoptr(GHashTable) attributes = secret_attributes_build(search_schema(), "application", id.c_str(), nullptr);
  // Every item, locked ones too: a locked item is a stored key, not a missing one.
  g_autolist(SecretItem) items =
      secret_service_search_sync(service, search_schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
  if (error) return {.found = KeyringFound::unavailable};
  if (!items) return {.found = KeyringFound::no_item};
  SecretItem* item = SECRET_ITEM(items->data);
  for (GList* l = items; l; l = l->next) {
    if (!secret_item_get_locked(SECRET_ITEM(l->data))) item = SECRET_ITEM(l->data);
  }
  if (secret_item_get_locked(item)) {
    if (prompt == KeyringPrompt::never) return {.found = KeyringFound::locked};
    GList one{.data = item, .next = nullptr, .prev = nullptr};
    g_autolist(GObject) unlocked = nullptr;
    const gint count = secret_service_unlock_sync(service, &one, nullptr, &unlocked, &error);
    // A prompt that failed leaves the item as locked as a dismissed one: still a stored key.
    if (error) return {.found = KeyringFound::locked};
    if (count == 0) return {.found = KeyringFound::dismissed};
  }
  if (!secret_item_load_secret_sync(item, nullptr, &error)) return {.found = KeyringFound::locked};
  g_autoptr(SecretValue) value = secret_item_get_secret(item);
  if (!value) return {.found = KeyringFound::locked};  // locked again meanwhile
  gsize size = 0;
  const gchar* bytes = secret_value_get(value, &size);
  return {.found = KeyringFound::key, .text = std::string(bytes, size)};
}

}  // namespace

SealKeySource secret_service_key(std::string identifier) {
  auto id = std::make_shared<const std::string>(std::move(identifier));
  return keyring_key(Keyring{
      .lookup = [id] { return secret_service_item(*id, KeyringPrompt::never); },
      .unlock = [id] { return secret_service_item(*id, KeyringPrompt::allowed); },
      .store = [id](const std::string& text) {
        g_autoptr(GError) error = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Zorpavello sign-in key",
                                                       text.c_str(), nullptr, &error, "application", id->c_str(), nullptr);
        if (ok) return KeyringFound::key;
        // A locked keyring is unlocked to store; its dismissed prompt fails the store this way.
        if (!error || g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return KeyringFound::dismissed;
        return KeyringFound::unavailable;
      },
  });
}

void warm_secret_service() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
}

std::expected<std::string, std::string> seal_text(std::string_view plain, const SealKeySource& source) {
  if (sodium_init() < 0) return std::unexpected("the sealing library failed to start");
  auto key = source(KeyringPrompt::allowed);
  if (!key) return std::unexpected(key.error());
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key->data());
  sodium_memzero(key->data(), key->size());
  return std::string(k_prefix) + to_base64(box.data(), box.size());
}

std::expected<std::string, std::string> open_text(std::string_view sealed, const SealKeySource& source,
                                                 KeyringPrompt prompt) {
  if (sodium_init() < 0) return std::unexpected("the sealing library failed to start");
  if (!sealed.starts_with(k_prefix)) return std::unexpected("the text is not sealed");
  auto box = from_base64(sealed.substr(k_prefix.size()));
  if (!box) return std::unexpected(box.error());
  if (box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::unexpected("the sealed text is malformed");
  }
  auto key = source(prompt);
  if (!key) return std::unexpected(key.error());
  std::string plain(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                            box->data() + crypto_secretbox_NONCEBYTES,
                                            box->size() - crypto_secretbox_NONCEBYTES, box->data(), key->data());
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return std::unexpected("the sealed text was not sealed with this computer's key");
  return plain;
}

}  // namespace framework
