/*
 * Builds the server's table catalogue once and answers lookups of table and column names against
 * it. build fills one vector with a TableDef per table. Replicated tables go through the rep
 * helper, which names their scope fields; the membership, log, profile, sharing, integration,
 * event and deletion tables get their readable columns only. find_table, find_column and
 * find_writable return pointers into that static vector, which stay valid for the whole run.
 * replicated_tables keeps a separate list of the eight replicated table names.
 */
#include "store/tables.h"

#include <map>

namespace tovira::backend {
namespace {

using C = ColType;

std::vector<TableDef> build() {
  std::vector<TableDef> t;
  // Positional arguments follow TableDef's field order: owner, second user, project field and
  // client field, then write-only columns. An empty string means the table has no such field, and
  // members_key stays empty for every replicated table.
  auto rep = [&](std::string name, std::vector<Column> cols, std::string owner, std::string user2,
                 std::string project, std::string client, std::vector<Column> write_only = {}) {
    TableDef d{std::move(name), TableKind::Replicated, std::move(cols), std::move(write_only), std::move(owner),
               std::move(user2), std::move(project), std::move(client), ""};
    t.push_back(std::move(d));
  };
  rep("clients",
      {{"id", C::Uuid}, {"owner_id", C::Uuid}, {"name", C::Text}, {"color", C::Text}, {"notes", C::Text},
       {"sort_key", C::Text}, {"archived_at", C::Timestamp}, {"deleted_at", C::Timestamp}},
      "owner_id", "", "", "");
  rep("projects",
      {{"id", C::Uuid}, {"owner_id", C::Uuid}, {"name", C::Text}, {"color", C::Text}, {"target_date", C::Text},
       {"status_override", C::Text}, {"template_key", C::Text}, {"client_id", C::Uuid}, {"archived_at", C::Timestamp},
       {"deleted_at", C::Timestamp}},
      "owner_id", "", "", "client_id");
  rep("milestones",
      {{"id", C::Uuid}, {"project_id", C::Uuid}, {"title", C::Text}, {"due_date", C::Text}, {"done_at", C::Timestamp},
       {"sort_key", C::Text}, {"deleted_at", C::Timestamp}},
      "", "", "project_id", "");
  rep("lists",
      {{"id", C::Uuid}, {"owner_id", C::Uuid}, {"name", C::Text}, {"sort_key", C::Text}, {"client_id", C::Uuid},
       {"deleted_at", C::Timestamp}},
      "owner_id", "", "", "");
  // Tasks fill three scope fields: created_by as owner, assignee_id as second user, and
  // project_id. recurrence_origin_id is their one write-only column.
  rep("tasks",
      {{"id", C::Uuid}, {"created_by", C::Uuid}, {"assignee_id", C::Uuid}, {"project_id", C::Uuid},
       {"list_id", C::Uuid}, {"parent_task_id", C::Uuid}, {"title", C::Text}, {"notes", C::Text},
       {"status", C::Text}, {"priority", C::Int}, {"due_date", C::Text}, {"due_time", C::Text},
       {"duration_min", C::Int}, {"recurrence_rule", C::Text}, {"source", C::Text}, {"source_ref", C::Json},
       {"sort_key", C::Text}, {"completed_at", C::Timestamp}, {"created_at", C::Timestamp},
       {"deleted_at", C::Timestamp}},
      "created_by", "assignee_id", "project_id", "", {{"recurrence_origin_id", C::Uuid}});
  rep("time_entries",
      {{"id", C::Uuid}, {"user_id", C::Uuid}, {"task_id", C::Uuid}, {"started_at", C::Timestamp},
       {"ended_at", C::Timestamp}, {"deleted_at", C::Timestamp}},
      "user_id", "", "", "");
  rep("notes",
      {{"id", C::Uuid}, {"owner_id", C::Uuid}, {"title", C::Text}, {"body", C::Text}, {"project_id", C::Uuid},
       {"client_id", C::Uuid}, {"pinned", C::Bool}, {"archived_at", C::Timestamp}, {"edited_at", C::Timestamp},
       {"created_at", C::Timestamp}, {"deleted_at", C::Timestamp}},
      "owner_id", "", "project_id", "client_id");
  // A profile is owned through its own id column.
  rep("profiles",
      {{"id", C::Uuid}, {"display_name", C::Text}, {"locale", C::Text}, {"timezone", C::Text},
       {"dock_side", C::Text}, {"settings", C::Json}, {"analytics_opt_in", C::Bool}, {"onboarding_done", C::Bool},
       {"deleted_at", C::Timestamp}},
      "id", "", "", "");

  // Membership tables name their key column in the last field, members_key, and have no scope
  // fields.
  t.push_back({"project_members", TableKind::Members,
               {{"project_id", C::Uuid}, {"user_id", C::Uuid}, {"role", C::Text}, {"created_at", C::Timestamp}},
               {}, "", "", "", "", "project_id"});
  t.push_back({"client_members", TableKind::Members,
               {{"client_id", C::Uuid}, {"user_id", C::Uuid}, {"role", C::Text}, {"created_at", C::Timestamp}},
               {}, "", "", "", "", "client_id"});
  // The action log exposes id, user, payload and entity columns for reading, but has no scope
  // fields and no members key.
  t.push_back({"action_log", TableKind::ActionLog,
               {{"id", C::Int}, {"user_id", C::Uuid}, {"actor", C::Text}, {"action", C::Text}, {"payload", C::Json},
                {"created_at", C::Timestamp}, {"undone_at", C::Timestamp}, {"entity_ids", C::Json},
                {"client_id", C::Uuid}},
               {}, "", "", "", "", ""});
  t.push_back({"public_profiles", TableKind::PublicProfiles, {{"id", C::Uuid}, {"display_name", C::Text}}, {}, "",
               "", "", "", ""});

  auto sharing = [&](std::string name, std::vector<Column> cols) {
    t.push_back({std::move(name), TableKind::Sharing, std::move(cols), {}, "", "", "", "", ""});
  };
  sharing("notifications", {{"id", C::Uuid}, {"kind", C::Text}, {"payload", C::Json}, {"read_at", C::Timestamp},
                          {"created_at", C::Timestamp}});
  t.push_back({"integrations", TableKind::Integrations,
        {{"id", C::Uuid}, {"provider", C::Text}, {"status", C::Text}, {"account_email", C::Text},
         {"last_sync_at", C::Timestamp}, {"last_error", C::Text}, {"scopes", C::Json}, {"tasks_account", C::Bool},
         {"blocks_target", C::Bool}, {"calendar_selection", C::Json}, {"tasks_config", C::Json},
         {"settings", C::Json}, {"created_at", C::Timestamp}},
        {}, "", "", "", "", ""});
  t.push_back({"calendar_events", TableKind::CalendarEvents,
        {{"id", C::Uuid}, {"integration_id", C::Uuid}, {"calendar_id", C::Text}, {"calendar_name", C::Text},
         {"calendar_color", C::Text}, {"external_id", C::Text}, {"title", C::Text}, {"starts_at", C::Timestamp},
         {"ends_at", C::Timestamp}, {"all_day", C::Bool}, {"start_date", C::Text}, {"end_date", C::Text},
         {"busy", C::Bool}, {"location", C::Text}, {"meeting_url", C::Text}, {"html_link", C::Text}},
        {}, "", "", "", "", ""});
  sharing("share_links", {{"id", C::Uuid}, {"entity_type", C::Text}, {"entity_id", C::Uuid}, {"token", C::Text},
                        {"expires_at", C::Timestamp}, {"revoked_at", C::Timestamp}, {"created_at", C::Timestamp},
                        {"created_by", C::Uuid}});
  sharing("project_invites", {{"id", C::Uuid}, {"project_id", C::Uuid}, {"client_id", C::Uuid}, {"email", C::Text},
                            {"role", C::Text}, {"expires_at", C::Timestamp}, {"accepted_at", C::Timestamp},
                            {"created_at", C::Timestamp}});
  t.push_back({"account_deletions", TableKind::OwnDeletion, {{"due_at", C::Timestamp}, {"requested_at", C::Timestamp}},
               {}, "", "", "", "", ""});
  return t;
}

const std::vector<TableDef>& all() {
  // The function-local static is built on first use, and C++ guarantees that this initialisation
  // happens once even with concurrent callers.
  static const std::vector<TableDef> tables = build();
  return tables;
}

// Shared Column objects for the two implied columns, so find_column can return a stable pointer
// for them.
const Column kFieldClock{"field_clock", ColType::Json};
const Column kServerSeq{"server_seq", ColType::Int};

}  // namespace

const TableDef* find_table(std::string_view name) {
  // A linear scan over the catalogue; an unknown name gives nullptr.
  for (const auto& t : all())
    if (t.name == name) return &t;
  return nullptr;
}

const Column* find_column(const TableDef& t, std::string_view name) {
  for (const auto& c : t.columns)
    if (c.name == name) return &c;
  // field_clock and server_seq are not in the column lists. They are answered here from the two
  // constants, only for replicated tables and only after the listed columns.
  if (t.kind == TableKind::Replicated) {
    if (name == "field_clock") return &kFieldClock;
    if (name == "server_seq") return &kServerSeq;
  }
  return nullptr;
}

const Column* find_writable(const TableDef& t, std::string_view name) {
  // Only replicated tables accept writes; for any other kind the result is nullptr, whatever the
  // name.
  if (t.kind != TableKind::Replicated) return nullptr;
  // id is readable but never writable, so a mutation cannot change a row's key. Write-only columns
  // are searched after the readable ones.
  for (const auto& c : t.columns)
    if (c.name == name && c.name != "id") return &c;
  for (const auto& c : t.write_only)
    if (c.name == name) return &c;
  return nullptr;
}

const std::vector<std::string>& replicated_tables() {
  // The eight names are the rep tables of build in the same order, kept in a separate list.
  static const std::vector<std::string> names{"clients", "projects",     "milestones", "lists",
                                              "tasks",   "time_entries", "notes",      "profiles"};
  return names;
}

}  // namespace tovira::backend
