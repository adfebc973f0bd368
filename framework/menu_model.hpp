// Menus as pages build them: a tree of entries held in the resource table. The GTK backend renders
// a tree into window menus, context menus and the tray's exported menu; the tree itself is plain
// C++. UI thread only.
#pragma once

#include "framework/image.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

enum class MenuKind { item, check, separator, submenu, predefined };

[[nodiscard]] std::optional<MenuKind> menu_kind_from(std::string_view name);
[[nodiscard]] std::string_view menu_kind_name(MenuKind kind);

struct MenuEntry {
  int rid = 0;
  std::string window;  // the page that made it hears its clicks
  std::string id;
  MenuKind kind = MenuKind::item;
  std::string text;
  bool enabled = true;
  bool checked = false;    // check items
  std::string accelerator;  // as given ("CmdOrCtrl+Q"); empty for none
  std::optional<Image> icon;
  std::string action;  // predefined items: what they do ("copy", "close_window", ...)
  std::vector<std::shared_ptr<MenuEntry>> items;  // submenus
};

// An accelerator such as "CmdOrCtrl+Shift+Q" in GTK's notation ("<Control><Shift>q"), or why it
// is not one. Every part but the last is a modifier; the last is a key.
[[nodiscard]] std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

// Inserting refuses an entry that would contain itself, and separators and plain items get no children.
[[nodiscard]] std::expected<void, std::string> menu_insert(MenuEntry& menu, std::vector<std::shared_ptr<MenuEntry>> items,
                                                           std::optional<std::size_t> position);
[[nodiscard]] std::expected<void, std::string> menu_remove(MenuEntry& menu, const MenuEntry& item);
[[nodiscard]] std::expected<void, std::string> menu_remove_at(MenuEntry& menu, std::size_t position);
// Depth first through submenus.
[[nodiscard]] std::shared_ptr<MenuEntry> menu_find(const MenuEntry& menu, std::string_view id);

}  // namespace framework
