#include "framework/store_file.hpp"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace framework {

std::string format_store(const Json& object) { return object.dump(2); }

std::expected<Json, std::string> read_store_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Json::object();
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read the store file " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  Json value = Json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) return std::unexpected("the store file " + file.string() + " is not valid JSON");
  if (!value.is_object()) return std::unexpected("the store file " + file.string() + " does not hold an object");
  return value;
}

std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& object) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("cannot create the folder " + file.parent_path().string() + ": " + ec.message());
  auto temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write the store file " + file.string() + ": " + std::strerror(errno));
    out << format_store(object);
    out.flush();
    if (!out) return std::unexpected("cannot write the store file " + file.string());
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected("cannot replace the store file " + file.string());
  }
  return {};
}

}  // namespace framework
