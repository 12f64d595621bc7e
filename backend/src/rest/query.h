#pragma once
// Table reads under /rest/v1/<table>: the subset of the PostgREST query
// language the program uses (select lists, eq/neq/gt/gte/lt/lte/is/in/cs
// filters, order, limit, offset), answered only with rows the user may see.
// Table and column names are taken from the table catalogue; filter values are
// always bound as parameters.
#include <string>

#include "auth/auth.h"
#include "http/types.h"
#include "store/schema.h"

namespace tovira::backend {

// A PostgREST-shaped error body.
Response rest_error(int status, const std::string& code, const std::string& message);

class RestQuery {
 public:
  explicit RestQuery(Store& store) : store_(store) {}
  // Answers GET /rest/v1/<table>?<query> for `user`.
  Response get(const std::string& table, const std::string& query, const std::string& user);

 private:
  Store& store_;
};

}  // namespace tovira::backend
