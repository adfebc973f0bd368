// The desktop plugins as the bridge drives them: real files in a temporary folder and a real HTTP
// server on loopback for the updater.
#include "framework/byte_stream.hpp"
#include "framework/confined_fs.hpp"
#include "framework/media_server.hpp"
#include "framework/menu_model.hpp"
#include "framework/store_file.hpp"
#include "framework/plugin.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using framework::Json;

// The process id keeps test programs that run at the same time apart, and the counter keeps
// several folders within one program apart. The folder and all it holds go when the object does,
// so it must outlive whatever still works in it.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("zv-plugins-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
  static inline int count = 0;
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Stands in for the program around the plugins: it owns the resource table, so handles opened by
// one call are found by the next, and it records emitted events instead of sending them. No file
// counts as picked, so what a path may reach depends on the scope and on the home folder a test
// sets.
struct FakeHost final : framework::PluginHost {
  framework::AppHandle handle;
  framework::ResourceTable table;
  fs::path home;
  std::mutex mutex;  // guards events
  std::vector<Json> events;
  const framework::AppHandle& app() const override { return handle; }
  framework::ResourceTable& resources() override { return table; }
  fs::path folder(std::string_view name) const override {
    if (name == "home") return home;
    // The audio folder lies inside home and is not created here. Without a home, or for another
    // name, the answer is the empty path, which stands for an unknown folder.
    return name == "audio" && !home.empty() ? home / "Music" : fs::path();
  }
  std::set<fs::path> picked_files(const std::string&) const override { return {}; }
  framework::Scope read_scope(const std::string&) const override { return {.allow = {"$HOME/**"}}; }
  // A missing target is stored as an empty string, so tests can compare it without unpacking an
  // optional.
  void emit(const std::string& event, const Json& payload, const std::optional<std::string>& target) override {
    std::lock_guard lock(mutex);
    events.push_back({{"event", event}, {"payload", payload}, {"target", target.value_or("")}});
  }
};

// Calls one operation and waits for its answer; a byte answer comes whole, as a binary value.
framework::Answer call(const std::function<bool(framework::CommandCall&, const framework::Admission&)>& handler,
                       const std::string& command, framework::RequestBody body = Json::object(),
                       framework::Headers headers = {}) {
  // The promise lives in this stack frame and the responder refers to it. The get at the end keeps
  // the frame alive until the answer has come, whichever thread the handler answers from.
  std::promise<framework::Answer> answered;
  framework::CommandCall c{.name = command, .window_label = "main", .body = std::move(body), .headers = std::move(headers)};
  // A handler may answer with JSON or with a stream of bytes. The second kind is read to its end
  // here, so a failure half way becomes the error of the whole call and tests see one result for
  // either kind.
  c.responder = std::make_shared<framework::Responder>(
      [&](framework::Answer a) { answered.set_value(std::move(a)); },
      [&](framework::ByteAnswer bytes) {
        auto whole = framework::drain(bytes);
        if (whole) answered.set_value(Json::binary(std::move(*whole)));
        else answered.set_value(std::unexpected(whole.error()));
      });
  // "fs.read_file" becomes the plugin "fs" and the operation "read_file". The scope stays empty;
  // fixtures whose plugin needs one put it in before they pass the call on.
  const auto dot = command.find('.');
  const framework::Admission admission{command.substr(0, dot), command.substr(dot + 1), {}};
  // A handler that returns false has not taken the command, so no answer would come and waiting
  // for one would block for ever.
  if (!handler(c, admission)) return std::unexpected("not served");
  return answered.get_future().get();
}

// --- updater ---

// Serves fixed answers by path on loopback, one request per connection.
class TinyServer {
 public:
  // From the exact request path to the status and the body. A path that is not listed is answered
  // with 404 and an empty body.
  std::map<std::string, std::pair<int, std::string>> routes;
  std::vector<std::string> seen;
  std::mutex mutex;  // guards seen and routes

  TinyServer() {
    // Port 0 lets the system pick a free one and getsockname reads it back, so tests that run side
    // by side do not collide. The socket listens before the thread starts, and a client can
    // connect as soon as the constructor returns.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~TinyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The shutdown before this wakes the accept that the thread waits in; accept then fails, serve
    // returns and the join can finish. With the join first, the two would wait for each other.
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int port = 0;

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      // Only the head is read, up to the blank line that ends it, because the updater's requests
      // carry no body.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // For "GET /good.bin HTTP/1.1" the path starts after the first space, at 4, and ends before
      // the second one.
      const auto start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      std::pair<int, std::string> answer{404, ""};
      {
        // The lock covers the record and the lookup but not the sending, so a test that reads
        // these fields does not wait for the network.
        std::lock_guard lock(mutex);
        seen.push_back(path);
        if (auto it = routes.find(path); it != routes.end()) answer = it->second;
      }
      const std::string response = "HTTP/1.1 " + std::to_string(answer.first) + " X\r\nContent-Length: " +
                                   std::to_string(answer.second.size()) + "\r\nConnection: close\r\n\r\n" + answer.second;
      ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }
  int fd_ = -1;
  std::thread thread_;
};

std::string b64(const unsigned char* data, std::size_t size) {
  // The library's length counts the terminating null, which sodium_bin2base64 writes too; the
  // pop_back below takes it off again.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A minisign-layout key pair that signs the way a release pipeline would.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    // The library has to be set up before the first key is made.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_key() const {
    // The same ten bytes open both the key and the signature, and they are the same for each
    // Signer. A signature made with another key therefore carries a matching id and has to be
    // refused by the signature check itself.
    std::vector<unsigned char> k{'E', 'd', 1, 2, 3, 4, 5, 6, 7, 8};
    k.insert(k.end(), pk, pk + sizeof pk);
    return "untrusted comment: key\n" + b64(k.data(), k.size()) + "\n";
  }
  std::string sign(const std::string& file) const {
    unsigned char sig[crypto_sign_BYTES], global[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(file.data()), file.size(), sk);
    std::vector<unsigned char> s{'E', 'd', 1, 2, 3, 4, 5, 6, 7, 8};
    s.insert(s.end(), sig, sig + sizeof sig);
    const std::string comment = "file:update";
    // The second signature covers the first one followed by the comment's text, without the words
    // "trusted comment: " before it. A changed comment therefore breaks verification even when the
    // file's own signature holds.
    std::vector<unsigned char> msg(sig, sig + sizeof sig);
    msg.insert(msg.end(), comment.begin(), comment.end());
    crypto_sign_detached(global, nullptr, msg.data(), msg.size(), sk);
    const std::string text = "untrusted comment: sig\n" + b64(s.data(), s.size()) + "\ntrusted comment: " + comment + "\n" +
                             b64(global, sizeof global) + "\n";
    // The finished text of four lines is base64-encoded once more as a whole, which is the form
    // the offer's signature field carries.
    return b64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a check and then an install against offers that differ in one respect each: the file, the
// key or whether there is an offer at all. A refused install must leave the old program's content
// as it was.
TEST(UpdaterPlugin, InstallsOnlyWhatTheConfiguredKeySigned) {
  TinyServer server;
  Signer signer;
  const std::string release = "#!/bin/sh\necho new\n";
  auto offer = [&](const std::string& file_path, const std::string& signature) {
    return Json{{"version", "0.3.0"}, {"notes", "n"}, {"url", server.url(file_path)}, {"signature", signature}}.dump();
  };
  server.routes["/good.bin"] = {200, release};
  // The altered file is the release with a line added, offered under the signature of the
  // unaltered one.
  server.routes["/tampered.bin"] = {200, release + "rm -rf ~\n"};
  // This is what the endpoint's placeholders come out as: target linux, arch x86_64 and current
  // version 0.2.1, taken from the settings below. A wrong replacement would end in a 404.
  server.routes["/u/linux/x86_64/0.2.1/good"] = {200, offer("/good.bin", signer.sign(release))};
  server.routes["/u/linux/x86_64/0.2.1/tampered"] = {200, offer("/tampered.bin", signer.sign(release))};
  server.routes["/u/linux/x86_64/0.2.1/none"] = {204, ""};

  struct Case {
    const char* name;
    std::string endpoint_suffix;
    std::string key;
    bool offered;
    std::string error;  // of download_and_install; empty: installed
  };
  // The good file is downloaded in the first and fourth cases only, which makes the count of two
  // at the end. The case without a key offers the same file and must stop before fetching it,
  // although its check still reports the offer.
  const Case cases[] = {
      {"signed by the key", "good", signer.public_key(), true, ""},
      {"altered after signing", "tampered", signer.public_key(), true, "the downloaded update failed verification"},
      {"no key configured", "good", "", true, "update not installed: no public key"},
      {"signed by another key", "good", Signer().public_key(), true, "the downloaded update failed verification"},
      {"no newer version", "none", signer.public_key(), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path / "zorpavello";
    std::ofstream(target) << "old";
    FakeHost host;
    const framework::UpdaterSettings settings{.endpoint = server.url("/u/{{target}}/{{arch}}/{{current_version}}/" + c.endpoint_suffix),
                                              .public_key = c.key, .current_version = "0.2.1", .arch = "x86_64",
                                              .executable = target};
    auto handler = [&](framework::CommandCall& call, const framework::Admission& a) {
      return framework::handle_updater(call, a, host, settings);
    };
    auto checked = call(handler, "updater.check");
    ASSERT_TRUE(checked) << checked.error();
    if (!c.offered) {
      // A 204 from the server means there is nothing newer, and the page is given null instead of
      // an error.
      EXPECT_TRUE(checked->is_null());
      continue;
    }
    EXPECT_EQ((*checked)["version"], "0.3.0");
    auto installed = call(handler, "updater.download_and_install", Json{{"rid", (*checked)["rid"]}});
    if (c.error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_text(target), release);
      EXPECT_EQ(host.events.front()["payload"]["event"], "Started");
      EXPECT_EQ(host.events.back()["payload"]["event"], "Finished");
      // Progress goes to the window that made the call, which is the label the helper sets for
      // each call.
      EXPECT_EQ(host.events.back()["target"], "main");
    } else {
      ASSERT_FALSE(installed);
      EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
      EXPECT_EQ(read_text(target), "old");
      EXPECT_EQ(fs::directory_iterator(dir.path)->path(), target);  // no leftover file beside it
    }
  }
  // With no key the file is not even fetched.
  EXPECT_EQ(std::count(server.seen.begin(), server.seen.end(), "/good.bin"), 2);
}

TEST(UpdaterPlugin, InstallWithoutDownloadAndUnreachableServerAreErrors) {
  FakeHost host;
  TempDir dir;
  // Nothing is expected to listen on port 1 of loopback, so the connection is refused at once and
  // the check reports the server as out of reach.
  const framework::UpdaterSettings settings{.endpoint = "http://127.0.0.1:1/{{target}}", .public_key = "k",
                                            .current_version = "0.2.1", .arch = "x86_64", .executable = dir.path / "x"};
  auto handler = [&](framework::CommandCall& call, const framework::Admission& a) {
    return framework::handle_updater(call, a, host, settings);
  };
  auto checked = call(handler, "updater.check");
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("the update server could not be reached")) << checked.error();
  // No check has given out this id, so there is no update to install and the handler says so
  // instead of trying.
  EXPECT_EQ(call(handler, "updater.install", Json{{"rid", 99}}).error(), "update not found");
}

// --- launch at login ---

TEST(AutostartPlugin, EnableWritesTheEntryDisableRemovesIt) {
  TempDir dir;
  FakeHost host;
  // The autostart folder does not exist yet in the fresh temporary folder, so enabling has to make
  // it as well as the entry.
  const framework::AutostartSettings settings{.entry = dir.path / "autostart" / "com.example.app.desktop",
                                              .product_name = "Zorpavello", .program = "/opt/zv/bin/zorpavello"};
  auto handler = [&](framework::CommandCall& call, const framework::Admission& a) {
    return framework::handle_autostart(call, a, host, settings);
  };
  EXPECT_EQ(*call(handler, "autostart.is_enabled"), false);
  ASSERT_TRUE(call(handler, "autostart.enable"));
  EXPECT_EQ(*call(handler, "autostart.is_enabled"), true);
  // The program's path is written between quotes, so one with spaces in it would remain a single
  // argument.
  EXPECT_NE(read_text(settings.entry).find("Exec=\"/opt/zv/bin/zorpavello\"\n"), std::string::npos);
  ASSERT_TRUE(call(handler, "autostart.disable"));
  EXPECT_FALSE(fs::exists(settings.entry));
  EXPECT_EQ(*call(handler, "autostart.is_enabled"), false);
}

// --- images ---

std::vector<std::uint8_t> png_of(int w, int h) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  // The colour is given as red, green, blue and alpha, one byte each: the first byte of each pixel
  // is 0x11 and the fourth is 0x44, which is what the image test looks for.
  gdk_pixbuf_fill(pixbuf, 0x11223344);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
  // The bytes are copied before GLib's buffer and the pixbuf are given back.
  std::vector<std::uint8_t> out(data, data + size);
  g_free(data);
  g_object_unref(pixbuf);
  return out;
}

TEST(ImagePlugin, DecodesBytesAndFilesInScopeAndKeepsPixels) {
  TempDir dir;
  FakeHost host;
  host.home = dir.path / "home";
  fs::create_directories(host.home);
  const auto png = png_of(3, 2);
  std::ofstream(host.home / "icon.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  std::ofstream(dir.path / "outside.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const framework::Scope fs_scope{.allow = {"$HOME/**"}};
  auto handler = [&](framework::CommandCall& call, const framework::Admission& a) {
    return framework::handle_image(call, a, host, fs_scope);
  };
  // When the body is raw bytes, the arguments have no place in it and travel as JSON in a header.
  const auto args = [](const Json& j) { return framework::Headers{{"zv-args", j.dump()}}; };

  auto from_bytes = call(handler, "image.from_bytes", framework::Bytes(png));
  ASSERT_TRUE(from_bytes) << from_bytes.error();
  EXPECT_EQ(*call(handler, "image.size", Json{{"rid", *from_bytes}}), (Json{{"width", 3}, {"height", 2}}));
  const auto rgba = call(handler, "image.rgba", Json{{"rid", *from_bytes}})->get_binary();
  // Three by two pixels of four bytes each make 24. The first and fourth bytes then show that the
  // order is red first and alpha last, and that alpha survived the PNG.
  ASSERT_EQ(rgba.size(), 24u);
  EXPECT_EQ(rgba[0], 0x11);
  EXPECT_EQ(rgba[3], 0x44);

  auto from_rgba = call(handler, "image.new", framework::Bytes{1, 2, 3, 4}, args({{"width", 1}, {"height", 1}}));
  ASSERT_TRUE(from_rgba) << from_rgba.error();
  EXPECT_EQ(*call(handler, "image.rgba", Json{{"rid", *from_rgba}}), Json::binary({1, 2, 3, 4}));

  EXPECT_TRUE(call(handler, "image.from_path", Json{{"path", (host.home / "icon.png").string()}}));
  struct Refused {
    std::string command;
    framework::RequestBody body;
    framework::Headers headers;
    std::string error;
  };
  // The second path begins with the home folder as text but resolves to the file beside it, so a
  // check by prefix alone would let it through. The third hands over three bytes where one pixel
  // by one needs four.
  const Refused refused[] = {
      {"image.from_path", Json{{"path", (dir.path / "outside.png").string()}}, {}, "forbidden path: "},
      {"image.from_path", Json{{"path", (host.home / "../outside.png").string()}}, {}, "forbidden path: "},
      {"image.new", framework::Bytes{1, 2, 3}, args({{"width", 1}, {"height", 1}}), "expected 4 bytes"},
      {"image.from_bytes", framework::Bytes{'n', 'o', 't'}, {}, "could not decode the image"},
      {"image.size", Json{{"rid", 12345}}, {}, "image not found"},
  };
  for (const auto& r : refused) {
    auto answer = call(handler, r.command, r.body, r.headers);
    ASSERT_FALSE(answer) << r.command;
    EXPECT_TRUE(answer.error().starts_with(r.error)) << answer.error();
  }
}

// --- files ---

// Lets an open that waits on the FIFO go on (it found its other end), so a test fails instead of hanging.
void release_fifo(const fs::path& fifo) {
  // A non-blocking open for reading succeeds at once and frees a writer that waits. One for
  // writing frees a waiting reader, and fails when there is none, which is why the descriptor is
  // tested before it is closed.
  for (const int mode : {O_RDONLY, O_WRONLY}) {
    const int fd = ::open(fifo.c_str(), mode | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
}

// A home folder with links out of it, a FIFO and dot folders; outside it a folder the page must
// never reach.
struct FsFixture {
  // The temporary folder comes first because the paths below are built from it; it is also
  // destroyed last, after the host and the handles its table still holds.
  TempDir dir;
  FakeHost host;
  fs::path home = dir.path / "home", outside = dir.path / "outside";
  std::function<bool(framework::CommandCall&, const framework::Admission&)> handler =
      [this](framework::CommandCall& c, const framework::Admission& a) {
        // Each call gets the same scope, home and the audio folder inside it, whatever the
        // admission said before. The tests then differ in their paths alone.
        framework::Admission scoped = a;
        scoped.scope = framework::Scope{.allow = {"$HOME/**", "$AUDIO/**"}};
        return framework::handle_fs(c, scoped, host);
      };
  FsFixture() {
    host.home = home;
    fs::create_directories(home / "Downloads");
    fs::create_directories(home / "folder");
    fs::create_directories(home / ".ssh");
    fs::create_directories(outside / "inner");
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(home / "Downloads/a.txt") << "a";
    std::ofstream(home / ".ssh/id") << "key";
    fs::create_symlink(outside / "secret.txt", home / "to-secret");
    // The target does not exist. A write that followed this link would create new.txt in the
    // outside folder, where outside_now would list it.
    fs::create_symlink(outside / "new.txt", home / "dangling");
    fs::create_directory_symlink(outside, home / "out-dir");
    ::mkfifo((home / "fifo").c_str(), 0600);
  }
  std::string at(const std::string& rel) const { return (home / rel).string(); }
  // Answers within 10 s, or says it hung (a FIFO opened for reading would block for ever).
  framework::Answer run(const std::string& command, framework::RequestBody body, framework::Headers headers = {}) {
    // The call runs on a thread of its own so the wait can be bounded. The lambda refers to the
    // arguments of this function, which stay alive because both ways out wait for the thread.
    auto answer = std::async(std::launch::async, [&] { return call(handler, command, body, headers); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // The future of std::async waits for its thread when it is destroyed. Without freeing the
      // FIFO first, returning from here would hang just as the call did.
      release_fifo(home / "fifo");
      return std::unexpected("<hung>");
    }
    return answer.get();
  }
  std::vector<std::string> outside_now() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outside)) names.push_back(e.path().lexically_relative(outside).string());
    // A folder is listed in no fixed order, so the names are sorted before tests compare them. The
    // untouched state is "inner" and "secret.txt".
    std::ranges::sort(names);
    return names;
  }
};

framework::Headers zv_args(const Json& j) { return {{"zv-args", j.dump()}}; }

// A take's hold on its journal: a second hold is told it is taken (as another program's would
// be); the hold ends with unlock, which takes the file with it, or when the page goes.
TEST(FsPlugin, ALockIsHeldUntilUnlockedOrItsPageGoes) {
  FsFixture f;
  const Json path = {{"path", f.at("Downloads/take.lock")}};
  auto held = f.run("fs.lock", path);
  ASSERT_TRUE(held && held->is_number()) << (held ? held->dump() : held.error());
  // A lock that someone else has is answered with null and not with an error, so the page can tell
  // "taken" from "failed".
  EXPECT_EQ(f.run("fs.lock", path), Json());
  ASSERT_TRUE(f.run("fs.unlock", Json{{"rid", *held}}));
  EXPECT_FALSE(fs::exists(f.home / "Downloads/take.lock"));
  // Unlocking took the resource out of the table, so the same id is unknown the second time.
  EXPECT_EQ(f.run("fs.unlock", Json{{"rid", *held}}).error(), "resource not found");

  ASSERT_TRUE(f.run("fs.lock", path)->is_number());
  // Dropping the window's resources ends the hold but leaves the file. The next lock succeeds
  // although the file is there, so what counts is the hold and not the file's existence.
  f.host.table.remove_window("main");
  EXPECT_TRUE(fs::exists(f.home / "Downloads/take.lock"));
  EXPECT_TRUE(f.run("fs.lock", path)->is_number());
}

TEST(FsPlugin, PathAttacksOnEveryOperationStayInside) {
  // The folder check has two implementations, one by openat2 and one that walks the path part by
  // part. Both must refuse the same calls with the same words, so the whole test runs once for
  // each with a fresh set of files.
  for (const bool part_by_part : {false, true}) {
    SCOPED_TRACE(part_by_part ? "part by part" : "openat2");
    // This switch belongs to the whole process, so the test sets it back at its end for the ones
    // that follow.
    framework::use_part_by_part_walk(part_by_part);
    FsFixture f;
    const framework::Bytes bytes{'x'};
    struct Case {
      std::string command;
      framework::RequestBody body;
      framework::Headers headers;
      std::string error;  // the start of the refusal
    };
    const std::string forbidden = "forbidden path: ";
    // Each row is one call that must fail, with the beginning of its error. Operations with two
    // paths appear with the bad one on either side, since source and destination have to be
    // checked separately. "Downloads/../.ssh/id" shows that dot names are looked for after the
    // path is resolved.
    const Case cases[] = {
        // Links at the destination, dangling ones included, and links on the way.
        {"fs.write_file", bytes, zv_args({{"path", f.at("to-secret")}}), forbidden},
        {"fs.write_file", bytes, zv_args({{"path", f.at("dangling")}}), forbidden},
        {"fs.write_file", bytes, zv_args({{"path", f.at("out-dir/x")}}), forbidden},
        {"fs.copy_file", Json{{"from", f.at("Downloads/a.txt")}, {"to", f.at("to-secret")}}, {}, forbidden},
        {"fs.copy_file", Json{{"from", f.at("Downloads/a.txt")}, {"to", f.at("dangling")}}, {}, forbidden},
        {"fs.copy_file", Json{{"from", f.at("to-secret")}, {"to", f.at("Downloads/b.txt")}}, {}, forbidden},
        {"fs.rename", Json{{"from", f.at("Downloads/a.txt")}, {"to", f.at("out-dir/a.txt")}}, {}, forbidden},
        {"fs.truncate", Json{{"path", f.at("to-secret")}}, {}, forbidden},
        {"fs.mkdir", Json{{"path", f.at("out-dir/new/deeper")}, {"recursive", true}}, {}, forbidden},
        {"fs.open", Json{{"path", f.at("dangling")}, {"options", {{"write", true}, {"create", true}}}}, {}, forbidden},
        {"fs.create", Json{{"path", f.at("dangling")}}, {}, forbidden},
        {"fs.stat", Json{{"path", f.at("to-secret")}}, {}, forbidden},
        {"fs.read_file", Json{{"path", f.at("out-dir/secret.txt")}}, {}, forbidden},
        {"fs.lock", Json{{"path", f.at("dangling")}}, {}, forbidden},
        // Parts that start with a dot are not matched by the folder's wildcard.
        {"fs.write_file", bytes, zv_args({{"path", f.at(".bashrc")}}), forbidden},
        {"fs.mkdir", Json{{"path", f.at(".config/autostart")}, {"recursive", true}}, {}, forbidden},
        {"fs.read_file", Json{{"path", f.at(".ssh/id")}}, {}, forbidden},
        {"fs.read_file", Json{{"path", f.at("Downloads/../.ssh/id")}}, {}, forbidden},
        {"fs.write_file", bytes, zv_args({{"path", f.at("Downloads/.hidden")}}), forbidden},
        {"fs.remove", Json{{"path", f.at(".ssh")}, {"recursive", true}}, {}, forbidden},
        // What is not a regular file is refused at once, saying what it is.
        {"fs.read_file", Json{{"path", f.at("fifo")}}, {}, f.at("fifo") + " is a FIFO, not a file"},
        {"fs.read_text_file_lines", Json{{"path", f.at("fifo")}}, {}, f.at("fifo") + " is a FIFO, not a file"},
        {"fs.write_file", bytes, zv_args({{"path", f.at("fifo")}}), f.at("fifo") + " is a FIFO, not a file"},
        {"fs.open", Json{{"path", f.at("fifo")}, {"options", {{"read", true}}}}, {}, f.at("fifo") + " is a FIFO, not a file"},
        {"fs.copy_file", Json{{"from", f.at("fifo")}, {"to", f.at("Downloads/c")}}, {}, f.at("fifo") + " is a FIFO, not a file"},
        {"fs.read_file", Json{{"path", f.at("folder")}}, {}, f.at("folder") + " is a folder, not a file"},
        {"fs.write_file", bytes, zv_args({{"path", f.at("folder")}}), f.at("folder") + " is a folder, not a file"},
        {"fs.lock", Json{{"path", f.at("fifo")}}, {}, f.at("fifo") + " is a FIFO, not a file"},
    };
    for (const auto& c : cases) {
      auto answer = f.run(c.command, c.body, c.headers);
      ASSERT_FALSE(answer) << c.command << " " << (std::holds_alternative<Json>(c.body) ? std::get<Json>(c.body).dump() : c.headers.find("zv-args") ? *c.headers.find("zv-args") : "");
      EXPECT_TRUE(answer.error().starts_with(c.error)) << c.command << ": " << answer.error();
    }
    // A refusal in words is not enough: no call may have left or removed anything outside. The
    // content of the secret file is compared too, because truncating it would not change the list
    // of names.
    EXPECT_EQ(f.outside_now(), (std::vector<std::string>{"inner", "secret.txt"}));
    std::ifstream secret(f.outside / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");

    // What acts on a link itself stays inside: the link goes, its target stays.
    ASSERT_TRUE(f.run("fs.lstat", Json{{"path", f.at("to-secret")}}));
    // lstat reports on the link and not on its target, so it may answer where stat was refused
    // above.
    EXPECT_EQ((*f.run("fs.lstat", Json{{"path", f.at("to-secret")}}))["isSymlink"], true);
    ASSERT_TRUE(f.run("fs.rename", Json{{"from", f.at("to-secret")}, {"to", f.at("Downloads/moved")}}));
    // A recursive remove that followed the link would empty the outside folder. It has to take the
    // link away and leave "inner" and the secret file, as the list below checks.
    ASSERT_TRUE(f.run("fs.remove", Json{{"path", f.at("out-dir")}, {"recursive", true}}));
    ASSERT_TRUE(f.run("fs.remove", Json{{"path", f.at("dangling")}}));
    EXPECT_EQ(f.outside_now(), (std::vector<std::string>{"inner", "secret.txt"}));

    // The ordinary operations still work.
    ASSERT_TRUE(f.run("fs.mkdir", Json{{"path", f.at("Downloads/x/y")}, {"recursive", true}}));
    ASSERT_TRUE(f.run("fs.write_file", bytes, zv_args({{"path", f.at("Downloads/x/y/f.txt")}})));
    ASSERT_TRUE(f.run("fs.copy_file", Json{{"from", f.at("Downloads/x/y/f.txt")}, {"to", f.at("Downloads/g.txt")}}));
    // Copying a file onto itself must fail: opening the destination for a fresh write would empty
    // the source before it was read.
    EXPECT_FALSE(f.run("fs.copy_file", Json{{"from", f.at("Downloads/g.txt")}, {"to", f.at("Downloads/g.txt")}}));
    EXPECT_EQ(*f.run("fs.read_text_file", Json{{"path", f.at("Downloads/g.txt")}}), "x");
    EXPECT_EQ(*f.run("fs.exists", Json{{"path", f.at("Downloads/g.txt")}}), true);
    // A missing folder on the way is an ordinary "no" here and not an error.
    EXPECT_EQ(*f.run("fs.exists", Json{{"path", f.at("Downloads/none/g.txt")}}), false);
    ASSERT_TRUE(f.run("fs.remove", Json{{"path", f.at("Downloads/x")}, {"recursive", true}}));
    EXPECT_FALSE(fs::exists(f.home / "Downloads/x"));
    // An allowed folder that does not exist yet is made through the one that holds it.
    ASSERT_TRUE(f.run("fs.mkdir", Json{{"path", f.at("Music/Zorpavello")}, {"recursive", true}}));
    EXPECT_TRUE(fs::is_directory(f.home / "Music/Zorpavello"));
  }
  framework::use_part_by_part_walk(false);
}

// Holds the process to `bytes` more than a file of `base` bytes may grow, as a full disk would:
// writes past it are cut short or refused (with the signal ignored), not fatal.
struct FileSizeLimit {
  // The limit applies to the whole process. The former values are kept, so the destructor can put
  // back exactly what was there.
  rlimit before{};
  FileSizeLimit(std::uintmax_t base, std::uintmax_t bytes) {
    // By default this signal ends the process when a file grows past the limit. Ignored, it leaves
    // the write to fail with an error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit low = before;
    // Only the soft limit is lowered. A process without privileges may raise that again up to the
    // hard limit, which the destructor depends on.
    low.rlim_cur = base + bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The signal gets its default back after the limit is lifted; the other way round, a write in
    // between could end the process.
    std::signal(SIGXFSZ, SIG_DFL);
  }
};

// What the program writes for the user (the settings file and its copy with the sealed token, the
// recordings, the transcripts) only the user can read, in folders only the user can open.
TEST(FsPlugin, FilesAndFoldersTheProgramMakesAreTheUsersAlone) {
  // A fixed, permissive mask is set first, so private modes can only come from what the calls ask
  // for and not from the settings of whoever runs the tests. The mask is restored before the
  // checks.
  const mode_t umask_before = ::umask(022);
  FsFixture f;
  const framework::Bytes bytes{'x'};
  ASSERT_TRUE(f.run("fs.mkdir", Json{{"path", f.at("Downloads/Zorpavello/7/rec-1")}, {"recursive", true}}));
  ASSERT_TRUE(f.run("fs.mkdir", Json{{"path", f.at("Music/Zorpavello")}, {"recursive", true}}));  // its parent made on the way
  ASSERT_TRUE(f.run("fs.write_file", bytes, zv_args({{"path", f.at("Downloads/Zorpavello/7/rec-1/recording.wav")}})));
  ASSERT_TRUE(f.run("fs.write_text_file", Json{{"path", f.at("Downloads/Zorpavello/7/rec-1/transcript.json")}, {"data", "{}"}}));
  ASSERT_TRUE(f.run("fs.copy_file", Json{{"from", f.at("Downloads/a.txt")}, {"to", f.at("Downloads/Zorpavello/7/rec-1/copy.wav")}}));
  auto created = f.run("fs.create", Json{{"path", f.at("Downloads/Zorpavello/7/rec-1/take.pcm")}});
  ASSERT_TRUE(created);
  auto opened = f.run("fs.open", Json{{"path", f.at("Downloads/Zorpavello/7/rec-1/journal")}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(opened);
  // Closes the two handles opened above, which belong to this window.
  f.host.table.remove_window("main");
  const fs::path store = f.dir.path / "data" / "app.id" / "settings.json";
  ASSERT_TRUE(framework::write_store_file(store, Json{{"token", "sealed"}}));
  ::umask(umask_before);

  // Masking with all nine permission bits leaves owner, group and others to compare and drops
  // special bits.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  for (const char* file : {"recording.wav", "transcript.json", "copy.wav", "take.pcm", "journal"})
    EXPECT_EQ(mode(f.home / "Downloads/Zorpavello/7/rec-1" / file), fs::perms::owner_read | fs::perms::owner_write) << file;
  for (const auto& file : {store, framework::store_copy_path(store)})
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
  // The Downloads folder is left out because the fixture made it. The folders listed here were
  // made by the calls, the ones in between included, such as "7" and the audio folder.
  for (const fs::path& folder : {f.home / "Downloads/Zorpavello", f.home / "Downloads/Zorpavello/7", f.home / "Downloads/Zorpavello/7/rec-1",
                                 f.home / "Music", f.home / "Music/Zorpavello", f.dir.path / "data", store.parent_path()})
    EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
}

TEST(FsPlugin, AnAppendCutShortIsTakenBackWhole) {
  FsFixture f;
  const auto take = f.home / "Downloads/take.pcm", part = f.home / "Downloads/part.pcm";
  std::ofstream(take) << "0123";
  // One hundred bytes are appended to a file of four, and a limit of 4 + 60 = 64 lets at most
  // sixty of them in. The append is therefore cut short part way, which is the case that has to be
  // undone.
  std::ofstream(part) << std::string(100, 'p');
  const framework::Bytes chunk(100, 'c');
  struct Case {
    const char* what;
    std::function<framework::Answer()> append;
  };
  const Case cases[] = {
      {"bytes from the page", [&] { return f.run("fs.write_file", chunk, zv_args({{"path", take.string()}, {"append", true}})); }},
      {"a file's bytes", [&] { return f.run("fs.append_file", Json{{"from", part.string()}, {"to", take.string()}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The limit lives in this inner block, so that it is gone before the same append is tried
      // again below.
      FileSizeLimit full(4, 60);
      EXPECT_FALSE(c.append());
    }
    EXPECT_EQ(read_text(take), "0123");
    // The retry shows that the failed append left nothing behind: 4 + 100 = 104 bytes, with no
    // part of the first attempt in between. The file is then cut back to four bytes for the next
    // case.
    ASSERT_TRUE(c.append());
    EXPECT_EQ(fs::file_size(take), 104u);
    fs::resize_file(take, 4);
  }
  // Appending a file to itself would feed on the bytes it has just written, so it is refused.
  EXPECT_FALSE(f.run("fs.append_file", Json{{"from", take.string()}, {"to", take.string()}}));
  EXPECT_FALSE(f.run("fs.append_file", Json{{"from", part.string()}, {"to", f.at("to-secret")}}));
  EXPECT_EQ(read_text(f.outside / "secret.txt"), "secret");
}

// The steps of a recording's durable write, each asked to sync, in a folder the call makes and
// across two folders: each does its work and answers (the folder a sync opens is one the call
// holds only by a path descriptor), and a sync adds no reach beyond the scope.
TEST(FsPlugin, WritesAskedToSyncDoTheirWorkWithinTheScope) {
  FsFixture f;
  const std::string folder = f.at("Downloads/Zorpavello/7/rec-1");
  const Json sync{{"sync", true}};
  // update returns nothing, so the comma operator makes the changed arguments the result. They
  // were passed by value, which leaves the caller's object as it was.
  auto with_sync = [&](Json args) { return args.update(sync), args; };
  std::ofstream(f.home / "Downloads/take.pcm") << "pcm";
  struct Step {
    const char* what;
    std::function<framework::Answer()> run;
  };
  // The order matters, as each step uses what the one before left: "h", then "i", then the file's
  // "pcm" make "hipcm". The rename gives that its final name, and the copy is made from it.
  const Step steps[] = {
      {"mkdir", [&] { return f.run("fs.mkdir", with_sync({{"path", folder}, {"recursive", true}})); }},
      {"write a new file", [&] { return f.run("fs.write_file", framework::Bytes{'h'}, zv_args(with_sync({{"path", folder + "/t.part"}}))); }},
      {"append to it", [&] { return f.run("fs.write_file", framework::Bytes{'i'}, zv_args(with_sync({{"path", folder + "/t.part"}, {"append", true}}))); }},
      {"append a file", [&] { return f.run("fs.append_file", with_sync({{"from", f.at("Downloads/take.pcm")}, {"to", folder + "/t.part"}})); }},
      {"rename in the folder", [&] { return f.run("fs.rename", with_sync({{"from", folder + "/t.part"}, {"to", folder + "/recording.wav"}})); }},
      {"copy to a new file", [&] { return f.run("fs.copy_file", with_sync({{"from", folder + "/recording.wav"}, {"to", f.at("Downloads/copy.wav")}})); }},
      {"rename across folders", [&] { return f.run("fs.rename", with_sync({{"from", f.at("Downloads/copy.wav")}, {"to", folder + "/moved.wav"}})); }},
  };
  for (const auto& step : steps) {
    auto answer = step.run();
    EXPECT_TRUE(answer) << step.what << ": " << (answer ? "" : answer.error());
  }
  // The content shows that the appends arrived in order, and the missing copy below shows that the
  // move between folders left nothing at the old place.
  EXPECT_EQ(read_text(f.home / "Downloads/Zorpavello/7/rec-1/recording.wav"), "hipcm");
  EXPECT_EQ(read_text(f.home / "Downloads/Zorpavello/7/rec-1/moved.wav"), "hipcm");
  EXPECT_FALSE(fs::exists(f.home / "Downloads/copy.wav"));
  // The same flag on a path through the link must be refused like the plain write, before the
  // folder to sync is opened outside.
  auto out = f.run("fs.write_file", framework::Bytes{'x'}, zv_args(with_sync({{"path", f.at("out-dir/x")}})));
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("forbidden path")) << out.error();
  EXPECT_FALSE(f.run("fs.rename", with_sync({{"from", folder + "/moved.wav"}, {"to", f.at("out-dir/moved.wav")}})));
  EXPECT_EQ(f.outside_now(), (std::vector<std::string>{"inner", "secret.txt"}));
}

TEST(FsPlugin, AFolderSwappedForALinkDuringTheCallNeverLetsAWriteOut) {
  FsFixture f;
  // A real folder at the check, a link out at the open: the two names trade places non-stop.
  const fs::path swap = f.home / "swap", staged = f.home / "staged";
  // One name is a real folder and the other a link to the outside. The thread below swaps them in
  // one atomic step, so both names exist at any moment and the calls meet either kind.
  fs::create_directories(swap);
  fs::create_directory_symlink(f.outside, staged);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int attempts = 0;
  // The answers are dropped, as a write inside and a refusal are both right depending on the
  // moment. What counts is the list of the outside folder at the end.
  while (std::chrono::steady_clock::now() < until) {
    ++attempts;
    (void)call(f.handler, "fs.write_file", framework::Bytes{'x'}, zv_args({{"path", (swap / "f.txt").string()}}));
    (void)call(f.handler, "fs.copy_file", Json{{"from", (f.home / "Downloads/a.txt").string()}, {"to", (swap / "g.txt").string()}});
  }
  stop = true;
  swapper.join();
  // Too few attempts would mean that the race was hardly run, and the check below would then say
  // little.
  EXPECT_GT(attempts, 100);
  EXPECT_EQ(f.outside_now(), (std::vector<std::string>{"inner", "secret.txt"}));
}

// --- key-value store ---

Json nested(std::size_t depth) {
  // Wraps the number 1 in as many arrays as asked: 0 gives the bare 1 and 2 gives [[1]].
  Json value = 1;
  for (std::size_t i = 0; i < depth; ++i) value = Json::array({std::move(value)});
  return value;
}

TEST(StorePlugin, RefusesValuesNestedTooDeepAtSetAndAtLoad) {
  TempDir dir;
  FakeHost host;
  auto handler = [&](framework::CommandCall& c, const framework::Admission& a) {
    return framework::handle_store(c, a, host, dir.path);
  };
  auto rid = call(handler, "store.load", Json{{"path", "pelvarn-desktop.json"}});
  ASSERT_TRUE(rid) << rid.error();
  // The limit itself is allowed and one level more is refused, so the pair of calls pins the
  // boundary from both sides.
  ASSERT_TRUE(call(handler, "store.set", Json{{"rid", *rid}, {"key", "ok"}, {"value", nested(framework::k_max_json_depth)}}));
  auto refused = call(handler, "store.set", Json{{"rid", *rid}, {"key", "deep"}, {"value", nested(framework::k_max_json_depth + 1)}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the arguments of store.set are nested deeper than 512 levels");
  // Far deeper: refused before anything copies it (a copy recurses once per level).
  Json args = {{"rid", *rid}, {"key", "deep"}};
  // The deep value is assigned as a temporary and the arguments are moved into the call, so that
  // the test itself does not copy them level by level.
  args["value"] = nested(200000);
  refused = call(handler, "store.set", std::move(args));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the arguments of store.set are nested deeper than 512 levels");
  // A refused set must not leave the key behind in memory, from where the next save would write it
  // out.
  EXPECT_EQ(*call(handler, "store.has", Json{{"rid", *rid}, {"key", "deep"}}), false);

  // A file written elsewhere, nested far too deep: a clear error at every start, no crash.
  const auto file = dir.path / "deep.json";
  // The text is balanced and therefore valid JSON, so the error has to come from the depth check
  // and not from the parser.
  std::ofstream(file) << "{\"a\":" << std::string(200000, '[') << std::string(200000, ']') << "}";
  auto load = call(handler, "store.load", Json{{"path", "deep.json"}});
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error(), "the store file " + file.string() + " is nested deeper than 512 levels");
}

TEST(StorePlugin, AFolderOrFifoInTheFilesPlaceIsNotAFile) {
  TempDir dir;
  FakeHost host;
  auto handler = [&](framework::CommandCall& c, const framework::Admission& a) {
    return framework::handle_store(c, a, host, dir.path);
  };
  fs::create_directories(dir.path / "folder.json");
  ::mkfifo((dir.path / "fifo.json").c_str(), 0600);
  const std::pair<const char*, const char*> cases[] = {{"folder.json", "a folder"}, {"fifo.json", "a FIFO"}};
  for (const auto& [name, kind] : cases) {
    // The load runs on its own thread, because opening a FIFO for reading could wait for a writer
    // that never comes.
    auto answer = std::async(std::launch::async, [&] { return call(handler, "store.load", Json{{"path", name}}); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // The FIFO is freed before FAIL returns from the test, as the future would otherwise wait
      // for the blocked thread.
      release_fifo(dir.path / name);
      FAIL() << name << " was waited on";
    }
    auto load = answer.get();
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error(), "the store file " + (dir.path / name).string() + " is " + kind + ", not a file");
  }
}

TEST(StorePlugin, AFailedSaveLeavesMemoryAsOnDiskAndStrayTemporariesGoAtStart) {
  TempDir dir;
  FakeHost host;
  auto handler = [&](framework::CommandCall& c, const framework::Admission& a) {
    return framework::handle_store(c, a, host, dir.path);
  };
  const auto file = dir.path / "session.json";
  // A file with two keys, so that the length after the failed changes tells whether one was lost.
  std::ofstream(file) << R"({"token":"t","user":{"id":7}})";
  // Saves cut short by an earlier process; a name that only looks alike stays.
  std::ofstream(dir.path / "session.json.tmp4242") << "{";
  std::ofstream(dir.path / "session.json.tmpx") << "keep";
  auto rid = call(handler, "store.load", Json{{"path", "session.json"}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_FALSE(fs::exists(dir.path / "session.json.tmp4242"));
  EXPECT_TRUE(fs::exists(dir.path / "session.json.tmpx"));

  // The temporary name of this process is taken by a folder: every save fails (as a full disk
  // or a read-only folder would, even for root).
  const auto blocker = dir.path / ("session.json.tmp" + std::to_string(::getpid()));
  // The folder must not be empty. A failed save removes its temporary by name, which would delete
  // an empty folder, and the next change in the list would then succeed.
  fs::create_directories(blocker / "inside");
  const Json r = *rid;
  const std::pair<const char*, Json> changes[] = {
      {"store.delete", Json{{"rid", r}, {"key", "token"}}},
      {"store.set", Json{{"rid", r}, {"key", "token"}, {"value", "other"}}},
      {"store.clear", Json{{"rid", r}}},
      {"store.reset", Json{{"rid", r}}},
  };
  // Delete, set, clear and reset each change memory in their own way, and each has to be undone
  // when the save fails. The token is read back after each one, and the pair in the answer is the
  // value and whether the key was there.
  for (const auto& [command, args] : changes) {
    auto failed = call(handler, command, args);
    ASSERT_FALSE(failed) << command;
    EXPECT_TRUE(failed.error().starts_with("cannot ")) << failed.error();
    EXPECT_EQ(*call(handler, "store.get", Json{{"rid", r}, {"key", "token"}}), Json::array({"t", true})) << command;
  }
  EXPECT_EQ(*call(handler, "store.length", Json{{"rid", r}}), 2);
  fs::remove_all(blocker);
  // With the folder out of the way the same delete succeeds, so the failures before did not leave
  // the store in a state that refuses changes.
  ASSERT_TRUE(call(handler, "store.delete", Json{{"rid", r}, {"key", "token"}}));
  EXPECT_EQ(*framework::read_store_file(file), (Json{{"user", {{"id", 7}}}}));
}

// --- safe storage ---

TEST(SecureStoragePlugin, RoundTripAndUnavailable) {
  FakeHost host;
  framework::SealKey key{};
  key.fill(3);
  // Builds a handler around a given source of the key. The source is captured by value because the
  // handler outlives this call, while the host is shared by reference.
  auto with = [&](framework::SealKeySource source) {
    return [&host, source](framework::CommandCall& call, const framework::Admission& a) {
      return framework::handle_secure_storage(call, a, host, source);
    };
  };
  std::vector<framework::KeyringPrompt> asked;  // what each call let the keyring do
  auto keyring = with([&](framework::KeyringPrompt prompt) {
    asked.push_back(prompt);
    return std::expected<framework::SealKey, std::string>(key);
  });
  EXPECT_EQ(*call(keyring, "secure_storage.is_available"), true);
  auto sealed = call(keyring, "secure_storage.seal", Json{{"text", "tok-123"}});
  ASSERT_TRUE(sealed);
  // The sealed text must not contain the plain one, which a seal that only wrapped it would fail.
  EXPECT_EQ(sealed->get<std::string>().find("tok-123"), std::string::npos);
  EXPECT_EQ(*call(keyring, "secure_storage.open", Json{{"sealed", *sealed}}), "tok-123");
  EXPECT_FALSE(call(keyring, "secure_storage.seal", Json::object()));
  // The start's open asks for no prompt; everything else may unlock the keyring.
  asked.clear();
  EXPECT_EQ(*call(keyring, "secure_storage.open", Json{{"sealed", *sealed}, {"prompt", false}}), "tok-123");
  EXPECT_EQ(*call(keyring, "secure_storage.open", Json{{"sealed", *sealed}, {"prompt", true}}), "tok-123");
  // Sealing ignores a request for no prompt: the list below expects "allowed" for it, and "never"
  // only for the open that asked for it.
  EXPECT_TRUE(call(keyring, "secure_storage.seal", Json{{"text", "t"}, {"prompt", false}}));
  EXPECT_EQ(asked, (std::vector{framework::KeyringPrompt::never, framework::KeyringPrompt::allowed,
                                framework::KeyringPrompt::allowed}));

  // A source without a key makes the feature report itself as unavailable. Sealing passes that
  // error on and does not fall back to storing the text as it is.
  auto none = with([](framework::KeyringPrompt) {
    return std::expected<framework::SealKey, std::string>(std::unexpected("unavailable"));
  });
  EXPECT_EQ(*call(none, "secure_storage.is_available"), false);
  EXPECT_EQ(call(none, "secure_storage.seal", Json{{"text", "tok-123"}}).error(), "unavailable");
}

// --- key-value store ---

TEST(StorePlugin, AnUnreadableFileIsSetAsideOnlyWhenAsked) {
  FakeHost host;
  TempDir dir;
  const auto file = dir.path / "settings.json";
  std::ofstream(file) << "{ not json";
  auto store = [&](framework::CommandCall& c, const framework::Admission& a) {
    return framework::handle_store(c, a, host, dir.path);
  };
  EXPECT_FALSE(call(store, "store.load", Json{{"path", "settings.json"}}));
  // Without the flag, a file that cannot be read is an error and its bytes stay as they are, for
  // the page to decide about.
  EXPECT_EQ(read_text(file), "{ not json");

  auto rid = call(store, "store.load", Json{{"path", "settings.json"}, {"replace_unreadable", true}});
  ASSERT_TRUE(rid);
  ASSERT_TRUE(call(store, "store.set", Json{{"rid", *rid}, {"key", "token"}, {"value", "sealed"}}));
  // The old bytes are kept under a name ending in ".bad". The new store began empty, so after one
  // set it holds that key and nothing from the broken file.
  EXPECT_EQ(read_text(dir.path / "settings.json.bad"), "{ not json");
  EXPECT_EQ(Json::parse(read_text(file)), (Json{{"token", "sealed"}}));
}

TEST(StorePlugin, AReplacedFileKeepsTheNamedKeysOfItsLastCopyAndASoundFileIsNeverSetAside) {
  FakeHost host;
  TempDir dir;
  const auto file = dir.path / "settings.json";
  auto store = [&](framework::CommandCall& c, const framework::Admission& a) {
    return framework::handle_store(c, a, host, dir.path);
  };
  const Json parked = Json::array({{{"id", "r1"}}});
  // Writes the file and its copy together; the copy is what the later load can take keys from once
  // the file itself is broken.
  ASSERT_TRUE(framework::write_store_file(file, Json{{"token", "old"}, {"pendingRecordingSync", parked}, {"unsavedTakes", Json::array()}}));
  EXPECT_EQ(Json::parse(read_text(framework::store_copy_path(file)))["pendingRecordingSync"], parked);

  // No descriptor left at the open: the file is sound, and stays where it is.
  {
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    // dup returns the lowest free number, and after the close it is free again. With the soft
    // limit set to that number the next open has none to use and fails, although the file is
    // sound.
    const int next = ::dup(0);
    ::close(next);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(next);
    ::setrlimit(RLIMIT_NOFILE, &none);
    auto opened = call(store, "store.load", Json{{"path", "settings.json"}, {"replace_unreadable", true}});
    ::setrlimit(RLIMIT_NOFILE, &before);
    // The limit is lifted before the check, so that reporting a failure does not itself run out of
    // descriptors.
    EXPECT_FALSE(opened);
  }
  EXPECT_FALSE(fs::exists(dir.path / "settings.json.bad"));

  // Emptied while the program was away: the new file lists what the old one listed.
  std::ofstream(file, std::ios::trunc).flush();
  // The named keys are looked up in the last copy. The token is not named and is left behind, and
  // "absent" is in no copy and is passed over without an error.
  auto rid = call(store, "store.load", Json{{"path", "settings.json"}, {"replace_unreadable", true},
                                            {"carry_keys", {"pendingRecordingSync", "unsavedTakes", "absent"}}});
  ASSERT_TRUE(rid);
  EXPECT_EQ(read_text(dir.path / "settings.json.bad"), "");
  EXPECT_EQ(Json::parse(read_text(file)), (Json{{"pendingRecordingSync", parked}, {"unsavedTakes", Json::array()}}));
  // The carried key is in the open store as well as in the file.
  EXPECT_EQ(*call(store, "store.get", Json{{"rid", *rid}, {"key", "pendingRecordingSync"}}), Json::array({parked, true}));
}

// --- notifications ---

TEST(NotificationPlugin, DesktopAnswersForThePermissionAndMobileOperations) {
  FakeHost host;
  auto handler = [&](framework::CommandCall& call, const framework::Admission& a) {
    return framework::handle_notification(call, a, host, "Zorpavello");
  };
  // On the desktop there is no permission to ask for and nothing pending, so these operations have
  // fixed answers: granted, empty lists, or null for those that only act.
  const std::pair<const char*, Json> cases[] = {
      {"notification.is_permission_granted", true}, {"notification.request_permission", "granted"},
      {"notification.permission_state", "granted"},  {"notification.get_pending", Json::array()},
      {"notification.get_active", Json::array()},    {"notification.list_channels", Json::array()},
      {"notification.cancel", nullptr},              {"notification.create_channel", nullptr},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(*call(handler, command), expected) << command;
  EXPECT_EQ(call(handler, "notification.notify", Json{{"options", {{"body", "b"}}}}).error(), "a notification needs a title");
  // The second notification of the batch lacks a title, and that makes the whole batch an error.
  EXPECT_EQ(call(handler, "notification.batch", Json{{"notifications", {{{"title", "t"}}, {{"body", "b"}}}}}).error(),
            "a notification needs a title");
}

TEST(NotificationPlugin, RejectsANotificationTheDesktopCannotShow) {
  FakeHost host;
  auto handler = [&](framework::CommandCall& call, const framework::Admission& a) {
    return framework::handle_notification(call, a, host, "Zorpavello");
  };
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied because the pointer from getenv may no longer hold the old text once the
  // variable is set anew.
  const std::string saved = before ? before : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-test-bus", 1);
  const auto answer = call(handler, "notification.notify", Json{{"options", {{"title", "Recording saved"}}}});
  // The variable is put back before the checks, so a failed one cannot leave later tests with a
  // bus that does not exist.
  if (before) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("notifications are unavailable: ")) << answer.error();
}

// --- menus ---

TEST(MenuModel, AcceleratorsToGtkNotation) {
  // In "Ctrl++" the first plus separates and the second is the key, so splitting at each plus
  // would lose it. Letters come out in lower case with Shift named apart, while function keys keep
  // their capital.
  const std::pair<const char*, const char*> good[] = {
      {"CmdOrCtrl+Q", "<Control>q"}, {"Ctrl+Shift+Z", "<Control><Shift>z"}, {"Alt+F4", "<Alt>F4"},
      {"Super+Space", "<Super>space"}, {"Ctrl++", "<Control>plus"}, {"F12", "F12"}};
  for (auto [in, out] : good) EXPECT_EQ(framework::gtk_accelerator(in).value_or("?"), out) << in;
  // These are an empty text, a modifier without a key, an unknown modifier, a misspelled key and a
  // function key out of range. Each must be refused as a whole and not shortened to the part that
  // was understood.
  for (const char* bad : {"", "Ctrl+", "Hyper+Q", "Ctrl+Enterr", "F25"}) EXPECT_FALSE(framework::gtk_accelerator(bad)) << bad;
}

TEST(MenuModel, InsertRemoveFindAndNoCycles) {
  auto entry = [](std::string id, framework::MenuKind kind = framework::MenuKind::item) {
    return std::make_shared<framework::MenuEntry>(framework::MenuEntry{.id = std::move(id), .kind = kind});
  };
  auto root = entry("root", framework::MenuKind::submenu);
  auto sub = entry("sub", framework::MenuKind::submenu);
  auto a = entry("a"), b = entry("b"), deep = entry("deep");
  ASSERT_TRUE(framework::menu_insert(*root, {a, b}, std::nullopt));
  // Position 1 lies between a and b, which gives a, sub, b as compared below.
  ASSERT_TRUE(framework::menu_insert(*root, {sub}, 1));
  ASSERT_TRUE(framework::menu_insert(*sub, {deep}, 0));
  EXPECT_EQ(root->items, (std::vector{a, sub, b}));
  // The entry sits one level down, so the search has to go into submenus.
  EXPECT_EQ(framework::menu_find(*root, "deep"), deep);
  EXPECT_EQ(framework::menu_find(*root, "none"), nullptr);
  EXPECT_FALSE(framework::menu_insert(*sub, {root}, std::nullopt));  // would contain itself
  EXPECT_FALSE(framework::menu_insert(*a, {b}, std::nullopt));       // a plain item holds nothing
  // The root holds three entries, so position 9 lies past the end and is refused instead of being
  // moved to the last place.
  EXPECT_FALSE(framework::menu_insert(*root, {b}, 9));
  ASSERT_TRUE(framework::menu_remove(*root, *sub));
  EXPECT_FALSE(framework::menu_remove(*root, *sub));
  // With the submenu gone the list is a, b, and position 1 is b. Afterwards only a is left, so the
  // same position is past the end in the last check.
  ASSERT_TRUE(framework::menu_remove_at(*root, 1));
  EXPECT_EQ(root->items, (std::vector{a}));
  EXPECT_FALSE(framework::menu_remove_at(*root, 1));
}

// --- web requests ---

// Reads each request whole (by its Content-Length) and echoes its body; "/early" answers 413
// before reading anything, "/again" redirects with 307 and "/other" with 303 once the body is read
// (so the answer never comes before the body was taken, however the two threads run); "/stall"
// never answers.
class EchoServer {
 public:
  int port = 0;
  // The head of the latest request as it was received, for tests that look at the fields the
  // client sent.
  std::string last_headers;
  int requests = 0;
  std::mutex mutex;  // guards last_headers and requests
  // Runs once a request's body is 1 MiB in, while the server reads no more of it.
  std::function<void()> midway;

  EchoServer() {
    // As with the smaller server above, the system picks the port, and the socket listens before
    // the thread starts.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    // Connections left hanging by "/stall" are closed only after the join, when the serving thread
    // no longer adds to the list.
    for (const int client : held_) ::close(client);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string data;
      char buf[65536];
      while (data.find("\r\n\r\n") == std::string::npos) {
        const auto n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      const auto end = data.find("\r\n\r\n");
      const std::string head = end == std::string::npos ? data : data.substr(0, end);
      // What came after the blank line already belongs to the body, because one receive can take
      // the head and the first part of the body together.
      std::string body = end == std::string::npos ? "" : data.substr(end + 4);
      const auto start = head.find(' ') + 1;
      const std::string path = head.substr(start, head.find(' ', start) - start);
      {
        std::lock_guard lock(mutex);
        last_headers = head;
        ++requests;
      }
      std::string answer;
      if (path == "/stall") {
        // The connection is kept open without a word, so the client sees silence and not a closed
        // connection, which would be a different failure.
        held_.push_back(client);
        continue;
      }
      if (path == "/early") {
        answer = "HTTP/1.1 413 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
      } else {
        std::size_t length = 0;
        // The name with its colon and space is 16 characters long, and the number is read from
        // there up to the line end. Without the field the length stays 0 and no body is waited
        // for.
        if (const auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
        bool paused = false;
        while (body.size() < length) {
          // The flag makes this run once per request. While the callback works the server reads
          // nothing, so a larger body is held up in the client.
          if (midway && !paused && body.size() >= (1u << 20)) paused = true, midway();
          const auto n = ::recv(client, buf, sizeof buf, 0);
          if (n <= 0) break;
          body.append(buf, static_cast<std::size_t>(n));
        }
        if (path == "/again" || path == "/other")
          answer = "HTTP/1.1 " + std::string(path == "/again" ? "307" : "303") + " X\r\nLocation: " + url("/echo") +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
          answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      }
      for (std::size_t sent = 0; sent < answer.size();) {
        const auto n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
    }
  }
  int fd_ = -1;
  std::thread thread_;
  std::vector<int> held_;  // only the serving thread touches it until the join
};

struct HttpFixture {
  FakeHost host;
  // The port in the scope is a wildcard because each server gets a new one from the system.
  std::function<bool(framework::CommandCall&, const framework::Admission&)> http = [this](auto& c, const auto& a) {
    framework::Admission scoped = a;
    scoped.scope.allow = {"http://127.0.0.1:*/*"};
    return framework::handle_http(c, scoped, host);
  };
  // Answers later: a piece may wait for room in the queue.
  std::future<framework::Answer> start(const std::string& command, framework::RequestBody body, framework::Headers headers = {}) {
    // The promise is shared with the detached thread, which may finish after this function has
    // returned. The thread also uses the fixture, so a test has to wait for the result before the
    // fixture goes.
    auto answered = std::make_shared<std::promise<framework::Answer>>();
    auto future = answered->get_future();
    std::thread([=, this]() mutable {
      framework::Answer a = call(http, command, std::move(body), std::move(headers));
      answered->set_value(std::move(a));
    }).detach();
    return future;
  }
  int open(const std::string& url, std::size_t length, const std::string& method = "POST") {
    // Declares the length up front and sends no bytes yet; the body follows piece by piece through
    // fetch_write_body under the id returned here.
    const Json args = {{"method", method}, {"url", url}, {"headers", Json::array()}, {"has_body", true}, {"body_length", length}};
    auto rid = call(http, "http.fetch", framework::Bytes{}, raw_args(args));
    EXPECT_TRUE(rid.has_value()) << rid.error();
    // A failed open has already been reported by the line above; -1 only lets the helper return.
    return rid ? rid->get<int>() : -1;
  }
  static framework::Headers raw_args(const Json& args) { return {{"zv-args", args.dump()}}; }
  std::future<framework::Answer> write(int rid, framework::Bytes piece) {
    return start("http.fetch_write_body", std::move(piece), raw_args({{"rid", rid}}));
  }
  // Byte answers until the empty one that ends the body.
  std::string read_all(int rid) {
    std::string out;
    // An error is returned as text, so a comparison with the expected body fails and shows it.
    for (;;) {
      auto chunk = call(http, "http.fetch_read_body", Json{{"rid", rid}});
      if (!chunk) return "error: " + chunk.error();
      const auto& bytes = chunk->get_binary();
      if (bytes.empty()) return out;
      out.append(bytes.begin(), bytes.end());
    }
  }
};

framework::Bytes filled(std::size_t size, std::uint8_t seed) {
  framework::Bytes out(size);
  // The value rises by seven per byte and wraps at 256: seed 1 gives 1, 8, 15. Neighbouring bytes
  // differ and each seed shifts the row, so a swapped piece or a small gap shows in a comparison.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// True when no answer came within 200 ms, which is taken as waiting.
bool waits(std::future<framework::Answer>& f) { return f.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout; }

TEST(HttpPlugin, StreamedBodyArrivesWholeAndInOrderWithItsLength) {
  EchoServer server;
  HttpFixture h;
  // Two pieces of 5 MiB and one of a single byte make 10,485,761 bytes, so the last piece is far
  // from the size of the others.
  const std::vector<framework::Bytes> pieces = {filled(5u << 20, 1), filled(5u << 20, 2), filled(1, 3)};
  std::size_t total = 0;
  std::string expected;
  for (const auto& p : pieces) total += p.size(), expected.append(p.begin(), p.end());
  const int rid = h.open(server.url("/echo"), total);
  // The send starts before the pieces are handed over, because a writer waits while the queue is
  // full and only the send empties it.
  auto head = h.start("http.fetch_send", Json{{"rid", rid}});
  for (const auto& p : pieces) {
    auto wrote = h.write(rid, p).get();
    ASSERT_TRUE(wrote.has_value()) << wrote.error();
    EXPECT_EQ(*wrote, true);
  }
  auto answer = head.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  // The comparison is made outside the macro, as a failing EXPECT_EQ would print megabytes.
  EXPECT_TRUE(h.read_all(rid) == expected);
  std::lock_guard lock(server.mutex);
  EXPECT_NE(server.last_headers.find("Content-Length: " + std::to_string(total)), std::string::npos);
  // An "Expect" field would have the client wait for a go-ahead that this server does not send.
  EXPECT_EQ(server.last_headers.find("Expect:"), std::string::npos);
}

TEST(HttpPlugin, AWriterWaitsForRoomAndIsReleasedByTheSendOrTheCancel) {
  EchoServer server;
  for (const bool cancel : {false, true}) {
    HttpFixture h;
    // Twelve MiB are declared and come in three pieces of four. The first is taken into the queue
    // at once and the second finds no room.
    const int rid = h.open(server.url("/echo"), 12u << 20);
    EXPECT_EQ(h.write(rid, filled(4u << 20, 1)).get().value(), true);  // queued at once
    auto second = h.write(rid, filled(4u << 20, 2));
    EXPECT_TRUE(waits(second)) << "a full queue holds the writer";
    if (cancel) {
      EXPECT_TRUE(call(h.http, "http.fetch_cancel", Json{{"rid", rid}}).has_value());
      // A cancel frees the waiting writer with false, which means that the piece is not wanted; it
      // is not an error. Later pieces get the same answer, while the send reports the cancel in
      // words.
      EXPECT_EQ(second.get().value(), false);
      EXPECT_EQ(call(h.http, "http.fetch_send", Json{{"rid", rid}}).error(), "the request was cancelled");
      EXPECT_EQ(h.write(rid, filled(1, 3)).get().value(), false);
    } else {
      auto head = h.start("http.fetch_send", Json{{"rid", rid}});
      // The send takes the first piece out of the queue, and that makes the room the second one
      // waited for.
      EXPECT_EQ(second.get().value(), true);
      EXPECT_EQ(h.write(rid, filled(4u << 20, 3)).get().value(), true);
      EXPECT_EQ(head.get().value()["status"], 200);
      EXPECT_EQ(h.read_all(rid).size(), 12u << 20);
    }
  }
}

TEST(HttpPlugin, StreamedBodyRefusalsAndRedirects) {
  EchoServer server;
  HttpFixture h;
  // More than declared is refused; the request goes on.
  int rid = h.open(server.url("/echo"), 4);
  // Five bytes are offered where four were declared.
  EXPECT_EQ(h.write(rid, filled(5, 1)).get().error(), "the request body is longer than its declared length");
  EXPECT_EQ(call(h.http, "http.fetch_cancel", Json{{"rid", rid}}).has_value(), true);

  // A 307 would need the body again, which is gone; a 303 goes on as a GET without it.
  rid = h.open(server.url("/again"), 3);
  auto head = h.start("http.fetch_send", Json{{"rid", rid}});
  EXPECT_EQ(h.write(rid, filled(3, 1)).get().value(), true);
  // The pieces are dropped once they are sent, so a redirect that keeps the method and body cannot
  // be followed and has to end as an error.
  EXPECT_NE(head.get().error().find("a redirect asked to send the streamed body"), std::string::npos);

  rid = h.open(server.url("/other"), 3);
  head = h.start("http.fetch_send", Json{{"rid", rid}});
  EXPECT_EQ(h.write(rid, filled(3, 1)).get().value(), true);
  EXPECT_EQ(head.get().value()["status"], 200);
  // The second request carries no body, so the echo is empty; anything here would mean that the
  // body was sent again.
  EXPECT_EQ(h.read_all(rid), "");

  // An answer before the body was taken ends the writing: the next piece is not wanted.
  rid = h.open(server.url("/early"), 64u << 20);
  head = h.start("http.fetch_send", Json{{"rid", rid}});
  framework::Answer wrote = true;
  // Sixteen pieces of 4 MiB are the 64 MiB that were declared, so the loop cannot offer too much.
  // It ends at the first piece that is not wanted, or at an error.
  for (int i = 0; i < 16 && wrote && *wrote == true; ++i) wrote = h.write(rid, filled(4u << 20, 1)).get();
  EXPECT_EQ(wrote.value(), false);
  auto early = head.get();
  if (early) EXPECT_EQ((*early)["status"], 413);  // or the connection reset first: an error, never a hang

  // Raw pieces only, and only for a streamed request.
  rid = h.open(server.url("/echo"), 0, "GET");
  // The piece was passed as JSON, which is refused for its form before the request is looked at.
  EXPECT_EQ(h.start("http.fetch_write_body", Json{{"rid", rid}}).get().error(), "fetch_write_body takes the piece as raw bytes");
}

// --- byte answers and file parts ---

void write_file(const fs::path& p, const framework::Bytes& data) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A byte answer of fs.read_file or fs.read, as the bridge hands it to the web view.
struct ByteCall {
  // Keeps the byte answer unread, unlike the call helper, so a test can read part of it or change
  // the file in between. The responder refers to this object, which must therefore stay where it
  // is until the answer has come.
  std::promise<std::expected<framework::ByteAnswer, std::string>> answered;
  explicit ByteCall(FsFixture& f, const std::string& command, const Json& args) {
    framework::CommandCall c{.name = command, .window_label = "main", .body = args};
    c.responder = std::make_shared<framework::Responder>(
        [this](framework::Answer a) { answered.set_value(std::unexpected(a ? "a JSON answer" : a.error())); },
        [this](framework::ByteAnswer b) { answered.set_value(std::move(b)); });
    const auto dot = command.find('.');
    f.handler(c, {command.substr(0, dot), command.substr(dot + 1), {}});
  }
};

// Reads as WebKit does, a few kilobytes a call, asynchronously on a main loop.
std::expected<framework::Bytes, std::string> read_stream(GInputStream* stream) {
  struct Reading {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    framework::Bytes out;
    // The stream writes into this buffer between calls. That works because the loop below keeps
    // this function running until the last read has finished.
    std::uint8_t buf[8192];
    std::string error;
  } r;
  struct Next {
    // Each finished read either starts the next one or ends the loop. Zero bytes mean the end and
    // a negative count an error; only a positive count goes on, so at most one read is under way
    // at a time.
    static void cb(GObject* source, GAsyncResult* result, gpointer user) {
      auto* rd = static_cast<Reading*>(user);
      GError* error = nullptr;
      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
      if (n < 0) rd->error = error->message, g_error_free(error);
      if (n > 0) {
        rd->out.insert(rd->out.end(), rd->buf, rd->buf + n);
        g_input_stream_read_async(G_INPUT_STREAM(source), rd->buf, sizeof rd->buf, G_PRIORITY_DEFAULT, nullptr, cb, rd);
        return;
      }
      g_main_loop_quit(rd->loop);
    }
  };
  g_input_stream_read_async(stream, r.buf, sizeof r.buf, G_PRIORITY_DEFAULT, nullptr, Next::cb, &r);
  g_main_loop_run(r.loop);
  g_main_loop_unref(r.loop);
  // After an error the bytes read so far are dropped, so a broken answer cannot be taken for a
  // short one.
  if (!r.error.empty()) return std::unexpected(r.error);
  return std::move(r.out);
}

TEST(FsPlugin, AByteAnswerArrivesWholeAndInOrderThroughTheBridgesStream) {
  FsFixture f;
  // The sizes cover an empty file, a single byte, exactly the 4 MiB asked for per piece below, and
  // a file of many pieces.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4} << 20, std::size_t{64} << 20}) {
    const auto data = filled(size, static_cast<std::uint8_t>(size));
    write_file(f.home / "take.wav", data);
    ByteCall whole(f, "fs.read_file", {{"path", f.at("take.wav")}});
    auto answer = whole.answered.get_future().get();
    ASSERT_TRUE(answer) << answer.error();
    // The length is known before the first byte is read and must match the file.
    EXPECT_EQ(answer->length, size);
    GInputStream* stream = framework::byte_answer_stream(std::move(*answer));
    auto got = read_stream(stream);
    g_object_unref(stream);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got == data) << "fs.read_file of " << size << " bytes";

    // The same through a handle, in pieces of at most what was asked.
    auto rid = f.run("fs.open", Json{{"path", f.at("take.wav")}, {"options", {{"read", true}}}});
    ASSERT_TRUE(rid) << rid.error();
    framework::Bytes pieces;
    for (;;) {
      ByteCall piece(f, "fs.read", {{"rid", *rid}, {"len", 4u << 20}});
      auto bytes = piece.answered.get_future().get();
      ASSERT_TRUE(bytes) << bytes.error();
      auto held = framework::drain(*bytes);
      ASSERT_TRUE(held) << held.error();
      // An empty piece marks the end of the file. A size that is a multiple of the piece needs one
      // more call to find that out, and an empty file ends on the first.
      if (held->empty()) break;
      pieces.insert(pieces.end(), held->begin(), held->end());
    }
    EXPECT_TRUE(pieces == data) << "fs.read of " << size << " bytes";
  }
}

TEST(FsPlugin, AFileCutShortOrRemovedWhileItIsReadFailsTheAnswer) {
  FsFixture f;
  const std::string path = f.at("take.wav");
  for (const bool removed : {false, true}) {
    write_file(path, filled(8u << 20, 3));
    ByteCall call(f, "fs.read_file", {{"path", path}});
    auto answer = call.answered.get_future().get();
    ASSERT_TRUE(answer) << answer.error();
    // One MiB is read first, so the answer is under way when the file changes. The cut then leaves
    // half a MiB, which lies behind the reading position.
    framework::Bytes start(1u << 20);
    ASSERT_TRUE(answer->pull(start));
    if (removed) fs::remove(path);
    else fs::resize_file(path, 1u << 19);
    // The rest is read through the stream the web view would use, to show that the failure gets
    // through to it and does not look like an ordinary end.
    GInputStream* stream = framework::byte_answer_stream(std::move(*answer));
    auto rest = read_stream(stream);
    g_object_unref(stream);
    ASSERT_FALSE(rest);
    EXPECT_EQ(rest.error(), path + (removed ? " was removed while it was being read" : " ended sooner than expected while it was being read"));
  }
}

// --- local media over loopback ---

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // by lower-case name
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One GET of `url` as the web view's player makes it; `on_first_bytes` runs once the answer has
// begun. The receive buffer is kept small, so the server is never far ahead of what was read.
Fetched fetch(const std::string& url, const std::string& range = {}, const std::string& host = {},
              std::function<void()> on_first_bytes = {}) {
  Fetched out;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  if (!range.empty()) headers = curl_slist_append(headers, ("Range: " + range).c_str());
  if (!host.empty()) headers = curl_slist_append(headers, ("Host: " + host).c_str());
  struct Sink {
    Fetched* out;
    std::function<void()> first;
  } sink{&out, std::move(on_first_bytes)};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);  // a hang guard only
  // libcurl calls this after making the socket and before connecting it, so the small buffer is in
  // force from the start. The plus sign turns the lambda into the plain function pointer that a
  // variadic call needs.
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, +[](void*, curl_socket_t fd, curlsocktype) {
    const int size = 256 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return int(CURL_SOCKOPT_OK);
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) {
    auto& s = *static_cast<Sink*>(user);
    // The callback is taken out and left empty before it runs, so it happens once, before the
    // first bytes are stored.
    if (s.first) std::exchange(s.first, {})();
    s.out->body.append(data, n);
    return n;
  });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* user) {
    auto& o = *static_cast<Fetched*>(user);
    const std::string line(data, n);
    const auto colon = line.find(':');
    // Lines without a colon, such as the status line and the blank one, are passed over. The full
    // count is returned, since any other number would make libcurl stop the transfer.
    if (colon == std::string::npos || line.size() < colon + 4) return n;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    // Cuts off the colon and space in front and the CRLF behind. In "Connection: close\r\n" the
    // colon is at 10 and the line has 19 characters, so the value starts at 12 and is 19 - 10 - 4
    // = 5 long.
    o.headers[name] = line.substr(colon + 2, line.size() - colon - 4);
    return n;
  });
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

// The port follows the last colon, since the scheme has one as well.
int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

constexpr auto k_hang_guard = std::chrono::seconds(60);

// A connection to the media server as any program on the machine can make one.
struct RawClient {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Its descriptor without a connection yet, for a step that must come between the two.
  struct Unconnected {};
  explicit RawClient(int port, bool wait = true) : RawClient(Unconnected{}, wait) { connect_to(port); }
  RawClient(Unconnected, bool wait) {
    // Both directions get a time limit, so a server that stops answering makes a test fail and not
    // hang.
    const timeval guard{.tv_sec = k_hang_guard.count(), .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    if (!wait) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  void connect_to(int port) {
    sockaddr_in addr{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)),
                     .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    // A non-blocking connect reports that it is still in progress, which counts as a success here;
    // the connection is completed by the system later.
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS;
  }
  RawClient(const RawClient&) = delete;
  ~RawClient() { drop(); }
  void drop() {
    // The descriptor is replaced by -1 as it is closed, so the destructor can call this again
    // after a test has dropped the client by hand.
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  bool send_all(std::string_view text) const {
    for (std::size_t done = 0; done < text.size();) {
      const auto n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // What came until the server closed; none when it did not close within the hang guard.
  std::optional<std::string> read_to_end() const {
    std::string out;
    char buf[65536];
    for (;;) {
      // A reset counts as closed, as the server may close while bytes it never read are still
      // waiting. Only the time limit or another error gives no result.
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno == ECONNRESET) return out;
      else return std::nullopt;
    }
  }
  bool connected = false;
};

// Descriptors this process holds for connections at `port`: the server's ends (a client's end
// has a port of its own).
std::size_t held_connections(int port) {
  std::set<std::string> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column names.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // The port is the hexadecimal number after the colon of the local address. State 0A is a
    // listening socket, which is left out because it is not a connection.
    if (std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port && state != "0A")
      sockets.insert("socket:[" + inode + "]");
  }
  // The table covers the whole machine, so the inodes are matched against this process's own
  // descriptors, whose links read "socket:[inode]". A connection the server has closed is no
  // longer among them, even if the system still lists it.
  std::size_t held = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec))
    if (sockets.contains(fs::read_symlink(entry.path(), ec).string())) ++held;
  return held;
}

// Waits for `state`, bounded by the hang guard; false when it never came.
bool comes_to(const std::function<bool()>& state) {
  const auto end = std::chrono::steady_clock::now() + k_hang_guard;
  // The state is asked for before the first pause, so one that already holds costs no time.
  while (!state()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The lowest descriptor number free now: with the limit set to it, no descriptor can be had.
rlim_t next_descriptor() {
  const int next = ::dup(0);
  ::close(next);
  return static_cast<rlim_t>(next);
}

struct DescriptorLimit {
  rlimit before{};
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before);
    rlimit now = before;
    // The soft limit may not exceed the hard one; a larger request is brought down to it, since
    // setrlimit would refuse it.
    now.rlim_cur = std::min(soft, before.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &now);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
};

// The log lines GLib's default handler would have printed, for a step to wait on.
struct LogLines {
  // The lines are static because the handler is a plain function that is handed no object. One
  // LogLines at a time is therefore assumed.
  static inline std::mutex mutex;  // guards lines
  static inline std::vector<std::string> lines;
  GLogFunc before = g_log_set_default_handler(
      +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        {
          // The lock ends before the message is passed on, so the default handler does not run
          // under it.
          std::lock_guard lock(mutex);
          lines.emplace_back(message);
        }
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
  LogLines(const LogLines&) = delete;
  LogLines() = default;
  ~LogLines() {
    // The former handler is back before the lines are cleared, so later messages go past this list
    // and the next user starts empty.
    g_log_set_default_handler(before, nullptr);
    std::lock_guard lock(mutex);
    lines.clear();
  }
  bool saw(std::string_view part) const {
    std::lock_guard lock(mutex);
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// What another program does to hold the media server's places (in a process of its own): 64
// connections that ask for `request` and never read, then 256 heads sent a byte a second, a new
// one opened as each is dropped. One byte on `ready` once all are open; ends when `stop` closes.
int flood_media(int port, const std::string& request, int ready, int stop) {
  const auto open_one = [&](int receive_buffer) {
    // The small receive buffer has to be set before the connection is made to limit what the peer
    // may send. The socket does not block, since one process serves all of these connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)),
                     .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
  };
  std::vector<int> holders;
  for (std::size_t i = 0; i < framework::k_media_connections; ++i) {
    holders.push_back(open_one(4096));
    pollfd writable{.fd = holders.back(), .events = POLLOUT, .revents = 0};
    // Waits until the connection stands and then sends the whole request in one go. Each way of
    // failing has its own return value, which the parent prints.
    if (::poll(&writable, 1, 60'000) != 1 || ::send(holders.back(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return 1;
  }
  // Every answer has begun before the heads come.
  for (const int fd : holders) {
    for (int waiting = 0;; ++waiting) {
      int queued = 0;
      // Asks how much has arrived without reading it, because reading would free room and let the
      // answer move on.
      if (::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) break;
      if (waiting == 60'000) return 2;
      ::usleep(1000);
    }
  }
  struct Trickle {
    int fd;
    std::size_t sent = 0;
  };
  std::vector<Trickle> heads;
  for (int i = 0; i < 256; ++i) heads.push_back({open_one(0)});
  if (::write(ready, "r", 1) != 1) return 3;
  auto next_byte = std::chrono::steady_clock::now();
  for (;;) {
    // Place 0 is the pipe that ends the flood, so the connection at index i is found at i + 1.
    std::vector<pollfd> polled{{.fd = stop, .events = POLLIN, .revents = 0}};
    for (const auto& h : heads) polled.push_back({.fd = h.fd, .events = POLLIN, .revents = 0});
    ::poll(polled.data(), polled.size(), 100);
    // The parent closes its end of the pipe without writing; poll reports that as a hang-up, so
    // any event here means the end.
    if (polled[0].revents != 0) return 0;
    const bool tick = std::chrono::steady_clock::now() >= next_byte;
    // The next time is counted from the last due time and not from now, so a slow round does not
    // slow the pace down.
    if (tick) next_byte += std::chrono::seconds(1);
    for (std::size_t i = 0; i < heads.size(); ++i) {
      auto& h = heads[i];
      bool dropped = false;
      if (polled[i + 1].revents != 0) {
        char sink[256];
        const auto n = ::recv(h.fd, sink, sizeof sink, 0);
        // A closed connection reads as zero bytes and a broken one as an error. "Nothing to read
        // yet" is neither, and the connection stays.
        dropped = n == 0 || (n < 0 && errno != EAGAIN);
      }
      // The last byte of the head is held back, so the server never sees a complete request
      // however long this runs.
      if (!dropped && tick && h.sent + 1 < request.size()) {
        const auto n = ::send(h.fd, request.data() + h.sent, 1, MSG_NOSIGNAL);
        if (n == 1) ++h.sent;
        else dropped = errno != EAGAIN && errno != ENOTCONN && errno != EINPROGRESS;
      }
      if (dropped) {
        ::close(h.fd);
        // The new connection takes the place of the old one and begins its head from the first
        // byte, which keeps the number of heads at 256.
        h = {open_one(0)};
      }
    }
  }
}

// One file at the media server, and how a request for it is spelled. Published on this thread,
// so no other thread of the test is opening or closing descriptors afterwards.
struct PublishedFile {
  // The members depend on one another in this order: the file's path needs the folders, and the
  // port is cut out of the origin.
  FsFixture f;
  framework::Bytes audio;
  std::string path = f.at("take.wav");
  std::string url, origin = framework::media_origin().value_or("");
  int port = port_of(origin);
  explicit PublishedFile(std::size_t size) : audio(filled(size, 4)) {
    write_file(path, audio);
    // A failure to publish leaves the address empty, and tests check for that before they use it.
    url = framework::publish_media("main", {.root = f.home, .parts = {"take.wav"}, .shown = path}).value_or("");
  }
  PublishedFile(const PublishedFile&) = delete;
  ~PublishedFile() { framework::forget_media("main"); }
  std::string request(std::string_view method, std::string_view host, std::string_view more = {}) const {
    // The target is the address without its origin. Extra fields have to end in CRLF themselves,
    // because the text added last is the blank line that closes the head.
    return std::string(method) + " " + url.substr(origin.size()) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
           std::string(more) + "\r\n";
  }
  std::string host() const { return origin.substr(std::string_view("http://").size()); }
};

TEST(MediaServer, ARecordingPlaysFromDiskByRangeAtATokenOnlyItsWindowHolds) {
  FsFixture f;
  fs::create_directories(f.home / "Music");
  // The size is 1,048,576 + 17 = 1,048,593 bytes, so the last part of the file is a small
  // remainder.
  const auto audio = filled((1u << 20) + 17, 5);  // several pieces of the server's reads
  write_file(f.home / "Music/take.wav", audio);
  const std::string path = f.at("Music/take.wav");
  auto url = f.run("fs.media_url", Json{{"path", path}});
  ASSERT_TRUE(url) << url.error();
  const std::string address = *url;
  auto origin = framework::media_origin();
  ASSERT_TRUE(origin);
  ASSERT_TRUE(address.starts_with(*origin + "/media/")) << address;
  EXPECT_EQ(address.find("take"), std::string::npos) << "the address names no path";

  const std::string bytes(audio.begin(), audio.end());
  const auto size = std::to_string(audio.size());
  struct Case {
    std::string range;
    long status;
    std::string body, content_range;
  };
  // The expected parts follow from 1,048,593 bytes, numbered from 0 to 1,048,592. From 1,048,570
  // on there are 23 bytes, the last ten begin at 1,048,583, and an end past the file is brought
  // back to its last byte. A start at the size itself lies outside and gives 416.
  const Case cases[] = {
      {"", 200, bytes, ""},
      {"bytes=0-0", 206, bytes.substr(0, 1), "bytes 0-0/" + size},
      {"bytes=100-300000", 206, bytes.substr(100, 300000 - 100 + 1), "bytes 100-300000/" + size},
      {"bytes=1048570-", 206, bytes.substr(1048570), "bytes 1048570-" + std::to_string(audio.size() - 1) + "/" + size},
      {"bytes=-10", 206, bytes.substr(audio.size() - 10), "bytes " + std::to_string(audio.size() - 10) + "-" + std::to_string(audio.size() - 1) + "/" + size},
      {"bytes=5-999999999", 206, bytes.substr(5), "bytes 5-" + std::to_string(audio.size() - 1) + "/" + size},
      {"bytes=0-1,5-9", 200, bytes, ""},  // several ranges: the whole file, as HTTP allows
      {"bytes=" + size + "-", 416, "", "bytes */" + size},
  };
  // Every answer, refusals too, ends its connection and is never taken for a page.
  const auto guarded = [](const Fetched& got, const std::string& what) {
    // These fields have the browser treat the answer as plain data: no guessing of its type and no
    // scripts should it be opened as a page.
    EXPECT_EQ(got.header("connection"), "close") << what;
    EXPECT_EQ(got.header("x-content-type-options"), "nosniff") << what;
    EXPECT_EQ(got.header("content-security-policy"), "sandbox") << what;
  };
  for (const auto& c : cases) {
    const auto got = fetch(address, c.range);
    ASSERT_EQ(got.code, CURLE_OK) << c.range;
    EXPECT_EQ(got.status, c.status) << c.range;
    EXPECT_TRUE(got.body == c.body) << c.range << ": " << got.body.size() << " bytes";
    EXPECT_EQ(got.header("content-range"), c.content_range) << c.range;
    if (c.status != 416) EXPECT_EQ(got.header("content-type"), "audio/wav") << c.range;
    guarded(got, c.range);
  }

  // Refused: a token never given, and a name rebound to loopback by a page elsewhere.
  const auto unknown = fetch(*origin + "/media/" + std::string(64, '0'));
  EXPECT_EQ(unknown.status, 404);
  guarded(unknown, "unknown token");
  // The connection goes to the same loopback address and the token is right; only the name in the
  // Host field differs. That is what a foreign page sees after its name was pointed at this
  // machine.
  const auto rebound = fetch(address, {}, "media.example.test");
  EXPECT_EQ(rebound.status, 403);
  guarded(rebound, "rebound name");
  // A path the window may not read gets no address at all, nor a file that is not audio.
  for (const char* refused : {"out-dir/secret.txt", "to-secret", ".ssh/id"})
    EXPECT_FALSE(f.run("fs.media_url", Json{{"path", f.at(refused)}})) << refused;
  EXPECT_FALSE(f.run("fs.media_url", Json{{"path", f.at("Music/none.wav")}}));
  // The content is the same audio bytes each time, so the refusal has to rest on the name.
  // "take.wav.html" shows that only the last ending counts.
  for (const char* active : {"Music/page.html", "Music/picture.svg", "Music/script.js", "Music/take.wav.html", "Music/plain"}) {
    write_file(f.home / active, audio);
    auto refused = f.run("fs.media_url", Json{{"path", f.at(active)}});
    ASSERT_FALSE(refused) << active;
    EXPECT_EQ(refused.error(), f.at(active) + " is not an audio file");
  }
  // The ending is matched in either case, so "MP3" plays too.
  for (const auto& [name, type] : {std::pair{"Music/take.MP3", "audio/mpeg"}, {"Music/take.m4a", "audio/mp4"}}) {
    write_file(f.home / name, audio);
    auto played = f.run("fs.media_url", Json{{"path", f.at(name)}});
    ASSERT_TRUE(played) << name;
    EXPECT_EQ(fetch(*played, "bytes=0-0").header("content-type"), type);
  }

  // A window whose page is replaced loses its addresses; another window keeps its own.
  auto other = framework::publish_media("floater", {.root = f.home, .parts = {"Music", "take.wav"}, .shown = path});
  // The same file is published to a second window under an address of its own, so forgetting the
  // first window can be told apart from forgetting the file.
  ASSERT_TRUE(other);
  framework::forget_media("main");
  EXPECT_EQ(fetch(address).status, 404);
  EXPECT_EQ(fetch(*other, "bytes=0-0").status, 206);
  framework::forget_media("floater");

  // A file swapped for a link after the address was given is not followed out of the folder.
  auto again = f.run("fs.media_url", Json{{"path", path}});
  ASSERT_TRUE(again);
  fs::remove(f.home / "Music/take.wav");
  fs::create_symlink(f.outside / "secret.txt", f.home / "Music/take.wav");
  // The path is resolved anew for each request and not once when the address was given, so the
  // link is noticed and answered as not found.
  EXPECT_EQ(fetch(*again).status, 404);
  framework::forget_media("main");
}

// The cut falls inside one of the server's reads, far past what the sockets can hold before the
// player reads on: what was in the file up to the cut arrives, and then the answer breaks off.
TEST(MediaServer, AFileCutShortWhileItPlaysSendsOnlyWhatItHeldAndBreaksTheAnswerOff) {
  PublishedFile file(64u << 20);
  ASSERT_FALSE(file.url.empty());
  // 48 MiB and 1,000 bytes are 50,332,648, which is no multiple of a usual buffer size, so the
  // file ends in the middle of a read.
  const std::size_t cut = (48u << 20) + 1000;
  const auto got = fetch(file.url, {}, {}, [&] { fs::resize_file(file.path, cut); });
  // The head had promised the full 64 MiB with status 200 before the cut. The failure can
  // therefore only show as a connection that ends early, which libcurl reports as a partial file.
  EXPECT_EQ(got.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(got.status, 200);
  ASSERT_EQ(got.body.size(), cut);
  EXPECT_TRUE(got.body == std::string(file.audio.begin(), file.audio.begin() + cut)) << "bytes that are not the file's";
}

// Nothing the server is sent is kept beyond a request head: a body is refused before a byte of it
// is read, and a head that is too long or too slow ends its connection.
TEST(MediaServer, RefusesBodiesAndHeadsThatAreTooLongOrTooSlow) {
  PublishedFile file(1000);
  ASSERT_FALSE(file.url.empty());
  // A length of 419,430,400 is 400 MiB. A GET with a body and a chunked body without any length
  // are refused in the same way as the plain POST.
  for (const std::string head : {file.request("POST", file.host(), "Content-Length: 419430400\r\n"),
                                 file.request("GET", file.host(), "Content-Length: 419430400\r\n"),
                                 file.request("PUT", file.host(), "Transfer-Encoding: chunked\r\n")}) {
    RawClient client(file.port);
    ASSERT_TRUE(client.send_all(head));
    // The answer comes at the end of the head, and the connection ends with it.
    char status[13] = {};
    // Twelve characters hold the version and the status, and the thirteenth place of the array
    // keeps the text terminated.
    ASSERT_EQ(::recv(client.fd, status, 12, MSG_WAITALL), 12) << head;
    EXPECT_STREQ(status, "HTTP/1.1 413") << head;
    const auto rest = client.read_to_end();
    ASSERT_TRUE(rest) << head;
    EXPECT_NE(rest->find("Connection: close\r\n"), std::string::npos);
    // What is sent after that is never taken in: the socket's buffers, not the 400 MiB.
    const std::string mebibyte(1u << 20, 'x');
    // Counts whole MiB that the system still accepted. The bound leaves room for what socket
    // buffers may hold and is far below the 400 MiB that a server reading on would take.
    std::size_t pushed = 0;
    while (pushed < (400u << 20) && client.send_all(mebibyte)) pushed += mebibyte.size();
    EXPECT_LT(pushed, 32u << 20) << head;
  }

  framework::set_media_limits({.head = std::chrono::milliseconds(100)});
  {
    RawClient slow(file.port);
    // Thirty characters do not reach the blank line, so the head stays unfinished. The server
    // closes without an answer, and the text that was read is empty.
    ASSERT_TRUE(slow.send_all(file.request("GET", file.host()).substr(0, 30)));
    EXPECT_EQ(slow.read_to_end(), "") << "a head that never ends";
  }
  // The default limits come back before the next client, so its refusal is due to length and not
  // to the short time.
  framework::set_media_limits({});
  RawClient endless(file.port);
  std::string filler;
  while (filler.size() < (64u << 10)) filler += "X-Filler: " + std::string(1000, 'a') + "\r\n";
  endless.send_all(file.request("GET", file.host(), filler));  // may fail part way: the server has answered and gone
  // The answer is read whether or not all of the head could be sent, since the server may refuse
  // it before the end.
  const auto answer = endless.read_to_end();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 400")) << answer->substr(0, 40);
}

TEST(MediaServer, AHeadHasLessTimeAsThePlacesFillAndAnAnswerTheStalledLimit) {
  using std::chrono::milliseconds;
  const framework::MediaLimits limits{.head = milliseconds(10'000), .stalled = milliseconds(7'000)};
  constexpr auto cap = framework::k_media_connections;
  struct Case {
    framework::MediaStage stage;
    std::size_t open;
    milliseconds limit;
  };
  // The expected times stay whole up to half full and fall evenly from there. Sixteen places past
  // half of 64 leave half of the upper part free, so 10 s become 5 s. With one place left the
  // share would be about 312 ms, and the floor of a tenth makes it 1 s.
  for (const auto& c : std::vector<Case>{
           {framework::MediaStage::head, 1, milliseconds(10'000)},
           {framework::MediaStage::head, cap / 2, milliseconds(10'000)},
           {framework::MediaStage::head, cap / 2 + 16, milliseconds(5'000)},
           {framework::MediaStage::head, cap - 1, milliseconds(1'000)},  // a tenth at the least
           {framework::MediaStage::head, cap, milliseconds(1'000)},
           {framework::MediaStage::head, cap + 5, milliseconds(1'000)},
           {framework::MediaStage::answer, 1, milliseconds(7'000)},
           {framework::MediaStage::answer, cap, milliseconds(7'000)},
       })
    EXPECT_EQ(framework::media_time_limit(c.stage, c.open, limits), c.limit)
        << (c.stage == framework::MediaStage::head ? "head" : "answer") << " with " << c.open << " open";
}

TEST(MediaServer, AtTheCapTheHeadIdleLongestGivesWayThenTheAnswerIdleLongest) {
  using framework::MediaStage;
  using std::chrono::milliseconds;
  // A made-up time is used, so the ages are exact and the result does not depend on how fast the
  // test runs. The hour keeps the subtraction well away from the clock's zero.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const int idle = static_cast<int>(framework::k_media_idle.count());
  struct Case {
    const char* what;
    std::vector<framework::MediaPlace> open;
    std::optional<std::size_t> evicted;
  };
  // Each row gives the open places in the order they were taken and the index of the one to give
  // up. An idle head goes before an answer that has been idle for longer, and a place just short
  // of the idle bound is spared while a new head is still coming.
  for (const auto& c : std::vector<Case>{
           {"an idle head before an idle answer",
            {{MediaStage::answer, ago(30'000)}, {MediaStage::head, ago(idle)}, {MediaStage::answer, ago(20'000)}}, 1},
           {"the head idle longest", {{MediaStage::head, ago(1000)}, {MediaStage::head, ago(3000)}, {MediaStage::head, ago(2000)}}, 1},
           {"a head just taken stays: the answer idle longest",
            {{MediaStage::head, ago(0)}, {MediaStage::answer, ago(2000)}, {MediaStage::answer, ago(9000)}, {MediaStage::answer, ago(0)}}, 2},
           {"nothing idle while a head is new: none", {{MediaStage::head, ago(idle - 1)}, {MediaStage::answer, ago(idle - 1)}}, std::nullopt},
           {"only answers, none idle: the slowest", {{MediaStage::answer, ago(100)}, {MediaStage::answer, ago(200)}}, 1},
           {"even: the first taken", {{MediaStage::head, ago(4000)}, {MediaStage::head, ago(4000)}}, 0},
       })
    EXPECT_EQ(framework::media_to_evict(c.open, now), c.evicted) << c.what;
}

// HTTP/1.1 lets a line end in LF alone and has a server refuse whitespace around a field's name
// and a second Host; each is answered at once.
TEST(MediaServer, ReadsHeadsWithBareLineFeedsAndRefusesFieldsHttpRefuses) {
  PublishedFile file(1000);
  ASSERT_FALSE(file.url.empty());
  const std::string target = file.url.substr(file.origin.size());
  const std::string host = file.host();
  struct Case {
    const char* what;
    std::string head;
    std::string status;
  };
  // A request whose fields could be read in two ways is refused as a whole. "X-Host" is a field of
  // its own and must not count as a second Host, while "host" in small letters must.
  for (const auto& c : std::vector<Case>{
           {"lines ending in LF", "GET " + target + " HTTP/1.1\nHost: " + host + "\nRange: bytes=0-9\n\n", "206"},
           {"CRLF and LF mixed", "GET " + target + " HTTP/1.1\r\nHost: " + host + "\n\r\n", "200"},
           {"a space in a field name", file.request("GET", host, "Range Me: bytes=0-9\r\n"), "400"},
           {"a space before the colon", file.request("GET", host, "Range : bytes=0-9\r\n"), "400"},
           {"a tab before the colon", "GET " + target + " HTTP/1.1\r\nHost\t: " + host + "\r\n\r\n", "400"},
           {"a field line without a colon", file.request("GET", host, "Range bytes=0-9\r\n"), "400"},
           {"an empty field name", file.request("GET", host, ": bytes=0-9\r\n"), "400"},
           {"two Host lines", file.request("GET", host, "host: " + host + "\r\n"), "400"},
           {"two Host lines with LF", "GET " + target + " HTTP/1.1\nHost: " + host + "\nHost: " + host + "\n\n", "400"},
           {"one Host, as asked", file.request("GET", host, "X-Host: other\r\n"), "200"},
       }) {
    RawClient client(file.port);
    ASSERT_TRUE(client.send_all(c.head)) << c.what;
    const auto answer = client.read_to_end();
    ASSERT_TRUE(answer) << c.what << ": never answered";
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 " + c.status)) << c.what << ": " << answer->substr(0, 40);
  }
}

// The peer asked and takes nothing: the answer is given up, and its place with it.
TEST(MediaServer, AnAnswerThePeerTakesNothingOfIsClosed) {
  // 16 MiB are far more than the buffers on both sides hold, so the answer is bound to stall when
  // nobody reads it.
  PublishedFile file(16u << 20);
  ASSERT_FALSE(file.url.empty());
  framework::set_media_limits({.stalled = std::chrono::milliseconds(300)});
  RawClient unread(RawClient::Unconnected{}, true);
  // The buffer has to be made small before the connection is opened, which is why the client is
  // created unconnected.
  const int small = 4096;
  ::setsockopt(unread.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  unread.connect_to(file.port);
  ASSERT_TRUE(unread.send_all(file.request("GET", file.host())));
  char status[13] = {};
  // Twelve bytes are taken to make sure that the answer had begun; from then on nothing more is
  // read.
  ASSERT_EQ(::recv(unread.fd, status, 12, MSG_WAITALL), 12);
  EXPECT_STREQ(status, "HTTP/1.1 200");
  // The client cannot see the close without reading, so the server's own descriptors are counted
  // instead.
  EXPECT_TRUE(comes_to([&] { return held_connections(file.port) == 0; })) << "the unread answer is held";
  framework::set_media_limits({});
}

// Another program fills every place with answers it never reads and keeps 256 heads trickling in
// a byte a second, opening a new one as each is dropped: a player that asks is still answered.
TEST(MediaServer, APlayerIsAnsweredWhileAnotherProgramHoldsAnswersAndTricklesHeads) {
  PublishedFile file(24u << 20);
  ASSERT_FALSE(file.url.empty());
  const std::string request = file.request("GET", file.host());
  // One pipe tells the parent that the places are filled, the other tells the child to stop.
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t attacker = ::fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    // Holds nothing of the test's but its two pipe ends, so the server's closes are its own.
    const int keep[] = {std::min(ready[1], stop[0]), std::max(ready[1], stop[0])};
    ::close_range(3, keep[0] - 1, 0);
    ::close_range(keep[0] + 1, keep[1] - 1, 0);
    ::close_range(keep[1] + 1, ~0U, 0);
    // _exit skips destructors and the test framework's own ending. The child is a copy of this
    // process, and an ordinary exit path could clean up files that the parent still uses.
    _exit(flood_media(file.port, request, ready[1], stop[0]));
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char set = 0;
  // The parent has closed its own writing end, so if the child dies early this read returns 0 and
  // the test fails instead of waiting.
  ASSERT_EQ(::read(ready[0], &set, 1), 1) << "the other program could not fill the places";

  const auto asked = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first_bytes{};
  // The time is taken at the first bytes of the body, which shows how long the player waited for a
  // place and not how long the download took.
  const auto played = fetch(file.url, "bytes=0-", {}, [&] { first_bytes = std::chrono::steady_clock::now() - asked; });
  ::close(stop[1]);
  // The child's exit value says which of its steps failed, and 0 means that it ran until it was
  // told to stop.
  int status = 0;
  ::waitpid(attacker, &status, 0);
  ::close(ready[0]);
  EXPECT_EQ(played.code, CURLE_OK);
  EXPECT_EQ(played.status, 206);
  EXPECT_TRUE(played.body == std::string(file.audio.begin(), file.audio.end())) << played.body.size() << " bytes";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed: " << status;
  std::printf("the player's first bytes came %lld ms after it asked\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first_bytes).count()));
}

// Another program opens 2,000 connections and holds them, then drops them, then asks 1,000 times
// with a wrong host, closing each connection after its answer. Meanwhile the program writes
// files. With the descriptors limited to what the clients and the server's cap need, nothing
// fails, and the server is left holding no connection and still plays the file.
TEST(MediaServer, KeepsServingAndTheProgramKeepsWritingWhileConnectionsComeAndGo) {
  PublishedFile file(300000);
  ASSERT_FALSE(file.url.empty());
  auto& f = file.f;
  const int port = file.port;
  constexpr std::size_t clients = 2000;
  // Counted from the lowest free number: one descriptor per client, one for each place at the
  // server, and 64 for the file writes and the rest. A server that kept more connections than its
  // cap would use these up.
  const DescriptorLimit limit(next_descriptor() + clients + framework::k_media_connections + 64);

  std::atomic<int> writes = 0, failed = 0;
  std::mutex error_mutex;  // guards first_error
  std::string first_error;
  // Writes until told to stop, but at least twenty times. Should a check end the test early, the
  // jthread asks for the stop and joins on its own, before the files and the mutex it uses are
  // gone.
  std::jthread writer([&](std::stop_token churning) {
    for (int i = 0; !churning.stop_requested() || i < 20; ++i) {
      // The names repeat after fifty, so the folder stays small and most writes replace a file.
      auto written = f.run("fs.write_file", framework::Bytes{'a', 'b'}, zv_args({{"path", f.at("Downloads/n" + std::to_string(i % 50))}}));
      ++writes;
      if (!written) {
        ++failed;
        std::lock_guard lock(error_mutex);
        if (first_error.empty()) first_error = written.error();
      }
    }
  });

  std::vector<std::unique_ptr<RawClient>> held;
  // The clients do not block, so waiting for a place in the server's queue does not hold up the
  // loop.
  for (std::size_t i = 0; i < clients; ++i) {
    held.push_back(std::make_unique<RawClient>(port, false));
    ASSERT_GE(held.back()->fd, 0) << "client " << i << ": " << std::strerror(errno);
    ASSERT_TRUE(held.back()->connected) << "client " << i << ": " << std::strerror(errno);
  }
  // The server must fill its places up to the cap and stop there. The clients beyond it wait or
  // are closed, and the writes below have to succeed in the meantime.
  EXPECT_TRUE(comes_to([&] { return held_connections(port) == framework::k_media_connections; }));
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(f.run("fs.write_file", framework::Bytes{'c'}, zv_args({{"path", f.at("Downloads/held" + std::to_string(i))}})));
  EXPECT_LE(held_connections(port), framework::k_media_connections);
  // All 2,000 clients close at once, which leaves the server to notice and give the places back.
  held.clear();

  const std::string wrong_host = file.request("GET", "media.example.test");
  for (int i = 0; i < 1000; ++i) {
    RawClient client(port);
    ASSERT_TRUE(client.send_all(wrong_host)) << i;
    // Reading to the end shows that the server closed the connection itself; the client only
    // closes afterwards.
    const auto answer = client.read_to_end();
    ASSERT_TRUE(answer) << "the server kept connection " << i << " open";
    ASSERT_TRUE(answer->starts_with("HTTP/1.1 403")) << i;
  }
  EXPECT_TRUE(comes_to([&] { return held_connections(port) == 0; })) << held_connections(port) << " still held";

  // The writer is stopped and joined before its counters are read, so the numbers are final.
  writer.request_stop();
  writer.join();
  EXPECT_EQ(failed.load(), 0) << "of " << writes.load() << " writes; the first: " << first_error;
  const auto played = fetch(file.url);
  EXPECT_EQ(played.status, 200);
  EXPECT_TRUE(played.body == std::string(file.audio.begin(), file.audio.end()));
}

// With no descriptor left the connection waits; once some are free again, it is answered.
TEST(MediaServer, TakesConnectionsAgainOnceDescriptorsAreFree) {
  PublishedFile file(1000);
  ASSERT_FALSE(file.url.empty());
  LogLines log;
  // Connected only under the limit, so the server cannot have taken it before.
  RawClient client(RawClient::Unconnected{}, false);
  {
    // The client's socket already exists, so connecting needs no further descriptor. The system
    // completes the connection while the server has no number left to accept it with.
    const DescriptorLimit none(next_descriptor());
    client.connect_to(file.port);
    ASSERT_TRUE(client.connected);
    // The log line is the proof that the server tried and failed. Without waiting for it, the
    // limit might be lifted before the server had noticed the connection.
    EXPECT_TRUE(comes_to([&] { return log.saw("the media server could not take a connection (Too many open files)"); }));
  }
  ::fcntl(client.fd, F_SETFL, ::fcntl(client.fd, F_GETFL) & ~O_NONBLOCK);
  ASSERT_TRUE(client.send_all(file.request("GET", file.host())));
  // The same connection is answered, so it was left waiting and not thrown away.
  const auto answer = client.read_to_end();
  ASSERT_TRUE(answer) << "never answered";
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 200")) << answer->substr(0, 40);
}

TEST(HttpPlugin, FileAndBytePartsOfABodyArriveWholeAndInOrder) {
  EchoServer server;
  HttpFixture h;
  TempDir dir;
  h.host.home = dir.path;
  const auto audio = filled(6u << 20, 9);
  write_file(h.host.home / "take.wav", audio);
  const std::string path = (h.host.home / "take.wav").string();
  const std::string head = "--b\r\n", tail = "\r\n--b--\r\n";
  // Both inline texts stand one after the other in the call's bytes. The parts take from them in
  // order: 5 bytes for the head and later 9 for the tail.
  framework::Bytes inline_bytes(head.begin(), head.end());
  inline_bytes.insert(inline_bytes.end(), tail.begin(), tail.end());
  // The second part is the last MiB of a file of six, from 5 MiB on. The fourth names no offset or
  // length and stands for the whole file.
  const Json parts = Json::array({{{"bytes", head.size()}},
                                  {{"path", path}, {"offset", 5u << 20}, {"length", 1u << 20}},
                                  {{"bytes", tail.size()}},
                                  {{"path", path}}});
  // A 307 sends the parts again, from the start.
  for (const char* route : {"/echo", "/again"}) {
    const Json args = {{"method", "POST"}, {"url", server.url(route)}, {"headers", Json::array()}, {"has_body", true}, {"body_parts", parts}};
    auto rid = call(h.http, "http.fetch", inline_bytes, HttpFixture::raw_args(args));
    ASSERT_TRUE(rid) << rid.error();
    auto answer = call(h.http, "http.fetch_send", Json{{"rid", *rid}});
    ASSERT_TRUE(answer) << answer.error();
    // A 200 for the redirect route means that the parts could be read a second time, which a
    // streamed body cannot do.
    EXPECT_EQ((*answer)["status"], 200);
    std::string expected = head;
    expected.append(audio.begin() + (5u << 20), audio.begin() + (6u << 20));
    expected += tail;
    expected.append(audio.begin(), audio.end());
    EXPECT_TRUE(h.read_all(rid->get<int>()) == expected) << route;
  }
}

TEST(HttpPlugin, AFilePartTheWindowMayNotReadIsRefusedBeforeAnythingIsSent) {
  EchoServer server;
  HttpFixture h;
  TempDir dir;
  h.host.home = dir.path / "home";
  fs::create_directories(h.host.home);
  write_file(dir.path / "secret", filled(10, 1));
  write_file(h.host.home / "short", filled(10, 1));
  fs::create_symlink(dir.path / "secret", h.host.home / "link");
  struct Case {
    Json part;
    std::string error;
  };
  const std::string home = h.host.home.string();
  // In the fourth row the part runs from 4 to 11 in a file of ten bytes. In the last one a byte is
  // asked for while the call carries none. The paths in the errors are the ones that were given
  // and not where they lead.
  for (const auto& c : std::vector<Case>{
           {{{"path", (dir.path / "secret").string()}}, "forbidden path: " + (dir.path / "secret").string()},
           {{{"path", home + "/link"}}, "forbidden path: " + home + "/link"},
           {{{"path", home + "/../secret"}}, "forbidden path: " + home + "/../secret"},
           {{{"path", home + "/short"}, {"offset", 4}, {"length", 7}}, home + "/short is shorter than the part asked of it"},
           {{{"bytes", 1}}, "the body parts ask for more bytes than the call holds"},
       }) {
    const Json args = {{"method", "POST"}, {"url", server.url("/echo")}, {"has_body", true}, {"body_parts", Json::array({c.part})}};
    // The refusal comes from the call that prepares the request, before any send was asked for.
    auto rid = call(h.http, "http.fetch", framework::Bytes{}, HttpFixture::raw_args(args));
    ASSERT_FALSE(rid) << c.part.dump();
    EXPECT_EQ(rid.error(), c.error);
  }
  std::lock_guard lock(server.mutex);
  // The count goes up as soon as a head arrives, so zero means that the server heard of none of
  // these requests.
  EXPECT_EQ(server.requests, 0);
}

TEST(HttpPlugin, AFileThatShrinksOrVanishesWhileItIsSentFailsTheRequest) {
  for (const bool removed : {false, true}) {
    EchoServer server;
    HttpFixture h;
    TempDir dir;
    h.host.home = dir.path;
    const auto path = dir.path / "take.wav";
    write_file(path, filled(64u << 20, 4));
    // Set before the request is made, as the serving thread reads it without a lock. It runs after
    // the first MiB, and at 64 MiB most of the file is then still to be read from disk.
    server.midway = [&] {
      if (removed) fs::remove(path);
      else fs::resize_file(path, 0);
    };
    const Json args = {{"method", "POST"}, {"url", server.url("/echo")}, {"has_body", true},
                       {"body_parts", Json::array({{{"path", path.string()}}})}};
    auto rid = call(h.http, "http.fetch", framework::Bytes{}, HttpFixture::raw_args(args));
    ASSERT_TRUE(rid) << rid.error();
    auto answer = call(h.http, "http.fetch_send", Json{{"rid", *rid}});
    ASSERT_FALSE(answer);
    // The error names the file and what happened to it; without that, the page would only learn
    // that the sending failed.
    EXPECT_EQ(answer.error(), "error sending request for url (" + server.url("/echo") + "): " + path.string() +
                                  (removed ? " was removed while it was being read" : " ended sooner than expected while it was being read"));
  }
}

}  // namespace

TEST(HttpPlugin, ARequestWithNothingMovingForItsBoundFails) {
  EchoServer server;
  HttpFixture h;
  // One second without movement is enough to fail, while the long time to connect keeps that limit
  // from being the one that strikes.
  framework::set_http_limits({.connect = std::chrono::seconds(30), .stalled = std::chrono::seconds(1)});
  struct Case {
    const char* name;
    bool page_stops_sending;  // else the server never answers
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an answer that never comes", false, "Timeout was reached"},
      {"a body the page stops handing over", true, "aborted by an application callback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first kind opens a streamed request for ten bytes and writes none of them; the other
    // sends a plain GET to the path that never answers.
    const int rid = c.page_stops_sending ? h.open(server.url("/echo"), 10) : [&] {
      const Json args = {{"method", "GET"}, {"url", server.url("/stall")}, {"headers", Json::array()}, {"has_body", false}};
      return call(h.http, "http.fetch", framework::Bytes{}, HttpFixture::raw_args(args))->get<int>();
    }();
    auto head = h.start("http.fetch_send", Json{{"rid", rid}}).get();
    ASSERT_FALSE(head.has_value());
    EXPECT_NE(head.error().find(c.error), std::string::npos) << head.error();
  }
  // The limits belong to the whole process, so they are put back for the tests that follow.
  framework::set_http_limits({});
}
