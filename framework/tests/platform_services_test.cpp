// Updates, launch at login and sealed secrets: the checks that keep an unverified file from being
// installed and a secret from being stored in the clear.
#include "framework/autostart.hpp"
#include "framework/safe_storage.hpp"
#include "framework/update_signature.hpp"
#include "framework/updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The length macro counts the terminating zero that libsodium writes, so the last character is
// dropped: three bytes give a length of 5 and a text of 4 characters.
std::string b64(const std::vector<unsigned char>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A signing key in the minisign layout, able to sign files the way a release pipeline would.
struct TestSigner {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Fixed, so signers share this id by default while their key pairs differ.
  unsigned char key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  TestSigner() {
    // libsodium has to be initialised before it makes keys. It returns 0 the first time and 1 when
    // that was done already, so both count as success.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_key_text() const {
    // The encoded key is two algorithm letters, eight id bytes and the 32-byte public key: 42
    // bytes, or 56 base64 characters.
    std::vector<unsigned char> k{'E', 'd'};
    k.insert(k.end(), key_id, key_id + 8);
    k.insert(k.end(), pk, pk + sizeof pk);
    return "untrusted comment: minisign public key\n" + b64(k) + "\n";
  }
  // Makes two signatures with the one key. The first covers the file, or its digest when prehash
  // is set; the second covers the first signature and the trusted comment. The result is a
  // four-line text, encoded once more as a whole.
  std::string sign(const std::vector<std::uint8_t>& file, bool prehash, const std::string& comment = "file:app") const {
    unsigned char sig[crypto_sign_BYTES];
    if (prehash) {
      // No hash key is used, and the digest has the full 64 bytes; the verifier must hash the same
      // way to arrive at the same message.
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, file.data(), file.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    } else {
      crypto_sign_detached(sig, nullptr, file.data(), file.size(), sk);
    }
    // The second letter tells the verifier what was signed: 'D' the digest, 'd' the file's own
    // bytes.
    std::vector<unsigned char> s{'E', static_cast<unsigned char>(prehash ? 'D' : 'd')};
    s.insert(s.end(), key_id, key_id + 8);
    s.insert(s.end(), sig, sig + sizeof sig);
    // Chaining the comment to the file signature means that neither can be swapped for one from
    // another release without breaking this second signature.
    std::vector<unsigned char> global_msg(sig, sig + sizeof sig);
    global_msg.insert(global_msg.end(), comment.begin(), comment.end());
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, global_msg.data(), global_msg.size(), sk);
    const std::string text = "untrusted comment: signature\n" + b64(s) + "\ntrusted comment: " + comment + "\n" +
                             b64(std::vector<unsigned char>(global, global + sizeof global)) + "\n";
    return b64(std::vector<unsigned char>(text.begin(), text.end()));  // as update answers carry it
  }
};

TEST(UpdateSignature, AcceptsOnlyTheSignedBytesFromTheConfiguredKey) {
  TestSigner signer, stranger;
  const std::vector<std::uint8_t> file{'E', 'L', 'F', 0, 1, 2, 3};
  // Both signature forms have to be accepted, and both have to fail after a change to the file.
  for (bool prehash : {false, true}) {
    const auto sig = signer.sign(file, prehash);
    EXPECT_TRUE(framework::verify_update_signature(file, sig, signer.public_key_text())) << prehash;

    auto tampered = file;
    // Flips one bit, turning the last byte from 3 into 2; the length and the other bytes stay the
    // same.
    tampered.back() ^= 1;
    auto bad = framework::verify_update_signature(tampered, sig, signer.public_key_text());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "the update's signature does not match the downloaded file");
  }
  // Same key id, different key: the signature still fails.
  std::copy(signer.key_id, signer.key_id + 8, stranger.key_id);
  // The id only selects a key and proves nothing, so a match there must not stand in for a valid
  // signature.
  EXPECT_FALSE(framework::verify_update_signature(file, stranger.sign(file, false), signer.public_key_text()));

  // The signature itself is valid here. A missing public key has to be an error of its own and
  // must not switch the check off.
  auto empty = framework::verify_update_signature(file, signer.sign(file, false), "");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("no public key"), std::string::npos);
  EXPECT_FALSE(framework::verify_update_signature(file, "junk", signer.public_key_text()));
}

// The file and its signature are left untouched, so the refusal can only come from the second
// signature, the one over the comment.
TEST(UpdateSignature, AlteredTrustedCommentIsRefused) {
  TestSigner signer;
  const std::vector<std::uint8_t> file{1, 2, 3};
  std::string text;
  {
    const std::string encoded = signer.sign(file, false, "version 0.3.0");
    // Decoding turns four characters into at most three bytes, so a buffer as long as the encoded
    // text is large enough; len then gives the part that was filled.
    std::vector<unsigned char> raw(encoded.size());
    std::size_t len = 0;
    sodium_base642bin(raw.data(), raw.size(), encoded.data(), encoded.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    text.assign(raw.begin(), raw.begin() + static_cast<long>(len));
  }
  // The edited text is handed over without the outer base64 layer, so the verifier has to read
  // that plain form as well to reach the comment check.
  text.replace(text.find("0.3.0"), 5, "9.9.9");
  auto result = framework::verify_update_signature(file, text, signer.public_key_text());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the update signature's trusted comment was altered");
}

TEST(Updater, EndpointAndAnswers) {
  EXPECT_EQ(framework::update_endpoint_url("https://u.test/updates/{{target}}/{{arch}}/{{current_version}}", "linux",
                                           "x86_64", "0.2.1"),
            "https://u.test/updates/linux/x86_64/0.2.1");

  struct Case {
    std::string_view candidate, current;
    bool newer;
  };
  // Numbers compare as numbers, so 0.10.0 is newer than 0.9.9. A leading v is ignored, a beta
  // ranks below its own release, and a candidate that is no version is never newer, so it cannot
  // trigger an update.
  for (const Case& c : {Case{"0.2.2", "0.2.1", true}, Case{"0.10.0", "0.9.9", true}, Case{"0.2.1", "0.2.1", false},
                        Case{"0.2.0", "0.2.1", false}, Case{"v1.0.0", "0.2.1", true},
                        Case{"0.3.0-beta.1", "0.3.0", false}, Case{"0.3.0", "0.3.0-beta.1", true},
                        Case{"not a version", "0.2.1", false}}) {
    EXPECT_EQ(framework::is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }

  // The result has two layers: the outer one says whether the answer could be read, the inner one
  // whether it holds an offer. Status 204 is a good answer with no offer.
  auto none = framework::read_update_answer(204, "", "linux-x86_64", "0.2.1");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // Here the address and signature sit under the platform's key in "platforms".
  auto offer = framework::read_update_answer(
      200, R"({"version":"0.3.0","notes":"n","pub_date":"2026-12-01","platforms":{"linux-x86_64":{"url":"https://u.test/a","signature":"s"}}})",
      "linux-x86_64", "0.2.1");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->url, "https://u.test/a");
  // The running version is not in the answer; it comes from the last argument.
  EXPECT_EQ((*offer)->current_version, "0.2.1");

  // The flat form, with url and signature at the top level, is read too. An offer of the running
  // version counts as no offer and not as an error.
  auto same = framework::read_update_answer(200, R"({"version":"0.2.1","url":"u","signature":"s"})", "linux-x86_64", "0.2.1");
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->has_value());

  // These fail in the outer layer: a body that is not JSON, a server error, and a newer version
  // without a signature, which could not be verified.
  EXPECT_FALSE(framework::read_update_answer(200, "<html>", "linux-x86_64", "0.2.1"));
  EXPECT_FALSE(framework::read_update_answer(500, "{}", "linux-x86_64", "0.2.1"));
  EXPECT_FALSE(framework::read_update_answer(200, R"({"version":"0.3.0","url":"u"})", "linux-x86_64", "0.2.1"));
}

TEST(Updater, InstallsOnlyAVerifiedFileAndAtomically) {
  TestSigner signer;
  // The process id keeps test runs that happen side by side out of each other's folder.
  const auto dir = fs::temp_directory_path() / ("zv-update-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto target = dir / "program";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // install looks at it.
  std::ofstream(target) << "old";
  const std::vector<std::uint8_t> update{'n', 'e', 'w'};

  // A valid signature with no configured key must leave the installed program as it was, which the
  // "old" read back below shows.
  auto refused = framework::install_verified_update(update, signer.sign(update, false), "", target);
  ASSERT_FALSE(refused);
  std::stringstream kept;
  kept << std::ifstream(target).rdbuf();
  EXPECT_EQ(kept.str(), "old");

  ASSERT_TRUE(framework::install_verified_update(update, signer.sign(update, false), signer.public_key_text(), target));
  std::stringstream now;
  now << std::ifstream(target).rdbuf();
  EXPECT_EQ(now.str(), "new");
  // The old file was created by a plain stream without the execute bit, so the install has to set
  // it or the new program could not start.
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
  // A single entry means that whatever helper file the install wrote beside the target is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no leftovers
  fs::remove_all(dir);
}

TEST(Autostart, EntryIsWrittenQuotedAndRemoved) {
  // The test does not create this folder or the autostart folder in it, so switching autostart on
  // has to work when they are missing.
  const auto dir = fs::temp_directory_path() / ("zv-autostart-" + std::to_string(::getpid()));
  const auto entry = framework::autostart_entry_path(dir, "com.vintrel.pelvarn-desktop");
  EXPECT_EQ(entry, dir / "autostart" / "com.vintrel.pelvarn-desktop.desktop");
  EXPECT_FALSE(framework::autostart_enabled(entry));

  ASSERT_TRUE(framework::enable_autostart(entry, "Zorpavello", "/opt/my apps/zorpavello"));
  EXPECT_TRUE(framework::autostart_enabled(entry));
  std::stringstream text;
  text << std::ifstream(entry).rdbuf();
  // The quotes keep a path with a space as one argument; without them the program would be read as
  // /opt/my.
  EXPECT_NE(text.str().find("Exec=\"/opt/my apps/zorpavello\"\n"), std::string::npos);
  EXPECT_NE(text.str().find("Type=Application\n"), std::string::npos);

  // The dollar sign gets two backslashes: one because it stands inside a quoted Exec argument, and
  // one more because desktop entries escape backslashes in every string value.
  EXPECT_NE(framework::autostart_entry("Z", "/a$b").find(R"(Exec="/a\\$b")"), std::string::npos);

  ASSERT_TRUE(framework::disable_autostart(entry));
  EXPECT_FALSE(framework::autostart_enabled(entry));
  EXPECT_TRUE(framework::disable_autostart(entry));  // already off is fine
  fs::remove_all(dir);
}

TEST(SafeStorage, SealsWithTheKeyAndNeverInTheClear) {
  framework::SealKey key{};
  key.fill(7);
  // This source has its key at hand, so it ignores whether a prompt is allowed.
  const framework::SealKeySource source = [&](framework::KeyringPrompt) {
    return std::expected<framework::SealKey, std::string>(key);
  };

  auto sealed = framework::seal_text("token-abc123", source);
  ASSERT_TRUE(sealed);
  // The prefix marks a sealed text. open_text relies on it: "plain-token" below lacks it and is
  // refused rather than handed back as it stands.
  EXPECT_TRUE(sealed->starts_with("zvs1:"));
  EXPECT_EQ(sealed->find("token-abc123"), std::string::npos);
  EXPECT_NE(*framework::seal_text("token-abc123", source), *sealed);  // fresh nonce each time

  auto opened = framework::open_text(*sealed, source);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "token-abc123");

  framework::SealKey other{};
  other.fill(8);
  // A wrong key must give an error, never garbled text.
  auto wrong = framework::open_text(
      *sealed, [&](framework::KeyringPrompt) { return std::expected<framework::SealKey, std::string>(other); });
  EXPECT_FALSE(wrong);
  EXPECT_FALSE(framework::open_text("plain-token", source));
  // The right prefix alone is not enough; what follows is too short to be a sealed text.
  EXPECT_FALSE(framework::open_text("zvs1:AAAA", source));
}

using framework::KeyringFound;
using framework::KeyringPrompt;

// A keyring whose one item is in a given state, counting what the key source asks of it. Its
// unlock prompt answers `prompt_answer` (key: the user typed the password), or waits for
// `answer_prompt` when `prompt_waits`.
struct FakeKeyring {
  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  // Moves to key after a successful unlock or store, so later lookups find the key.
  KeyringFound state = KeyringFound::no_item;  // key, no_item, locked or unavailable
  std::string text;                            // the item's text, when there is one
  // Any answer but key leaves the item locked; locked stands for a prompt that failed.
  KeyringFound prompt_answer = KeyringFound::key;
  bool prompt_waits = false;
  bool prompt_answered = false;
  // What a store reports. Only key lets the text be kept.
  KeyringFound store_answer = KeyringFound::key;
  int lookups = 0, prompts = 0, stores = 0;

  // Reads state and text without locking, so the caller must hold the mutex. The text is handed
  // out only when the item is readable.
  framework::KeyringAnswer current() { return {.found = state, .text = state == KeyringFound::key ? text : ""}; }
  // The flag stays set, so a prompt that begins after this call does not wait at all and the order
  // of the two does not matter.
  void answer_prompt() {
    std::lock_guard lock(mutex);
    prompt_answered = true;
    changed.notify_all();
  }
  // Waits on the count and not on the signal alone, so it returns at once if the prompt was opened
  // earlier.
  void wait_for_prompts(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return prompts >= n; });
  }
  // The three callbacks keep a pointer to this object, so it has to outlive the keyring and any
  // key source made from it.
  framework::Keyring keyring() {
    return {
        .lookup = [this] {
          std::lock_guard lock(mutex);
          ++lookups;
          return current();
        },
        .unlock = [this] {
          std::unique_lock lock(mutex);
          ++prompts;
          // Signals before the wait below, so a test can tell that the prompt is open while it is
          // still unanswered.
          changed.notify_all();
          if (state != KeyringFound::locked) return current();
          // Waiting releases the mutex, which lets other threads look the key up while the prompt
          // is open.
          if (prompt_waits) changed.wait(lock, [&] { return prompt_answered; });
          if (prompt_answer != KeyringFound::key) return framework::KeyringAnswer{.found = prompt_answer};
          state = KeyringFound::key;
          return current();
        },
        .store = [this](const std::string& stored) {
          std::lock_guard lock(mutex);
          ++stores;
          // A failed store changes neither state nor text, just as if the keyring had never been
          // asked.
          if (store_answer != KeyringFound::key) return store_answer;
          state = KeyringFound::key;
          text = stored;
          return KeyringFound::key;
        },
    };
  }
};

// Gives 32 bytes of value 9 in the form the keyring holds; a SealKey filled with 9 is the same
// key.
std::string some_key_text() {
  std::vector<unsigned char> bytes(32, 9);
  return b64(bytes);
}

// Each row sets the item's state and the keyring's answers, then checks the outcome and how often
// the keyring was asked. The rule is that a new key is stored only where no item exists and
// prompting is allowed; a locked or unreachable keyring gives an error, since a fresh key would
// make everything sealed earlier unreadable.
TEST(SafeStorage, OnlyAKeyringWithNoItemGetsANewKey) {
  struct Case {
    const char* name;
    KeyringFound state;
    KeyringFound prompt_answer;
    KeyringFound store_answer;
    KeyringPrompt prompt;
    const char* error;  // none: a key comes back
    int prompts, stores;
  };
  const Case cases[] = {
      {"stored and unlocked", KeyringFound::key, KeyringFound::key, KeyringFound::key, KeyringPrompt::allowed, nullptr, 0, 0},
      {"no item: made once", KeyringFound::no_item, KeyringFound::key, KeyringFound::key, KeyringPrompt::allowed, nullptr, 0, 1},
      {"no item, without prompting", KeyringFound::no_item, KeyringFound::key, KeyringFound::key, KeyringPrompt::never, "no key", 0, 0},
      {"no item, the locked keyring's prompt dismissed at the store", KeyringFound::no_item, KeyringFound::key,
       KeyringFound::dismissed, KeyringPrompt::allowed, "dismissed", 0, 1},
      {"locked, unlocked at the prompt", KeyringFound::locked, KeyringFound::key, KeyringFound::key, KeyringPrompt::allowed, nullptr, 1, 0},
      {"locked, the prompt dismissed", KeyringFound::locked, KeyringFound::dismissed, KeyringFound::key, KeyringPrompt::allowed, "dismissed", 1, 0},
      {"locked, the prompt failed", KeyringFound::locked, KeyringFound::locked, KeyringFound::key, KeyringPrompt::allowed, "locked", 1, 0},
      {"locked, without prompting", KeyringFound::locked, KeyringFound::key, KeyringFound::key, KeyringPrompt::never, "locked", 0, 0},
      {"no keyring service", KeyringFound::unavailable, KeyringFound::key, KeyringFound::key, KeyringPrompt::allowed, "unavailable", 0, 0},
  };
  for (const auto& c : cases) {
    FakeKeyring fake;
    fake.state = c.state;
    // Set in each row, also where there is no item; current() hides it there, so it cannot pass
    // for a stored key.
    fake.text = some_key_text();
    fake.prompt_answer = c.prompt_answer;
    fake.store_answer = c.store_answer;
    // A fresh source per row keeps a dismissed prompt in one row from silencing the prompt in the
    // next.
    auto key = framework::keyring_key(fake.keyring())(c.prompt);
    if (c.error) {
      ASSERT_FALSE(key) << c.name;
      EXPECT_EQ(key.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(key) << c.name << ": " << key.error();
    }
    EXPECT_EQ(fake.prompts, c.prompts) << c.name;
    EXPECT_EQ(fake.stores, c.stores) << c.name;
    // An item that was there at the start must come through unchanged, whatever the prompt
    // answered.
    if (c.state == KeyringFound::locked || c.state == KeyringFound::key) {
      EXPECT_EQ(fake.text, some_key_text()) << c.name << ": the stored key must stay";
    }
  }
}

TEST(SafeStorage, ADismissedPromptIsNotShownAgainThisRunAndTheKeyStays) {
  FakeKeyring fake;
  fake.state = KeyringFound::locked;
  fake.text = some_key_text();
  fake.prompt_answer = KeyringFound::dismissed;
  // One source serves the whole test, because it is the source that remembers the dismissal.
  const auto source = framework::keyring_key(fake.keyring());
  framework::SealKey stored_key{};
  stored_key.fill(9);  // what some_key_text() holds
  // Sealed with the stored key directly, as an earlier run would have left it, so that this source
  // has not yet been asked anything.
  const auto sealed_earlier = framework::seal_text(
      "token-old", [&](KeyringPrompt) { return std::expected<framework::SealKey, std::string>(stored_key); });
  ASSERT_TRUE(sealed_earlier);

  EXPECT_EQ(framework::open_text(*sealed_earlier, source).error(), "dismissed");
  // The sign-in that follows seals nothing and asks no more.
  EXPECT_EQ(framework::seal_text("token-new", source).error(), "dismissed");
  // Two calls failed but only the first one prompted, and neither wrote a new key over the locked
  // one.
  EXPECT_EQ(fake.prompts, 1);
  EXPECT_EQ(fake.stores, 0);

  // Unlocked elsewhere meanwhile (another program's prompt): the key is used without a prompt.
  {
    std::lock_guard lock(fake.mutex);
    fake.state = KeyringFound::key;
  }
  // The source looks the key up again although a prompt was dismissed before: the dismissal stops
  // further prompts, not lookups.
  EXPECT_EQ(*framework::open_text(*sealed_earlier, source), "token-old");
  EXPECT_EQ(fake.prompts, 1);
}

TEST(SafeStorage, BothWindowsShareOneUnlockPrompt) {
  FakeKeyring fake;
  fake.state = KeyringFound::locked;
  fake.text = some_key_text();
  fake.prompt_waits = true;
  const auto source = framework::keyring_key(fake.keyring());  // the shell's one source, as both windows use it
  // The async policy forces a real thread. A deferred call would run only at get(), and the wait
  // on the next line would never end.
  auto main_window = std::async(std::launch::async, [&] { return framework::seal_text("token-main", source); });
  fake.wait_for_prompts(1);
  // While the prompt waits, a call that may not prompt is answered at once.
  EXPECT_EQ(framework::seal_text("x", [&](KeyringPrompt) { return source(KeyringPrompt::never); }).error(), "locked");
  // This call may start before or after the answer. Either way it must add no prompt: it joins the
  // open one or finds the key unlocked.
  auto floater = std::async(std::launch::async, [&] { return framework::seal_text("token-floater", source); });
  fake.answer_prompt();
  auto a = main_window.get(), b = floater.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(fake.prompts, 1);
  EXPECT_EQ(fake.stores, 0);
  EXPECT_EQ(*framework::open_text(*b, source), "token-floater");
}

TEST(SafeStorage, TwoWindowsThatFindNoKeyAtOnceEndWithTheOneKey) {
  // The fake starts with no item, so both calls may find the keyring empty before either has
  // stored a key.
  FakeKeyring fake;
  const auto source = framework::keyring_key(fake.keyring());
  auto seal = [&](const char* text) { return framework::seal_text(text, source); };
  auto first = std::async(std::launch::async, seal, "token-one");
  auto second = std::async(std::launch::async, seal, "token-two");
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  // One store means the second window took the first one's key. Had each made its own, one of the
  // sealed texts could no longer be opened.
  EXPECT_EQ(fake.stores, 1);
  EXPECT_EQ(*framework::open_text(*a, source), "token-one");
  EXPECT_EQ(*framework::open_text(*b, source), "token-two");
}

TEST(SafeStorage, NoKeyringMeansUnavailableAndNothingSealed) {
  // A session bus that does not exist: no Secret Service can answer.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-test-bus", 1);
  auto sealed = framework::seal_text("secret", framework::secret_service_key("com.vintrel.pelvarn-desktop.test"));
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "unavailable");
}

}  // namespace
