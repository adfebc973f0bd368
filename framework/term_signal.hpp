// SIGTERM, as `kill` and the end of a desktop session send it: the first one asks the program to
// quit its own way, and from then on the signal has its default action again, so a second one
// ends the process at once, even while the loop is busy or the quit never finishes.
#pragma once

#include <functional>

namespace framework {

// `quit` runs on GLib's default main context at the first SIGTERM. Destroyed before one came, it
// leaves SIGTERM as it found it. Main context thread only.
class QuitOnFirstTerm {
 public:
  explicit QuitOnFirstTerm(std::function<void()> quit);
  ~QuitOnFirstTerm();
  QuitOnFirstTerm(const QuitOnFirstTerm&) = delete;
  QuitOnFirstTerm& operator=(const QuitOnFirstTerm&) = delete;

  // A SIGTERM came and `quit` ran.
  [[nodiscard]] bool fired() const { return source_ == 0; }

 private:
  std::function<void()> quit_;
  unsigned source_ = 0;
};

}  // namespace framework
