#include "framework/term_signal.hpp"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace framework {

QuitOnFirstTerm::QuitOnFirstTerm(std::function<void()> quit) : quit_(std::move(quit)) {
  // GLib puts the default action back once its last source for a signal is gone: the callback's
  // G_SOURCE_REMOVE is what hands the second SIGTERM to the kernel.
  source_ = g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
    auto* self = static_cast<QuitOnFirstTerm*>(data);
    self->source_ = 0;
    self->quit_();
    return G_SOURCE_REMOVE;
  }, this);
}

QuitOnFirstTerm::~QuitOnFirstTerm() {
  if (source_ != 0) g_source_remove(source_);
}

}  // namespace framework
