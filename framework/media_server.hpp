// Local files for the web view's media elements, played from disk instead of the page's memory.
// WebKitGTK's media player loads only http(s), blob and file addresses (a custom scheme fails
// before a byte is asked for), so the files are served over HTTP on loopback, each at an address
// with an unguessable token that stands for one file a window was allowed to read. Any program on
// the machine can reach the port, so the server holds few descriptors and little memory for what
// it is sent: one request per connection, no request bodies, a bounded head read in bounded time.
// Linux sockets and poll(2); libsoup only reads the request head.
#pragma once

#include "framework/confined_fs.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace framework {

// What a request's Range header asks of a file of `size` bytes. Anything but one range of bytes
// is answered with the whole file, as HTTP allows; a range that starts past the end cannot be.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
struct RangeAnswer {
  std::optional<ByteRange> range;  // none: the whole file
  bool satisfiable = true;
};
[[nodiscard]] RangeAnswer byte_range(std::string_view header, std::uint64_t size);

// The program's media server, started on first use on its own thread; an error when no loopback
// port could be had.
[[nodiscard]] std::expected<std::string, std::string> media_origin();

// At most this many connections are open at once. Any other program on the machine can open them
// and hold them, so each has a deadline, and at the cap a new one takes the place of an idle one.
inline constexpr std::size_t k_media_connections = 64;

// A connection first sends its request head, then is sent its answer.
enum class MediaStage { head, answer };

struct MediaLimits {
  std::chrono::milliseconds head{10'000};     // for a whole head, from accept, while half the places are free
  std::chrono::milliseconds stalled{10'000};  // for an answer of which the peer takes no byte
};

// How long a connection at `stage` may go on with `open` places taken: a head from its accept, an
// answer from the last byte the peer took. The head's time shrinks as the places fill, to a tenth
// at the cap, so unfinished heads give their places up sooner when others are waiting.
[[nodiscard]] std::chrono::milliseconds media_time_limit(MediaStage stage, std::size_t open, const MediaLimits& limits = {});

struct MediaPlace {
  MediaStage stage = MediaStage::head;
  std::chrono::steady_clock::time_point progressed;  // its accept, or the last byte it moved
};

// A connection that moved nothing for this long is idle, and can be made to give its place up.
inline constexpr auto k_media_idle = std::chrono::milliseconds(100);

// Which of the open connections gives way to a new one at the cap, at `now`: the idle head idle
// longest, else the idle answer idle longest. A player sends its head at once and reads what it
// asked for, so a head just taken and an answer that moves are left alone: with none idle, none
// gives way and the new one waits, unless all are answers (then the slowest reader goes).
[[nodiscard]] std::optional<std::size_t> media_to_evict(std::span<const MediaPlace> open,
                                                        std::chrono::steady_clock::time_point now);

// The address that plays `path` (already admitted by the window's scope) for `window`. The file
// is opened anew beneath its allowed folder for every request, so a link swapped in later cannot
// lead out. Its type is answered by its extension; a file that is not audio gets no address.
[[nodiscard]] std::expected<std::string, std::string> publish_media(const std::string& window, ConfinedPath path);

// Tests only: the limits the server keeps to (`MediaLimits{}` otherwise).
void set_media_limits(const MediaLimits& limits);

// A window's addresses stop working: its page was replaced or the window went.
void forget_media(const std::string& window);

// The policy with the media server's origin allowed as a media source (the policy unchanged when
// it has no media-src or the server could not start).
[[nodiscard]] std::string with_media_source(std::string policy, std::string_view origin);

}  // namespace framework
