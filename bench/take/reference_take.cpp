// The reference a live take's CPU is compared with: one GTK 3 window of 1000 x 700 holding one
// WebKitGTK view painted on the CPU as the program's are, WebKit's mock microphone, and a page that
// does only what capture itself must: getUserMedia, a 16 kHz AudioContext, an AudioWorklet that
// posts a copy of every 128-frame quantum, a level per quantum and a 16-bit chunk per 1,600
// samples kept in memory. It speaks to WebKitWebDriver the way the program does, so one harness
// starts and measures both; the harness starts the capture with `window.startCapture()` and ends it,
// releasing what a take releases when it is saved, with `window.stopCapture()`. A second window of
// the capture adds, with `window.startDisplay()`, the least a recording screen must draw, so that
// what drawing it costs is told apart from the rest of the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace {

WebKitWebView* g_view = nullptr;

constexpr const char* k_page = R"HTML(<!doctype html>
<meta charset="utf-8">
<p>Capture reference.</p>
<p id="clock"></p>
<svg width="580" height="40"><g id="strip"></g></svg>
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
  // What any recording screen shows while it captures: 200 level bars, one level every 80 ms (the
  // row slides one slot and the oldest bar moves to the free one), and a clock ticking each second.
  window.startDisplay = () => {
    const row = document.getElementById('strip');
    const bars = [];
    for (let i = 0; i < 200; i++) {
      const bar = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      bar.setAttribute('width', '0.9');
      bar.setAttribute('fill', '#FF6B6B');
      row.appendChild(bar);
      bars.push(bar);
    }
    let shift = 0;
    let levels = [];
    const place = (bar, slot, level) => {
      const height = Math.max(1, 4 + 78 * level);
      bar.setAttribute('x', String(Math.round(slot * 2.9 + 1)));
      bar.setAttribute('y', String((40 - height) / 2));
      bar.setAttribute('height', String(height));
    };
    bars.forEach((bar, i) => place(bar, i, 0));
    const strip = setInterval(() => {
      const level = Math.min(1, window.capture.level * 6);
      levels = [...levels.slice(-199), level];
      if (shift === 200) {
        shift = 0;
        row.removeAttribute('transform');
        bars.forEach((bar, i) => place(bar, i, levels[levels.length - 200 + i] ?? 0));
        return;
      }
      place(bars[shift], shift + 200, level);
      shift++;
      row.setAttribute('transform', `translate(${-Math.round(shift * 2.9)} 0)`);
    }, 80);
    const clock = document.getElementById('clock');
    const start = Date.now();
    const tick = setInterval(() => (clock.textContent = String(Math.floor((Date.now() - start) / 1000))), 1000);
    window.stopDisplay = () => [strip, tick].forEach(clearInterval);
  };
  window.stopCapture = async () => {
    window.stopDisplay?.();
    node.disconnect();
    await context.close();
    stream.getTracks().forEach((track) => track.stop());
    window.capture.chunks = [];
  };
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
