// Key-value stores: one JSON object per file in the application's data folder, shared by every
// window that loads the same file, written after each change when auto-save is on.
#include "framework/op_table.hpp"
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

// One call of a store operation. The two that find a store by its file have no `store`; the
// others hold its lock while they run.
struct StoreCall {
  CommandCall& call;
  PluginHost& host;
  const Json& args;
  const std::filesystem::path& data_dir;
  StoreData* store = nullptr;
  std::string key;
};
using StoreOp = Result (*)(StoreCall& c);

// A store file not open yet: read, or made from the defaults. Callers hold g_open_mutex.
std::expected<std::shared_ptr<StoreData>, std::string> open_store(const std::filesystem::path& file, const Json& args) {
  auto data = std::make_shared<StoreData>();
  data->file = file;
  data->defaults = args.value("defaults", Json::object());
  data->auto_save = args.value("auto_save", true);
  remove_store_temporaries(file);
  auto read = read_store_file(file);
  Json carried = Json::object();
  if (!read && read.error().unreadable && args.value("replace_unreadable", false)) {
    // Asked for by a sign-in that must be able to write: the unreadable file is kept beside
    // the new one for a person to look at, never read again by the program. The keys it
    // names (what lists the recordings kept on this computer) come over from the file's copy.
    auto bad = file;
    bad += ".bad";
    std::error_code moved;
    std::filesystem::rename(file, bad, moved);
    if (moved) return std::unexpected("could not set the unreadable store file aside: " + moved.message());
    carried = carried_keys(store_copy_path(file), args.value("carry_keys", Json::array()));
    read = Json::object();
  }
  if (!read) return std::unexpected(read.error().text);
  data->values = std::filesystem::exists(file) ? std::move(*read) : data->defaults;
  if (!carried.empty()) {
    data->values.update(carried);
    if (auto saved = write_store_file(file, data->values); !saved) return std::unexpected(saved.error());
  }
  return data;
}

Result load(StoreCall& c) {
  auto file = store_file(c.data_dir, c.args);
  if (!file) return std::unexpected(file.error());
  std::lock_guard lock(g_open_mutex);
  auto it = g_open.find(*file);
  if (it == g_open.end()) {
    auto data = open_store(*file, c.args);
    if (!data) return std::unexpected(data.error());
    it = g_open.emplace(*file, std::move(*data)).first;
  }
  return c.host.resources().add(c.call.window_label, it->second);
}

// A store this or another window has loaded, or null.
Result get_store(StoreCall& c) {
  auto file = store_file(c.data_dir, c.args);
  if (!file) return std::unexpected(file.error());
  std::lock_guard lock(g_open_mutex);
  auto it = g_open.find(*file);
  return it == g_open.end() ? Json() : Json(c.host.resources().add(c.call.window_label, it->second));
}

constexpr Op<StoreOp> k_file_ops[] = {{"load", load}, {"get_store", get_store}};

Result get(StoreCall& c) {
  Json& values = c.store->values;
  const bool has = values.contains(c.key);
  return Json::array({has ? values[c.key] : Json(), has});
}

Result set(StoreCall& c) {
  if (!c.args.contains("key")) return std::unexpected("missing key argument");
  // call_args refused values nested too deep to save.
  Json value = c.args.value("value", Json());
  return change(*c.store, [&](Json& v) { v[c.key] = std::move(value); });
}

Result remove(StoreCall& c) {
  const bool existed = c.store->values.contains(c.key);
  auto r = existed ? change(*c.store, [&](Json& v) { v.erase(c.key); }) : Result(Json());
  return r ? Result(existed) : r;
}

enum class Listing { keys, values, entries };

Result listing(StoreCall& c, Listing kind) {
  Json out = Json::array();
  for (auto& [k, v] : c.store->values.items()) {
    if (kind == Listing::keys) out.push_back(k);
    else if (kind == Listing::values) out.push_back(v);
    else out.push_back(Json::array({k, v}));
  }
  return out;
}

Result reload(StoreCall& c) {
  auto read = read_store_file(c.store->file);
  if (read) c.store->values = std::move(*read);
  return read ? Result(Json()) : Result(std::unexpected(read.error().text));
}

constexpr Op<StoreOp> k_store_ops[] = {
    {"get", get},
    {"set", set},
    {"has", [](StoreCall& c) -> Result { return c.store->values.contains(c.key); }},
    {"delete", remove},
    {"clear", [](StoreCall& c) { return change(*c.store, [](Json& v) { v = Json::object(); }); }},
    {"reset", [](StoreCall& c) { return change(*c.store, [&](Json& v) { v = c.store->defaults; }); }},
    {"keys", [](StoreCall& c) { return listing(c, Listing::keys); }},
    {"values", [](StoreCall& c) { return listing(c, Listing::values); }},
    {"entries", [](StoreCall& c) { return listing(c, Listing::entries); }},
    {"length", [](StoreCall& c) -> Result { return c.store->values.size(); }},
    {"reload", reload},
    {"save", [](StoreCall& c) { return save_locked(*c.store); }},
};

void answer(CommandCall& call, Result r) {
  if (r) call.responder->resolve(std::move(*r));
  else call.responder->reject(r.error());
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
  StoreCall c{.call = call, .host = host, .args = *args_or, .data_dir = data_dir};
  if (const StoreOp* by_file = find_op(k_file_ops, op)) return answer(call, (*by_file)(c)), true;

  auto store = host.resources().get<StoreData>(c.args.value("rid", -1), call.window_label);
  if (!store) return answer(call, std::unexpected("store not found")), true;
  std::lock_guard lock(store->mutex);
  c.store = store.get();
  c.key = c.args.value("key", "");
  const StoreOp* handler = find_op(k_store_ops, op);
  if (!handler) return false;
  answer(call, (*handler)(c));
  return true;
}

}  // namespace framework
