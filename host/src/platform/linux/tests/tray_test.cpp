// The tray's GTK menu builder. GTK needs a display; without one the test is
// skipped (e2e/host/run.sh provides Xvfb). No tray host is involved.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/linux/tray.h"

namespace tovira::platform::linux_desktop {
namespace {

// gtk_container_get_children returns a new list that the caller frees, while the menu keeps owning
// the widgets.
std::vector<GtkWidget*> items_of(GtkWidget* menu) {
  std::vector<GtkWidget*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) items.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return items;
}

std::string label_of(GtkWidget* item) { return gtk_menu_item_get_label(GTK_MENU_ITEM(item)); }

TEST(TrayMenu, SubmenusAreBuiltRecursivelyAndOnlyLeavesReportTheirIds) {
  // gtk_init_check fails without a display, so the test is skipped instead of failing.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK";
  // Each entry gives id, label, enabled and children. An entry with an empty id and no children
  // becomes a separator, once at the top level and once in the submenu.
  std::vector<TrayMenuItem> menu{
      {"open", "Öffnen", true, {}},
      {"pause", "Pausieren", true,
       {{"pause-30", "30 Minuten", true, {}},
        {"", "", true, {}},
        {"more", "Mehr", true, {{"pause-day", "Bis morgen", true, {}}}}}},
      {"", "", true, {}},
      {"quit", "Beenden", false, {}},
  };
  std::vector<std::string> chosen;
  GtkWidget* shell = build_tray_menu(menu, [&chosen](const std::string& id) { chosen.push_back(id); });

  auto top = items_of(shell);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(label_of(top[0]), "Öffnen");
  EXPECT_EQ(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[0])), nullptr);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(top[2]));
  // The last entry was marked disabled, so its widget is insensitive.
  EXPECT_FALSE(gtk_widget_get_sensitive(top[3]));

  GtkWidget* pause = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[1]));
  ASSERT_NE(pause, nullptr);
  auto sub = items_of(pause);
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(label_of(sub[0]), "30 Minuten");
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(sub[1]));
  GtkWidget* more = gtk_menu_item_get_submenu(GTK_MENU_ITEM(sub[2]));
  ASSERT_NE(more, nullptr);
  auto deeper = items_of(more);
  ASSERT_EQ(deeper.size(), 1u);

  // The submenu parents have no handler, so only the three leaves report, in the order they were
  // activated.
  gtk_menu_item_activate(GTK_MENU_ITEM(top[1]));  // a submenu's parent reports nothing
  gtk_menu_item_activate(GTK_MENU_ITEM(sub[2]));
  gtk_menu_item_activate(GTK_MENU_ITEM(sub[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(deeper[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(top[0]));
  EXPECT_EQ(chosen, (std::vector<std::string>{"pause-30", "pause-day", "open"}));

  // Destroying the menu also frees each leaf's ItemData through its closure's destroy notify.
  gtk_widget_destroy(shell);
}

}  // namespace
}  // namespace tovira::platform::linux_desktop
