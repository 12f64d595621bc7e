/*
 * Builds GTK menus from the platform's menu description and shows them through AppIndicator icons,
 * one per caller-chosen id. build_tray_menu turns each entry into a separator, a submenu, or a
 * leaf whose activation calls a callback with the entry's id. IndicatorTray keeps its indicators
 * in indicators_ and passes every menu choice to chosen_ through on_item. set_menu only acts on an
 * id that is already in the map, so create stores the indicator before building its menu.
 */
#include "platform/linux/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace tovira::platform::linux_desktop {

namespace {

// A stock icon name, resolved by the desktop's icon theme.
constexpr const char* kIconName = "x-office-calendar";

// Heap data attached to one leaf's activate signal. It keeps its own copy of the callback, so it
// stays usable after build_tray_menu returns.
struct ItemData {
  std::function<void(const std::string&)> chosen;
  std::string id;
};

void item_activated(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (item->chosen) item->chosen(item->id);
}

}  // namespace

IndicatorTray::IndicatorTray(std::function<void(const std::string&)> chosen) : chosen_(std::move(chosen)) {}

IndicatorTray::~IndicatorTray() {
  // Each stored indicator came from app_indicator_new, so the tray holds one reference per entry
  // and releases it here.
  for (auto& [id, indicator] : indicators_) g_object_unref(indicator);
}

GtkWidget* build_tray_menu(const std::vector<TrayMenuItem>& menu, const std::function<void(const std::string&)>& chosen) {
  GtkWidget* shell = gtk_menu_new();
  for (const auto& entry : menu) {
    // An entry is a separator only when it has neither an id nor children. An entry with children
    // but an empty id still becomes a labelled submenu parent.
    const bool separator = entry.id.empty() && entry.children.empty();
    GtkWidget* item = separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
    // This applies to separators and submenu parents as well as leaves.
    gtk_widget_set_sensitive(item, entry.enabled);
    if (!entry.children.empty()) {
      // A submenu's parent only opens it; its entries report their own ids.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_tray_menu(entry.children, chosen));
    } else if (!separator) {
      // The destroy notify deletes the ItemData when the handler goes away with its item, so each
      // leaf owns exactly one.
      g_signal_connect_data(item, "activate", G_CALLBACK(item_activated), new ItemData{chosen, entry.id},
                            [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  gtk_widget_show_all(shell);
  return shell;
}

void IndicatorTray::create(const std::string& id, const std::string& tooltip, const std::vector<TrayMenuItem>& menu) {
  // A second create with a known id changes nothing, including the tooltip and the menu.
  if (indicators_.count(id)) return;
  const std::string indicator_id = "at.qelt.widget-" + id;
  AppIndicator* indicator =
      app_indicator_new(indicator_id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // When no indicator can be made, nothing is stored, so exists keeps answering false and set_menu
  // and set_tooltip do nothing for this id.
  if (!indicator) return;
  app_indicator_set_title(indicator, tooltip.c_str());
  indicators_[id] = indicator;
  set_menu(id, menu);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

bool IndicatorTray::exists(const std::string& id) { return indicators_.count(id) != 0; }

void IndicatorTray::set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) {
  auto it = indicators_.find(id);
  if (it == indicators_.end()) return;
  // The callback captures this, so the tray must outlive every menu it has handed to an indicator.
  GtkWidget* shell = build_tray_menu(menu, [this](const std::string& item_id) { on_item(item_id); });
  app_indicator_set_menu(it->second, GTK_MENU(shell));
  // The first real entry doubles as the click target.
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c; c = c->next) {
    // Leading separators are skipped, so the click target is the first labelled item, if there is
    // one.
    if (!GTK_IS_SEPARATOR_MENU_ITEM(c->data)) {
      app_indicator_set_secondary_activate_target(it->second, GTK_WIDGET(c->data));
      break;
    }
  }
  g_list_free(children);
}

void IndicatorTray::set_tooltip(const std::string& id, const std::string& tooltip) {
  auto it = indicators_.find(id);
  if (it != indicators_.end()) app_indicator_set_title(it->second, tooltip.c_str());
}

void IndicatorTray::on_item(const std::string& item_id) {
  if (chosen_) chosen_(item_id);
}

}  // namespace tovira::platform::linux_desktop
