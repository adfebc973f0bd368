// Path arithmetic and the user's folders.
#include "framework/plugin.hpp"

namespace framework {

// Answers on the calling thread. False means the operation is unknown and nothing was answered; a
// rejection still counts as handled, hence the `reject(...), true` returns.
bool handle_path(CommandCall& call, const Admission& admission, PluginHost& host) {
  namespace fs = std::filesystem;
  const auto& op = admission.operation;
  auto args_or = call_args(call);
  if (!args_or) return call.responder->reject(args_or.error()), true;
  const Json& args = *args_or;
  // A missing or non-string argument reads as empty text, so each operation decides what that
  // means: is_absolute answers false, normalize answers ".", dirname rejects.
  auto text = [&](const char* key) { return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string(); };
  auto parts = [&] {
    std::vector<std::string> out;
    if (args.contains("paths") && args["paths"].is_array())
      for (const auto& p : args["paths"])
        if (p.is_string()) out.push_back(p);
    return out;
  };
  if (op == "resolve_directory") {
    const auto dir = host.folder(text("directory"));
    if (dir.empty()) return call.responder->reject("unknown folder: " + text("directory")), true;
    call.responder->resolve(dir.string());
  } else if (op == "join" || op == "resolve") {
    fs::path out;
    // An absolute part discards what came before it: "/a", "/b", "c" gives "/b/c".
    for (const auto& p : parts()) out /= p;
    if (op == "resolve") {
      std::error_code ec;
      // With `ec`, a failed lookup of the working directory yields an empty path instead of
      // throwing, and the result then stays relative.
      if (out.is_relative()) out = fs::current_path(ec) / out;
    }
    auto normal = out.lexically_normal().string();
    // Normalizing can leave a trailing slash: "a/b/.." becomes "a/" and is cut to "a". The size
    // test keeps the root "/" whole.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    call.responder->resolve(normal.empty() ? "." : normal);
  } else if (op == "normalize") {
    auto normal = fs::path(text("path")).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    call.responder->resolve(normal.empty() ? "." : normal);
  } else if (op == "dirname") {
    auto p = fs::path(text("path"));
    // A trailing slash counts as an empty last component. Dropping it first makes "/a/b/" answer
    // "/a"; otherwise the answer would be "/a/b".
    if (p.has_filename() == false && p.has_parent_path()) p = p.parent_path();
    const auto parent = p.parent_path();
    if (parent.empty()) return call.responder->reject("the path has no parent: " + text("path")), true;
    call.responder->resolve(parent.string());
  } else if (op == "extname") {
    // Only the last suffix counts, so "a.tar.gz" gives "gz". A leading dot starts no extension:
    // ".profile" is rejected.
    const auto ext = fs::path(text("path")).extension().string();
    if (ext.empty()) return call.responder->reject("the path has no extension: " + text("path")), true;
    call.responder->resolve(ext.substr(1));
  } else if (op == "basename") {
    auto name = fs::path(text("path")).filename().string();
    const auto ext = args.contains("ext") && args["ext"].is_string() ? args["ext"].get<std::string>() : std::string();
    // `ext` is matched literally, dot included: "b.txt" with ".txt" gives "b", with "txt" gives
    // "b.". A name equal to `ext` is kept whole, so stripping never empties it.
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
    if (name.empty()) return call.responder->reject("the path has no last component: " + text("path")), true;
    call.responder->resolve(name);
  } else if (op == "is_absolute") {
    call.responder->resolve(fs::path(text("path")).is_absolute());
  } else {
    return false;
  }
  return true;
}

}  // namespace framework
