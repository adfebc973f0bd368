// The views' context menus: what a right-click may offer.
#include "framework/core/gtk_runtime.hpp"

#include <gtest/gtest.h>

namespace {

// Asks keeps_context_menu_action about each action twice, once as an ordinary user and once as a
// developer, and compares both answers with the table.
TEST(ContextMenu, OffersEditingAndCopyingOnly) {
  struct Case {
    WebKitContextMenuAction action;
    // The first answer is for a false second argument, the second for a true one.
    bool kept, kept_for_developer;
  };
  // Inspecting an element is the only row where the two answers differ. Opening, downloading,
  // going back, reloading and custom entries are refused even to a developer, so a change that
  // lets the developer flag keep everything fails here.
  const Case cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false, true},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, true, true},
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, true, true},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, true, true},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, true, true},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, true, true},
  };
  for (const auto& c : cases) {
    // The action is printed as its number, which tells the failing row apart.
    EXPECT_EQ(framework::gtk::keeps_context_menu_action(c.action, false), c.kept) << c.action;
    EXPECT_EQ(framework::gtk::keeps_context_menu_action(c.action, true), c.kept_for_developer) << c.action;
  }
}

}  // namespace
