// Loaded by WebKit into the web process the views share: what the UI process cannot do there itself.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstring>

namespace {

// JSGarbageCollect merely reports the heap as partly abandoned, which moves the engine's next
// full collection closer but leaves it to the allocation that would trigger it: on a page that
// then sits idle, that may not come for a long time. JavaScriptCore exports a call that collects
// in full at once, declared only in its private headers; it is looked up, so that a library
// without it still loads this module and gets the hint.
using Collect = void (*)(JSContextRef);
Collect g_collect = JSGarbageCollect;

// What the collection finalises (media pipelines among them) frees into the C heap over the next
// moments, partly on other threads; the heap's free pages go back after that.
constexpr guint k_trim_after_s = 10;
guint g_trim_timer = 0;

// A page that let go of a large object graph (a saved take's audio) asks for a collection: with
// nothing allocating afterwards the engine would keep the garbage, and the allocators the memory
// it held, indefinitely. The views share one engine, so one page's request serves them all.
gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "collect-garbage") != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the JSCContext API has no collection call
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_collect(context);
  if (g_trim_timer) g_source_remove(g_trim_timer);
  g_trim_timer = g_timeout_add_seconds(k_trim_after_s, [](gpointer) -> gboolean {
    g_trim_timer = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  if (void* now = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging")) g_collect = reinterpret_cast<Collect>(now);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
