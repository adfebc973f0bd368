// Key-value stores: one JSON object per file in the application's data folder, shared by every
// window that loads the same file, written after each change when auto-save is on.
#include "framework/plugin.hpp"
#include "framework/store_file.hpp"

#include <functional>
#include <mutex>

namespace framework {
namespace {

struct StoreData {
  std::mutex mutex;  // guards everything below
  std::filesystem::path file;
  Json values = Json::object();
  Json defaults = Json::object();
  bool auto_save = true;
};

std::mutex g_open_mutex;  // guards g_open
std::map<std::filesystem::path, std::shared_ptr<StoreData>> g_open;

using Result = std::expected<Json, std::string>;

Result save_locked(StoreData& s) {
  if (auto saved = write_store_file(s.file, s.values); !saved) return std::unexpected(saved.error());
  return Json();
}

// A change that cannot be saved is taken back, so memory never says what the file does not.
Result change(StoreData& s, const std::function<void(Json&)>& edit) {
  Json before = s.values;
  edit(s.values);
  if (!s.auto_save) return Json();
  auto saved = save_locked(s);
  if (!saved) s.values = std::move(before);
  return saved;
}

std::expected<std::filesystem::path, std::string> store_file(const std::filesystem::path& data_dir,
                                                            const Json& args) {
  if (!args.contains("path") || !args["path"].is_string()) return std::unexpected("missing path argument");
  const std::string name = args["path"];
  if (data_dir.empty()) return std::unexpected("the application data folder is unknown");
  auto resolved = resolve_path((data_dir / name).string(), "/");
  auto root = resolve_path(data_dir.string(), "/");
  if (!resolved || !root) return std::unexpected("invalid store path: " + name);
  const auto rel = resolved->lexically_relative(*root);
  if (rel.empty() || rel.begin()->string() == ".." || rel == ".")
    return std::unexpected("store files live in the application data folder: " + name);
  return *resolved;
}

// The named keys of a store file's copy, when it can be read.
Json carried_keys(const std::filesystem::path& copy, const Json& keys) {
  Json carried = Json::object();
  auto read = read_store_file(copy);
  if (!read || !keys.is_array()) return carried;
  for (const auto& key : keys) {
    if (key.is_string() && read->contains(key.get<std::string>())) carried[key.get<std::string>()] = (*read)[key.get<std::string>()];
  }
  return carried;
}

}  // namespace

bool handle_store(CommandCall& call, const Admission& admission, PluginHost& host,
                  const std::filesystem::path& data_dir) {
  const auto& op = admission.operation;
  auto args_or = call_args(call);
  if (!args_or) {
    call.responder->reject(args_or.error());
    return true;
  }
  const Json& args = *args_or;
  auto answer = [&](Result r) {
    if (r) call.responder->resolve(std::move(*r));
    else call.responder->reject(r.error());
  };

  if (op == "load" || op == "get_store") {
    auto file = store_file(data_dir, args);
    if (!file) return answer(std::unexpected(file.error())), true;
    std::lock_guard lock(g_open_mutex);
    auto it = g_open.find(*file);
    if (op == "get_store") {
      return answer(it == g_open.end() ? Json() : Json(host.resources().add(call.window_label, it->second))), true;
    }
    if (it == g_open.end()) {
      auto data = std::make_shared<StoreData>();
      data->file = *file;
      data->defaults = args.value("defaults", Json::object());
      data->auto_save = args.value("auto_save", true);
      remove_store_temporaries(*file);
      auto read = read_store_file(*file);
      Json carried = Json::object();
      if (!read && read.error().unreadable && args.value("replace_unreadable", false)) {
        // Asked for by a sign-in that must be able to write: the unreadable file is kept beside
        // the new one for a person to look at, never read again by the program. The keys it
        // names (what lists the recordings kept on this computer) come over from the file's copy.
        auto bad = *file;
        bad += ".bad";
        std::error_code moved;
        std::filesystem::rename(*file, bad, moved);
        if (moved) return answer(std::unexpected("could not set the unreadable store file aside: " + moved.message())), true;
        carried = carried_keys(store_copy_path(*file), args.value("carry_keys", Json::array()));
        read = Json::object();
      }
      if (!read) return answer(std::unexpected(read.error().text)), true;
      data->values = std::filesystem::exists(*file) ? std::move(*read) : data->defaults;
      if (!carried.empty()) {
        data->values.update(carried);
        if (auto saved = write_store_file(*file, data->values); !saved) return answer(std::unexpected(saved.error())), true;
      }
      it = g_open.emplace(*file, std::move(data)).first;
    }
    return answer(host.resources().add(call.window_label, it->second)), true;
  }

  auto store = host.resources().get<StoreData>(args.value("rid", -1), call.window_label);
  if (!store) return answer(std::unexpected("store not found")), true;
  std::lock_guard lock(store->mutex);
  Json& values = store->values;
  const std::string key = args.value("key", "");
  if (op == "get") {
    const bool has = values.contains(key);
    answer(Json::array({has ? values[key] : Json(), has}));
  } else if (op == "set") {
    if (!args.contains("key")) return answer(std::unexpected("missing key argument")), true;
    // call_args refused values nested too deep to save.
    Json value = args.value("value", Json());
    answer(change(*store, [&](Json& v) { v[key] = std::move(value); }));
  } else if (op == "has") {
    answer(values.contains(key));
  } else if (op == "delete") {
    const bool existed = values.contains(key);
    auto r = existed ? change(*store, [&](Json& v) { v.erase(key); }) : Result(Json());
    answer(r ? Result(existed) : r);
  } else if (op == "clear") {
    answer(change(*store, [](Json& v) { v = Json::object(); }));
  } else if (op == "reset") {
    answer(change(*store, [&](Json& v) { v = store->defaults; }));
  } else if (op == "keys" || op == "values" || op == "entries") {
    Json out = Json::array();
    for (auto& [k, v] : values.items()) {
      if (op == "keys") out.push_back(k);
      else if (op == "values") out.push_back(v);
      else out.push_back(Json::array({k, v}));
    }
    answer(std::move(out));
  } else if (op == "length") {
    answer(values.size());
  } else if (op == "reload") {
    auto read = read_store_file(store->file);
    if (read) values = std::move(*read);
    answer(read ? Result(Json()) : Result(std::unexpected(read.error().text)));
  } else if (op == "save") {
    answer(save_locked(*store));
  } else {
    return false;
  }
  return true;
}

}  // namespace framework
