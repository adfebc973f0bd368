#include "framework/safe_storage.hpp"

#include <libsecret/secret.h>
#include <sodium.h>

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

SealKeySource keyring_key(Keyring keyring) {
  return [keyring = std::move(keyring)]() -> std::expected<SealKey, std::string> {
    if (sodium_init() < 0) return std::unexpected("the sealing library failed to start");
    auto decode = [](const std::string& stored) -> std::expected<SealKey, std::string> {
      auto bytes = from_base64(stored);
      SealKey key{};
      if (!bytes || bytes->size() != key.size()) return std::unexpected("the stored sealing key is malformed");
      std::copy(bytes->begin(), bytes->end(), key.begin());
      sodium_memzero(bytes->data(), bytes->size());
      return key;
    };
    auto stored = keyring.lookup();
    if (!stored) return std::unexpected(stored.error());
    if (*stored) return decode(**stored);

    static std::mutex creating;  // one creation at a time in this process
    std::lock_guard lock(creating);
    stored = keyring.lookup();  // made by the call that held the lock before
    if (!stored) return std::unexpected(stored.error());
    if (*stored) return decode(**stored);
    SealKey fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    std::string encoded = to_base64(fresh.data(), fresh.size());
    sodium_memzero(fresh.data(), fresh.size());
    auto saved = keyring.store(encoded);
    sodium_memzero(encoded.data(), encoded.size());
    if (!saved) return std::unexpected(saved.error());
    // What the keyring holds now wins, should another process have stored a key meanwhile.
    stored = keyring.lookup();
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(std::string(k_safe_storage_unavailable));
    return decode(**stored);
  };
}

SealKeySource secret_service_key(std::string identifier) {
  auto id = std::make_shared<const std::string>(std::move(identifier));
  return keyring_key(Keyring{
      .lookup = [id]() -> std::expected<std::optional<std::string>, std::string> {
        GError* error = nullptr;
        gchar* stored = secret_password_lookup_sync(schema(), nullptr, &error, "application", id->c_str(), nullptr);
        if (error) {
          g_error_free(error);
          return std::unexpected(std::string(k_safe_storage_unavailable));
        }
        if (!stored) return std::optional<std::string>();
        std::string text = stored;
        secret_password_free(stored);
        return text;
      },
      .store = [id](const std::string& text) -> std::expected<void, std::string> {
        GError* error = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Zorpavello sign-in key",
                                                       text.c_str(), nullptr, &error, "application", id->c_str(), nullptr);
        if (error) g_error_free(error);
        if (!ok) return std::unexpected(std::string(k_safe_storage_unavailable));
        return {};
      },
  });
}

void warm_secret_service(const std::string& identifier) {
  const std::string none = identifier + "#warm-up";
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(schema(), nullptr, &error, "application", none.c_str(), nullptr);
  if (error) g_error_free(error);
  if (stored) secret_password_free(stored);
}

std::expected<std::string, std::string> seal_text(std::string_view plain, const SealKeySource& source) {
  if (sodium_init() < 0) return std::unexpected("the sealing library failed to start");
  auto key = source();
  if (!key) return std::unexpected(key.error());
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key->data());
  sodium_memzero(key->data(), key->size());
  return std::string(k_prefix) + to_base64(box.data(), box.size());
}

std::expected<std::string, std::string> open_text(std::string_view sealed, const SealKeySource& source) {
  if (sodium_init() < 0) return std::unexpected("the sealing library failed to start");
  if (!sealed.starts_with(k_prefix)) return std::unexpected("the text is not sealed");
  auto box = from_base64(sealed.substr(k_prefix.size()));
  if (!box) return std::unexpected(box.error());
  if (box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::unexpected("the sealed text is malformed");
  }
  auto key = source();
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
