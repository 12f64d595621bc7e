#pragma once
// Routes requests to the endpoint families, checks the publishable key and
// the access token, and adds the cross-origin headers the hosted service sends.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assistant/assistant.h"
#include "auth/auth.h"
#include "calendar/connections.h"
#include "http/types.h"
#include "realtime/realtime.h"
#include "rest/query.h"
#include "rpc/procedures.h"
#include "site/site.h"
#include "storage/file_storage.h"

namespace tovira::backend {

class Router {
 public:
  Router(std::string anon_key, Auth& auth, RestQuery& rest, Procedures& procs, RealtimeHub& hub, Site& site)
      : anon_key_(std::move(anon_key)), auth_(auth), rest_(rest), procs_(procs), hub_(hub), site_(site) {}

  // Public file storage; requests under its prefix are "not found" without one.
  void set_storage(const FileStorage* storage) { storage_ = storage; }

  // Answers one request; never throws.
  Response handle(const Request& req);
  // The assistant behind /functions/v1/ai-parse; without it that path is not found.
  void set_assistant(assistant::AssistantFunction* a) { assistant_ = a; }
  // The connect functions of calendar connections.
  void set_calendars(calendar::CalendarService* c) { calendars_ = c; }

  // An edge function under /functions/v1/<name>: POST with an access token;
  // the rows it changes are published on the realtime feed.
  using Function = std::function<Response(const std::string& body, const std::string& user,
                                          std::vector<RowChange>& changes)>;
  void add_function(const std::string& name, Function f) { functions_[name] = std::move(f); }
  // A test control under /test/v1/<name>: POST with the publishable key.
  // Registered only when the server runs with test controls switched on;
  // otherwise the path is not found like any other.
  using Control = std::function<Response(const std::string& body)>;
  void add_test_control(const std::string& name, Control f) { controls_[name] = std::move(f); }

 private:
  Response dispatch(const Request& req);
  std::string anon_key_;
  Auth& auth_;
  RestQuery& rest_;
  Procedures& procs_;
  RealtimeHub& hub_;
  Site& site_;
  assistant::AssistantFunction* assistant_ = nullptr;
  const FileStorage* storage_ = nullptr;
  calendar::CalendarService* calendars_ = nullptr;
  std::map<std::string, Function> functions_;
  std::map<std::string, Control> controls_;
};

// The headers every answer carries so a browser page of any origin may call us.
void add_cors(const Request& req, Response& r);

}  // namespace tovira::backend
