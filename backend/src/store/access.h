#pragma once
// Who may see and change what. A user sees and changes their own rows and the
// rows of projects and clients they are a member of; owners and editors
// change, viewers only read. Reads use the SQL predicates below (the user id is
// always parameter ?1); writes use the row checks.
#include <string>
#include <string_view>

#include "store/schema.h"

namespace tovira::backend {

// Ids of the projects user ?1 may see.
std::string visible_projects_sql();
// Ids of the clients user ?1 may see.
std::string visible_clients_sql();
// A predicate over alias `r` of `rows` for the replicated table `tbl`.
std::string visible_row_predicate(std::string_view tbl, std::string_view r = "r");
// A predicate over alias `r` of `rows` for a row of any replicated table.
std::string visible_any_row_predicate(std::string_view r = "r");

class Access {
 public:
  explicit Access(Store& store) : store_(store) {}

  // Whether `user` may see the row `id` of replicated table `tbl`.
  bool can_see(const std::string& user, const std::string& tbl, const std::string& id);
  // Whether `user` may change a row of `tbl` that looks like `row`.
  bool can_write_row(const std::string& user, const std::string& tbl, const json& row);
  bool can_read_project(const std::string& user, const std::string& project_id);
  bool can_write_project(const std::string& user, const std::string& project_id);
  bool is_project_owner(const std::string& user, const std::string& project_id);
  bool can_read_client(const std::string& user, const std::string& client_id);
  bool can_write_client(const std::string& user, const std::string& client_id);

 private:
  bool project_access(const std::string& user, const std::string& project_id, bool write);
  bool client_access(const std::string& user, const std::string& client_id, bool write);
  Store& store_;
};

}  // namespace tovira::backend
