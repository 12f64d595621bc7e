#pragma once
// Routes requests to the endpoint families, checks the publishable key and
// the access token, and adds the cross-origin headers the hosted service sends.
#include <string>

#include "auth/auth.h"
#include "calendar/connections.h"
#include "http/types.h"
#include "realtime/realtime.h"
#include "rest/query.h"
#include "rpc/procedures.h"
#include "site/site.h"

namespace tovira::backend {

class Router {
 public:
  Router(std::string anon_key, Auth& auth, RestQuery& rest, Procedures& procs, RealtimeHub& hub, Site& site)
      : anon_key_(std::move(anon_key)), auth_(auth), rest_(rest), procs_(procs), hub_(hub), site_(site) {}

  // Answers one request; never throws.
  Response handle(const Request& req);
  // The connect functions of calendar connections.
  void set_calendars(calendar::CalendarService* c) { calendars_ = c; }

 private:
  Response dispatch(const Request& req);
  std::string anon_key_;
  Auth& auth_;
  RestQuery& rest_;
  Procedures& procs_;
  RealtimeHub& hub_;
  Site& site_;
  calendar::CalendarService* calendars_ = nullptr;
};

// The headers every answer carries so a browser page of any origin may call us.
void add_cors(const Request& req, Response& r);

}  // namespace tovira::backend
