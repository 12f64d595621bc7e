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
  GtkWidget* build_menu(const std::vector<TrayMenuItem>& menu);
  std::function<void(const std::string&)> chosen_;
  std::map<std::string, AppIndicator*> indicators_;
};

}  // namespace tovira::platform::linux_desktop
