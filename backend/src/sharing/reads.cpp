/*
 * Builds the read queries for the sharing tables. The owner and writer subqueries below are
 * spliced into IN clauses, so each source returns only the rows user ?1 may see.
 */
#include "sharing/reads.h"

namespace tovira::backend {

namespace {
// Projects the user owns: an owner membership, or a project row whose s_user is the user. Every
// subquery reuses ?1, so a single binding serves the whole statement.
const char* kOwnedProjects =
    "SELECT project_id FROM project_members WHERE user_id=?1 AND role='owner'"
    " UNION SELECT id FROM rows WHERE tbl='projects' AND s_user=?1";
const char* kOwnedClients =
    "SELECT client_id FROM client_members WHERE user_id=?1 AND role='owner'"
    " UNION SELECT id FROM rows WHERE tbl='clients' AND s_user=?1";
// Projects the user may change: an owner or editor membership, the user's own projects, and
// projects whose s_client is a client where the user is owner or editor.
const char* kWritableProjects =
    "SELECT project_id FROM project_members WHERE user_id=?1 AND role IN ('owner','editor')"
    " UNION SELECT id FROM rows WHERE tbl='projects' AND (s_user=?1 OR s_client IN"
    " (SELECT client_id FROM client_members WHERE user_id=?1 AND role IN ('owner','editor')))";
}  // namespace

std::string sharing_source_sql(const std::string& table) {
  // Invitations are listed when either their project or their client is owned by the user;
  // invited_by and accepted_by are left out of the JSON as well.
  if (table == "project_invites")
    return std::string(
               "SELECT json_object('id',id,'project_id',project_id,'client_id',client_id,'email',email,'role',role,"
               "'expires_at',expires_at,'accepted_at',accepted_at,'created_at',created_at) AS data, NULL AS seq"
               " FROM project_invites WHERE project_id IN (") +
           kOwnedProjects + ") OR client_id IN (" + kOwnedClients + ")";
  if (table == "share_links")
    return std::string(
               "SELECT json_object('id',id,'entity_type',entity_type,'entity_id',entity_id,'token',token,"
               "'expires_at',expires_at,'revoked_at',revoked_at,'created_at',created_at,'created_by',created_by)"
               " AS data, NULL AS seq FROM share_links WHERE entity_id IN (") +
           kWritableProjects + ")";
  if (table == "notifications")
    return "SELECT json_object('id',id,'kind',kind,'payload',json(payload),'read_at',read_at,'created_at',created_at)"
           " AS data, NULL AS seq FROM notifications WHERE user_id=?1";
  return {};
}

}  // namespace tovira::backend
