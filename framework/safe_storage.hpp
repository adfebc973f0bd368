// Sealing short secrets (the session token) with a key the operating system keeps: a random key
// in the Secret Service, the text sealed with XSalsa20-Poly1305. Nothing is stored in the clear.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace framework {

using SealKey = std::array<unsigned char, 32>;

// Whether finding the key may show the desktop's unlock prompt for a locked keyring.
enum class KeyringPrompt { allowed, never };

// Where the key lives. Error texts: k_safe_storage_unavailable when no keyring answers,
// k_safe_storage_locked or k_safe_storage_dismissed when the keyring holds a key it does not give
// now, k_safe_storage_no_key when none is stored and none may be made.
using SealKeySource = std::function<std::expected<SealKey, std::string>(KeyringPrompt prompt)>;

inline constexpr std::string_view k_safe_storage_unavailable = "unavailable";
inline constexpr std::string_view k_safe_storage_locked = "locked";
inline constexpr std::string_view k_safe_storage_dismissed = "dismissed";
inline constexpr std::string_view k_safe_storage_no_key = "no key";

// What the keyring answered about the key's item.
enum class KeyringFound {
  key,          // the item, unlocked: its text
  no_item,      // nothing stored: the only answer that lets a key be made
  locked,       // an item is stored behind a locked keyring
  dismissed,    // the user dismissed the unlock prompt
  unavailable,  // no keyring service answers
};

struct KeyringAnswer {
  KeyringFound found = KeyringFound::unavailable;
  std::string text;  // the stored text, for `key` only
};

// Where the sealing key is kept, as the key needs it. Blocking.
struct Keyring {
  // The key's item without asking the user: a locked item is answered `locked`.
  std::function<KeyringAnswer()> lookup;
  // The key's item, a locked one unlocked first: this shows the desktop's unlock prompt and
  // waits for it.
  std::function<KeyringAnswer()> unlock;
  // Stores the text as a new item. Answers `key` when stored, else why not (a locked keyring's
  // dismissed prompt, no service).
  std::function<KeyringFound(const std::string& text)> store;
};

// The process's one key, from the keyring: every window's calls share it. One call at a time asks
// the keyring, and calls that arrive meanwhile wait for its answer (one unlock prompt for all);
// a key found is kept for the run; once the user dismissed the prompt it is not shown again this
// run. A key is made only when the keyring holds no item, never over a locked one.
[[nodiscard]] SealKeySource keyring_key(Keyring keyring);

// keyring_key over the Secret Service (libsecret). Not on the UI thread.
[[nodiscard]] SealKeySource secret_service_key(std::string identifier);

// Connects to the Secret Service ahead of the first real lookup, which would otherwise pay for the
// connection on the way to the first screen. Nothing is looked up, so nothing is unlocked and no
// prompt shows. Blocking; not on the UI thread.
void warm_secret_service();

// "zvs1:" + Base64(nonce || ciphertext)
[[nodiscard]] std::expected<std::string, std::string> seal_text(std::string_view plain, const SealKeySource& key);
[[nodiscard]] std::expected<std::string, std::string> open_text(std::string_view sealed, const SealKeySource& key,
                                                                KeyringPrompt prompt = KeyringPrompt::allowed);

}  // namespace framework
