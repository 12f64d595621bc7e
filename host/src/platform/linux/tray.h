// The tray icon over Ayatana AppIndicator (StatusNotifierItem).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace tovira::platform::linux_desktop {

// The GTK menu of a tray icon: one item per entry, a separator for an entry
// without id and children, a submenu for an entry with children (the parent
// item has no activate handler). Activating an item calls `chosen` with its id.
GtkWidget* build_tray_menu(const std::vector<TrayMenuItem>& menu, const std::function<void(const std::string&)>& chosen);

class IndicatorTray : public Tray {
 public:
  // `chosen` gets the id of a chosen menu entry.
  explicit IndicatorTray(std::function<void(const std::string&)> chosen);
  ~IndicatorTray() override;

  // Creates the indicator with the menu. AppIndicator reports no left click:
  // its "secondary activate" (a middle click, or the click of hosts that
  // send Activate) triggers the first menu entry, which is where a left
  // click leads in the menu order (open the panel). Without a tray host on
  // the session bus the indicator simply stays unseen.
  void create(const std::string& id, const std::string& tooltip, const std::vector<TrayMenuItem>& menu) override;
  bool exists(const std::string& id) override;
  void set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) override;
  // AppIndicator has no tooltip; the title stands in for it.
  void set_tooltip(const std::string& id, const std::string& tooltip) override;

  // Entry point of a menu item (public for the C trampoline).
  void on_item(const std::string& item_id);

 private:
  std::function<void(const std::string&)> chosen_;
  std::map<std::string, AppIndicator*> indicators_;
};

}  // namespace tovira::platform::linux_desktop
