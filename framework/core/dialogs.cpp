// File and message dialogs.
#include "framework/core/gtk_runtime.hpp"
#include "framework/file_filter.hpp"

namespace framework::gtk {
namespace {

// Adds one filter to the chooser for each entry of the filters argument; when that is missing or
// not an array, the dialog gets none. Extensions that are not strings are skipped.
void add_filters(GtkFileChooser* chooser, const Json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", "").c_str());
    for (const auto& ext : f.value("extensions", Json::array()))
      if (ext.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

// Shows the chooser and returns at once. The response handler answers the call later: null on
// cancel, otherwise one path, or an array when multiple was asked for.
void file_dialog(Runtime& rt, Window& w, CommandCall call, const Json& args, bool save) {
  const bool directory = args.value("directory", false);
  // save wins over directory: with both set, the dialog still asks for a file to write.
  const auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                           : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                                                                                : (save ? "Save" : "Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(w.window), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !save && args.value("multiple", false));
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  const std::string default_path =
      args.contains("default_path") && args["default_path"].is_string() ? args["default_path"].get<std::string>() : "";
  const DialogStart start = dialog_start(default_path, {rt.folder("document"), rt.folder("download"), rt.folder("home")});
  if (!start.folder.empty()) gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
  if (save && !start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
  // What the response handler needs once this function has returned. The window is kept by label
  // and looked up again, as it may be gone by the time the user answers.
  struct Pending {
    Runtime* rt;
    std::string label;
    std::shared_ptr<Responder> responder;
    bool multiple, save;
  };
  auto* pending = new Pending{&rt, w.def.label, call.responder, args.value("multiple", false), save};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer user) {
    // Takes over the Pending, which is freed when the handler returns, so the handler can run only
    // once per dialog.
    std::unique_ptr<Pending> p(static_cast<Pending*>(user));
    Json out;
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> paths;
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* f = files; f; f = f->next) {
        paths.emplace_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
      // A file picked for opening may then be read wherever it lies, by this window only; a
      // save answer may be written there (a USB stick, a mount), through its temporary sibling.
      for (auto& win : p->rt->windows) {
        if (win->def.label != p->label) continue;
        std::lock_guard lock(win->picked_mutex);
        for (const auto& path : paths) {
          auto resolved = resolve_path(path, "/");
          // A path that cannot be resolved is still returned to the page, but gains no access.
          if (!resolved) continue;
          win->picked.insert(*resolved);
          if (p->save && resolved->has_filename())
            win->picked.insert(resolved->parent_path() / temporary_sibling_name(resolved->filename().string()));
        }
      }
      if (p->multiple) out = paths;
      else if (!paths.empty()) out = paths.front();
    }
    p->responder->resolve(out);
    // Drops the reference held since the dialog was created; a native chooser is no widget, so
    // gtk_widget_destroy does not apply.
    g_object_unref(d);
  }), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Answers true for OK or Yes and false for every other response, such as Cancel, No or closing the
// dialog. Unknown values of kind and buttons fall back to an information dialog with one OK
// button.
void message_dialog(Window& w, CommandCall call, const Json& args) {
  const std::string kind = args.value("kind", "info");
  const std::string buttons = args.value("buttons", "ok");
  const auto type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  const auto gbuttons = buttons == "yes_no" ? GTK_BUTTONS_YES_NO : buttons == "ok_cancel" ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  // The message is an argument of "%s", so a percent sign in it is shown as text and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, type, gbuttons, "%s",
                                             args.value("message", "").c_str());
  if (args.contains("title") && args["title"].is_string())
    gtk_window_set_title(GTK_WINDOW(dialog), args["title"].get<std::string>().c_str());
  // A heap copy of the shared pointer keeps the responder alive until the user responds; the
  // handler takes it over and frees it.
  auto* responder = new std::shared_ptr<Responder>(call.responder);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer user) {
    std::unique_ptr<std::shared_ptr<Responder>> r(static_cast<std::shared_ptr<Responder>*>(user));
    (*r)->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(d));
  }), responder);
  gtk_widget_show(dialog);
}

}  // namespace framework::gtk
