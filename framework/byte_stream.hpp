// A byte answer as a GInputStream, for the web view to read as the page takes the answer. GIO only.
#pragma once

#include "framework/command.hpp"

#include <gio/gio.h>

namespace framework {

// A new reference. The answer is pulled in large pieces on GIO's worker threads, never on the
// thread that reads the stream; a failed pull fails the read with the answer's error text, and
// an answer that ends before its length is an error, never a short body. `failed` hears that
// text first, on the thread that pulled: a web view hands the page only a generic load failure.
[[nodiscard]] GInputStream* byte_answer_stream(ByteAnswer answer,
                                               std::function<void(const std::string&)> failed = {});

}  // namespace framework
