// One call of the file-system plugin as its operations see it: the checked form of its path
// arguments and what else the call may reach. Every operation has one shape (FsOp). Private to
// the plugin: fs.cpp (paths and the table), fs_handles.cpp (what a page holds open by number).
#pragma once

#include "framework/plugin.hpp"

#include <sys/stat.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace framework::fs_plugin {

using Result = std::expected<Json, std::string>;

// Lives on the pool thread that serves the call, for that call only.
class FsCall {
 public:
  FsCall(const CommandCall& call, const Admission& admission, PluginHost& host);

  [[nodiscard]] const CommandCall& call() const { return call_; }
  [[nodiscard]] PluginHost& host() const { return host_; }

  // The checked form of a path argument: its allowed folder and the parts below it. `entry`:
  // the last part is not followed, for operations on a link itself (lstat, remove, rename, the
  // destination of a copy).
  std::expected<ConfinedPath, std::string> checked(const Json& args, const char* key, bool entry = false);

  // The checked path, its folder opened beneath the allowed one.
  std::expected<std::pair<EntryAt, std::string>, std::string> entry_at(const Json& args, const char* key,
                                                                      bool entry = false, bool make_parents = false);

 private:
  const CommandCall& call_;
  PluginHost& host_;
  PathScope scope_;
};

// An operation answers with its result, or answers the page itself (bytes) and returns null.
using FsOp = Result (*)(FsCall& fs, const Json& args);

[[nodiscard]] std::string sys_error(std::string_view what, const std::string& shown);
[[nodiscard]] Json file_info(const struct stat& st, bool is_link);

// What a page holds open by number (fs_handles.cpp).
Result open_file(FsCall& fs, const Json& args);
Result create_file(FsCall& fs, const Json& args);
Result read_held(FsCall& fs, const Json& args);
Result write_held(FsCall& fs, const Json& args);
Result seek_held(FsCall& fs, const Json& args);
Result truncate_held(FsCall& fs, const Json& args);
Result stat_held(FsCall& fs, const Json& args);
Result open_lines(FsCall& fs, const Json& args);
Result next_line(FsCall& fs, const Json& args);
Result lock_file(FsCall& fs, const Json& args);
Result unlock_file(FsCall& fs, const Json& args);

}  // namespace framework::fs_plugin
