// The app's own scheme: the embedded assets and the command bridge that pages call through it.
#include "framework/byte_stream.hpp"
#include "framework/core/gtk_runtime.hpp"

#include <cstring>

namespace framework::gtk {
namespace {

// Answers with a text held in memory. The body moves to the heap and the stream reads it there, so
// the caller's string may go away at once. An empty policy adds no header.
void finish_request(WebKitURISchemeRequest* request, int status, std::string body, const char* type,
                    const std::string& policy = {}) {
  auto* owned = new std::string(std::move(body));
  // The bytes point into the string itself, which therefore must live as long as they do: the free
  // function deletes it once the last reference is dropped.
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  if (!policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  // Drops only this function's reference; the stream holds its own for as long as it exists.
  g_bytes_unref(bytes);
}

// A byte answer is the response body itself, read from the answer as the page takes it. Its
// content type must be a header the page can read: the response's MIME type alone is not one.
void finish_with_bytes(WebKitURISchemeRequest* request, ByteAnswer answer, std::function<void(const std::string&)> failed) {
  const auto length = static_cast<gint64>(answer.length);
  GObjectPtr<GInputStream> stream(byte_answer_stream(std::move(answer), std::move(failed)));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), k_byte_answer_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", k_byte_answer_type);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Ends the request as a failed load, so the page gets no status and no body. A rejected command,
// by contrast, is a 400 that carries its text.
void fail_request(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Turns each percent sign followed by two hex digits into one byte and keeps everything else:
// "a%20b" gives "a b" (2 * 16 + 0 = 32), while "50%" and "%zz" stay as they are. A plus sign is
// not read as a space.
std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) && g_ascii_isxdigit(s[i + 2])) {
      out += static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The text of a byte answer that failed part way, once: the page asks right after its read failed.
void serve_failure(Runtime& rt, WebKitURISchemeRequest* request, std::string_view path) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* w = view ? rt.find(view) : nullptr;
  if (!w || !is_own_page(view)) return fail_request(request, "not a command call");
  std::string text;
  {
    std::lock_guard lock(rt.failures_mutex);
    // The key must equal the one serve_invoke stored: the window's label and the call's zv-call
    // value, here decoded from the rest of the path. With the label in it, one window cannot fetch
    // another's text.
    auto it = rt.failures.find({w->def.label, url_decode(path.substr(k_failure_path.size()))});
    if (it == rt.failures.end()) return finish_request(request, 404, "", "text/plain; charset=utf-8");
    // Taken out before the entry goes, so asking again for the same call gives 404.
    text = std::move(it->second);
    rt.failures.erase(it);
  }
  finish_request(request, 200, std::move(text), "text/plain; charset=utf-8");
}

// Builds a CommandCall from a POST and hands it to dispatch. The answer may come after this
// function has returned, so the request is kept alive, and one of the responder's two callbacks
// finishes it on the UI thread.
void serve_invoke(Runtime& rt, WebKitURISchemeRequest* request, std::string_view path) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* w = view ? rt.find(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!w || !method || std::strcmp(method, "POST") != 0) return fail_request(request, "not a command call");

  CommandCall call;
  call.name = url_decode(path.substr(k_invoke_path.size()));
  call.window_label = w->def.label;
  bool own_page = is_own_page(view);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers, [](const char* name, const char* value, gpointer user) {
          static_cast<Headers*>(user)->set(name, value);
        },
        &call.headers);
  }
  // A page of another origin (a frame, a redirect) never speaks for the window.
  if (const auto* origin = call.headers.find("origin"); origin && *origin != k_app_origin) own_page = false;

  // The body is collected in pieces of at most 64 KiB, so 150,000 bytes take at least three reads;
  // a read of 0 marks the end.
  Bytes body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    std::uint8_t chunk[64 * 1024];
    for (;;) {
      const gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
      if (n <= 0) break;
      body.insert(body.end(), chunk, chunk + n);
    }
    g_object_unref(in);
  }
  // Without this header the value is empty, and a byte answer that breaks off later stores no
  // text, because the page would have nothing to ask for it by.
  const auto* number = call.headers.find("zv-call");
  const std::string call_number = number ? *number : "";
  // Keeps the request alive beyond this function. The callback that answers gives the reference
  // back, so every call must be answered for its request to be released.
  g_object_ref(request);
  call.responder = std::make_shared<Responder>(
      [request](Answer answer) {
        on_ui_thread([request, answer = std::move(answer)] {
          if (answer) {
            // The replace handler turns invalid UTF-8 in the answer into replacement characters;
            // the default one would throw here, on the UI thread.
            finish_request(request, 200, answer->dump(-1, ' ', false, Json::error_handler_t::replace),
                           "application/json");
          } else {
            finish_request(request, 400, answer.error(), "text/plain; charset=utf-8");
          }
          g_object_unref(request);
        });
      },
      [request, rt = &rt, key = std::pair{call.window_label, call_number}](ByteAnswer bytes) {
        // A copyable holder: the UI-thread queue takes std::function.
        auto held = std::make_shared<ByteAnswer>(std::move(bytes));
        on_ui_thread([request, rt, held, key] {
          auto failed = [rt, key](const std::string& why) {
            if (key.second.empty()) return;
            std::lock_guard lock(rt->failures_mutex);
            // A page that never asks (it went away) leaves a few texts, never a growing pile.
            if (rt->failures.size() >= 64) rt->failures.erase(rt->failures.begin());
            rt->failures[key] = why;
          };
          finish_with_bytes(request, std::move(*held), failed);
          g_object_unref(request);
        });
      });
  // A raw body reaches the handler as bytes, unparsed. Any other is taken as JSON, and an empty
  // one as an object without arguments.
  const auto* kind = call.headers.find("zv-body");
  if (kind && *kind == "raw") {
    call.body = std::move(body);
  } else if (body.empty()) {
    call.body = Json::object();
  } else {
    Json args = Json::parse(body.begin(), body.end(), nullptr, false);
    // With exceptions off, bad JSON parses to a discarded value. The rejection goes through the
    // responder, which also gives back the reference taken above.
    if (args.is_discarded()) return call.responder->reject("the arguments of " + call.name + " are not JSON");
    // One level for the argument object around a value of the greatest depth.
    if (json_deeper_than(args, k_max_json_depth + 1))
      return call.responder->reject("the arguments of " + call.name + " are nested deeper than " +
                                    std::to_string(k_max_json_depth) + " levels");
    call.body = std::move(args);
  }
  dispatch(rt, *w, own_page, std::move(call));
}

}  // namespace

// Entry point of the scheme, registered in run_application with the runtime as its user data. The
// two command prefixes are tested before the assets, so an asset whose path starts with one of
// them is not reachable.
void serve_asset(WebKitURISchemeRequest* request, gpointer runtime) {
  auto& rt = *static_cast<Runtime*>(runtime);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(k_invoke_path)) return serve_invoke(rt, request, path);
  if (path.starts_with(k_failure_path)) return serve_failure(rt, request, path);
  if (path.empty() || path == "/") path = "/index.html";
  const AssetEntry* entry = rt.context.assets ? rt.context.assets->find(path) : nullptr;
  if (!entry) return fail_request(request, "no asset at " + path);
  auto data = decompress_asset(*entry);
  if (!data) return fail_request(request, data.error());
  // Every page carries the policy in its response, where no page script can drop or loosen it.
  finish_request(request, 200, std::move(*data), std::string(mime_type_for(path)).c_str(),
                 rt.context.config.content_security_policy);
}

}  // namespace framework::gtk
