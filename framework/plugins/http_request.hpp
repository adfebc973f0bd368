// One web request as the plugin holds it for a page: what the page asked for, and the state its
// transfer shares with the commands that feed and read it, under the request's one lock.
// Private to the plugin: http.cpp (the commands), http_transfer.cpp (the transfer).
#pragma once

#include "framework/plugin.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace framework::http_plugin {

// A piece of a body given by parts: `length` bytes of the call's own raw body from `offset`, or
// of a file opened when the request was made.
struct BodyPart {
  std::shared_ptr<UniqueFd> file;  // null: from the raw body
  std::string shown;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Request {
  // Set once at creation; read by the transfer thread.
  std::string method;
  std::string url;  // normalized
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  bool has_body = false;
  // A body of parts (`body` holds their inline bytes), read in order while it is sent.
  std::vector<BodyPart> parts;
  // The transfer thread's place in `parts`, back at the start for each attempt.
  std::size_t part_index = 0;
  std::uint64_t part_at = 0;
  // A body of `body_length` bytes that arrives in pieces (fetch_write_body) while it is sent.
  bool streamed = false;
  curl_off_t body_length = 0;
  Scope scope;
  HttpLimits limits;

  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  bool started = false;
  bool cancelled = false;
  bool body_cancelled = false;
  bool head_ready = false;
  bool done = false;
  std::string error;
  std::string body_error;  // why reading the body's parts stopped the request
  Json head;
  std::deque<std::string> chunks;
  // Pieces of a streamed body not yet taken by libcurl; the front one from `piece_offset`.
  std::deque<Bytes> pieces;
  std::size_t piece_offset = 0;
  std::size_t queued_bytes = 0;
  curl_off_t written_bytes = 0;  // all the page has handed over
  bool body_closed = false;      // no more of the body is taken (sent, cancelled, answered, failed)
  std::shared_ptr<Responder> waiting_writer;  // a piece accepted while the queue was full
  // The response being received (a redirect's is dropped).
  long status = 0;
  std::vector<std::pair<std::string, std::string>> response_headers;
};

// Callers hold r.mutex. Answers a waiting writer once the queue has room or no body is taken.
void release_writer(Request& r);
// Callers hold r.mutex. No more of the body is taken.
void close_body(Request& r);
// The request is over, with `error` (empty: it succeeded). Takes r.mutex.
void finish(Request& r, std::string error);
// Runs on a pool thread for the whole transfer.
void transfer(std::shared_ptr<Request> r);

}  // namespace framework::http_plugin
