// The reference a live take's CPU is compared with: one GTK 3 window of 1000 x 700 holding one
// WebKitGTK view painted on the CPU as the program's are, WebKit's mock microphone, and a page that
// does only what capture itself must: getUserMedia, a 16 kHz AudioContext, an AudioWorklet that
// posts a copy of every 128-frame quantum, a level per quantum and a 16-bit chunk per 1,600
// samples kept in memory. It speaks to WebKitWebDriver the way the program does, so one harness
// starts and measures both; the harness starts the capture with `window.startCapture()`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace {

WebKitWebView* g_view = nullptr;

constexpr const char* k_page = R"HTML(<!doctype html>
<meta charset="utf-8">
<p>Capture reference.</p>
<script>
const WORKLET = `
class Copy extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) {
      const block = channel.slice(0);
      this.port.postMessage(block, [block.buffer]);
    }
    return true;
  }
}
registerProcessor('copy', Copy);
`;
const CHUNK = 1600;
window.capture = { quanta: 0, chunks: [], level: 0 };
window.startCapture = async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  const context = new AudioContext({ sampleRate: 16000 });
  await context.audioWorklet.addModule(URL.createObjectURL(new Blob([WORKLET], { type: 'text/javascript' })));
  const node = new AudioWorkletNode(context, 'copy');
  let pending = new Float32Array(CHUNK);
  let filled = 0;
  node.port.onmessage = ({ data }) => {
    let sum = 0;
    for (let i = 0; i < data.length; i++) sum += data[i] * data[i];
    window.capture.level = Math.sqrt(sum / data.length);
    window.capture.quanta++;
    let at = 0;
    while (at < data.length) {
      const n = Math.min(CHUNK - filled, data.length - at);
      pending.set(data.subarray(at, at + n), filled);
      filled += n;
      at += n;
      if (filled === CHUNK) {
        const chunk = new Int16Array(CHUNK);
        for (let i = 0; i < CHUNK; i++) chunk[i] = Math.max(-1, Math.min(1, pending[i])) * 0x7fff;
        window.capture.chunks.push(chunk);
        filled = 0;
      }
    }
  };
  context.createMediaStreamSource(stream).connect(node);
  if (context.state === 'suspended') await context.resume();
};
</script>
)HTML";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "reference");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(g_view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(g_view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // The driver's quit closes the view; without this it would kill the process instead.
  g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                   window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  webkit_web_view_load_html(g_view, k_page, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
