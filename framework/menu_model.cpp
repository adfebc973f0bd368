/*
 * Turns menu and accelerator text into values and edits a tree of MenuEntry objects in place.
 * Entries are shared pointers, so the same entry can sit in more than one list, and identity is
 * the object's address rather than its id. Insertion keeps the tree free of null entries and of
 * cycles, and the recursive walks depend on both. Bad input comes back as error text or an empty
 * result, with the menu unchanged.
 */
#include "framework/menu_model.hpp"

#include "framework/text.hpp"

#include <algorithm>
#include <cctype>

namespace framework {
namespace {

// Compares addresses, and counts the root itself as contained. menu_insert passes the new item as
// root and the destination as target: a hit means the insertion would close a loop, on which this
// walk and menu_find would never end.
bool contains(const MenuEntry& menu, const MenuEntry* target) {
  if (&menu == target) return true;
  return std::ranges::any_of(menu.items, [&](const auto& child) { return contains(*child, target); });
}

}  // namespace

// Matching is case-sensitive. "menu" and "submenu" give the same kind, so menu_kind_name turns
// "menu" back into "submenu".
std::optional<MenuKind> menu_kind_from(std::string_view name) {
  if (name == "item") return MenuKind::item;
  if (name == "check") return MenuKind::check;
  if (name == "separator") return MenuKind::separator;
  if (name == "submenu" || name == "menu") return MenuKind::submenu;
  if (name == "predefined") return MenuKind::predefined;
  return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
  switch (kind) {
    case MenuKind::item: return "item";
    case MenuKind::check: return "check";
    case MenuKind::separator: return "separator";
    case MenuKind::submenu: return "submenu";
    case MenuKind::predefined: return "predefined";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "item";
}

std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator) {
  std::vector<std::string> parts;
  std::string_view rest = accelerator;
  while (true) {
    // Starting at index 1 lets a part begin with a plus: "Ctrl++" splits at index 4, and the
    // remaining "+" has no later plus, so it is the key.
    const auto plus = rest.find('+', 1);  // "Ctrl++" names the plus key
    parts.emplace_back(rest.substr(0, plus));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  const auto bad = [&] { return std::unexpected("invalid accelerator: " + std::string(accelerator)); };
  // A trailing plus, as in "Ctrl+", leaves an empty last part, which is no key.
  if (accelerator.empty() || parts.back().empty()) return bad();
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    // Modifiers are written in the order given, and repeats are kept. "cmd" alone means Super
    // further down; only the combined names mean Control.
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") out += "<Control>";
    else if (m == "shift") out += "<Shift>";
    else if (m == "alt" || m == "option") out += "<Alt>";
    else if (m == "super" || m == "cmd" || m == "command" || m == "meta") out += "<Super>";
    else return bad();
  }
  const std::string key = parts.back();
  // The names on the left must be lower case, because they are compared with the lowered key.
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"plus", "plus"},         {"+", "plus"},        {"space", "space"},       {"tab", "Tab"},
      {"enter", "Return"},      {"return", "Return"}, {"escape", "Escape"},     {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},   {"home", "Home"},
      {"end", "End"},           {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"up", "Up"},
      {"down", "Down"},         {"left", "Left"},     {"right", "Right"},       {",", "comma"},
      {".", "period"},          {"-", "minus"},       {"=", "equal"},           {"/", "slash"}};
  const std::string k = lower(key);
  for (auto [name, gtk] : named)
    if (k == name) return out + std::string(gtk);
  // The cast matters: isalnum is undefined for a negative char, which a byte of UTF-8 text can be.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return out + k;
  // A lone "f" has already returned as a letter. "f5" gives "F5", while "f0" and "f25" fall
  // through to the error.
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return out + "F" + std::to_string(n);
  }
  return bad();
}

// Every check comes before the one change, so a refused call inserts nothing. Without a position
// the items go at the end, in their given order.
std::expected<void, std::string> menu_insert(MenuEntry& menu, std::vector<std::shared_ptr<MenuEntry>> items,
                                             std::optional<std::size_t> position) {
  if (menu.kind != MenuKind::submenu) return std::unexpected("only a menu or submenu holds items");
  const std::size_t at = position.value_or(menu.items.size());
  // A position equal to the size is allowed and appends: a menu of two items takes 0, 1 or 2.
  if (at > menu.items.size()) return std::unexpected("position " + std::to_string(at) + " is past the end of the menu");
  for (const auto& item : items)
    if (!item || contains(*item, &menu)) return std::unexpected("a menu cannot contain itself");
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  return {};
}

std::expected<void, std::string> menu_remove(MenuEntry& menu, const MenuEntry& item) {
  // Only the first match goes; an entry listed twice stays once.
  auto it = std::ranges::find_if(menu.items, [&](const auto& child) { return child.get() == &item; });
  if (it == menu.items.end()) return std::unexpected("the item is not in this menu");
  // This may destroy `item` itself if the menu held its last reference.
  menu.items.erase(it);
  return {};
}

std::expected<void, std::string> menu_remove_at(MenuEntry& menu, std::size_t position) {
  // Unlike insertion, a position equal to the size is refused, as no item stands there.
  if (position >= menu.items.size()) return std::unexpected("no item at position " + std::to_string(position));
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position));
  return {};
}

// The menu's own id is not tested. A child's whole subtree is searched before its next sibling, so
// with duplicate ids the first in that order wins.
std::shared_ptr<MenuEntry> menu_find(const MenuEntry& menu, std::string_view id) {
  for (const auto& child : menu.items) {
    if (child->id == id) return child;
    if (auto found = menu_find(*child, id)) return found;
  }
  return nullptr;
}

}  // namespace framework
