/*
 * Wraps a pull-based byte answer in a GInputStream subclass that serves reads from a buffered
 * piece of up to 1 MiB. A read first asks has_buffered; only when the piece is used up does fill
 * pull the next one, on a GTask worker for asynchronous reads and on the calling thread for
 * synchronous ones. take then copies out of the piece. The buffer state carries no lock and relies
 * on GInputStream allowing one pending operation at a time.
 */
#include "framework/byte_stream.hpp"

#include <algorithm>
#include <cstring>

namespace {

// What one pull asks for: the web view reads a few kilobytes at a time, and a worker-thread hop
// per read would cost more than the copy.
constexpr std::size_t k_piece_bytes = 1u << 20;

struct Buffered {
  framework::ByteAnswer answer;
  std::function<void(const std::string&)> failed;
  std::uint64_t pulled = 0;  // of answer.length
  std::vector<std::uint8_t> piece;
  std::size_t taken = 0;  // of piece
};

}  // namespace

struct ZvByteStream {
  // Must stay the first member: GObject casts between the instance and its parent type by address.
  GInputStream parent;
  Buffered* state;  // touched by one operation at a time, as GInputStream allows one
};
struct ZvByteStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ZvByteStream, zv_byte_stream, G_TYPE_INPUT_STREAM)

namespace {

Buffered& state_of(GInputStream* stream) { return *reinterpret_cast<ZvByteStream*>(stream)->state; }

// Also true at the end of the answer, where the piece is used up and take returns 0, which
// GInputStream readers see as end of stream. An empty answer gets there at once, without a pull.
bool has_buffered(const Buffered& s) { return s.taken < s.piece.size() || s.pulled == s.answer.length; }

// Blocks: runs on a worker thread (or for a synchronous reader, on its own).
bool fill(Buffered& s, GError** error) {
  // The last piece is only the remainder: an answer of 2.5 MiB is pulled as 1, 1 and 0.5 MiB.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(k_piece_bytes, s.answer.length - s.pulled));
  s.piece.resize(want);
  s.taken = 0;
  std::size_t got = 0;
  // A pull may give less than asked, so it repeats until the piece is full. Zero bytes before that
  // means the answer broke off.
  while (got < want) {
    auto n = s.answer.pull({s.piece.data() + got, want - got});
    if (!n || *n == 0) {
      const std::string why = n ? "the answer ended sooner than its length" : n.error();
      if (s.failed) s.failed(why);
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, why.c_str());
      // Drops the partly filled piece, so that has_buffered can't offer its bytes to a later read.
      s.piece.clear();
      return false;
    }
    got += *n;
  }
  s.pulled += want;
  return true;
}

gssize take(Buffered& s, void* buffer, gsize count) {
  const auto n = std::min<std::size_t>(count, s.piece.size() - s.taken);
  std::memcpy(buffer, s.piece.data() + s.taken, n);
  s.taken += n;
  return static_cast<gssize>(n);
}

gssize read_fn(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto& s = state_of(stream);
  if (!has_buffered(s) && !fill(s, error)) return -1;
  return take(s, buffer, count);
}

struct Wanted {
  void* buffer;
  gsize count;
};

void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  auto& s = state_of(stream);
  // Buffered bytes, the end of the answer and zero-length reads need no pull, so they complete
  // without a worker thread.
  if (has_buffered(s) || count == 0) {
    g_task_return_int(task, take(s, buffer, count));
  } else {
    // The task owns this copy of the arguments and deletes it when the task itself is freed. The
    // buffer inside stays the caller's and must live until the read finishes.
    g_task_set_task_data(task, new Wanted{buffer, count}, [](gpointer p) { delete static_cast<Wanted*>(p); });
    g_task_run_in_thread(task, [](GTask* t, gpointer source, gpointer data, GCancellable*) {
      auto& st = state_of(G_INPUT_STREAM(source));
      const auto* wanted = static_cast<Wanted*>(data);
      GError* error = nullptr;
      if (!fill(st, &error)) return g_task_return_error(t, error);
      g_task_return_int(t, take(st, wanted->buffer, wanted->count));
    });
  }
  // Gives up only the creator's reference. A running task keeps itself and its source stream
  // alive, so the state can't be finalized under the worker.
  g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

}  // namespace

static void zv_byte_stream_finalize(GObject* object) {
  delete reinterpret_cast<ZvByteStream*>(object)->state;  // closes a file the answer held
  G_OBJECT_CLASS(zv_byte_stream_parent_class)->finalize(object);
}

static void zv_byte_stream_class_init(ZvByteStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zv_byte_stream_finalize;
  auto* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_fn;
  input->read_async = read_async;
  input->read_finish = read_finish;
}

static void zv_byte_stream_init(ZvByteStream* self) { self->state = nullptr; }

namespace framework {

GInputStream* byte_answer_stream(ByteAnswer answer, std::function<void(const std::string&)> failed) {
  auto* stream = static_cast<ZvByteStream*>(g_object_new(zv_byte_stream_get_type(), nullptr));
  // The state is set right after construction, before any reader has the stream; the read
  // functions dereference it without a null check.
  stream->state = new Buffered{.answer = std::move(answer), .failed = std::move(failed)};
  return G_INPUT_STREAM(stream);
}

}  // namespace framework
