#pragma once
// The catalogue of tables the server answers for. Table and column names from
// requests are looked up here and only names found here ever reach SQL text.
#include <string>
#include <string_view>
#include <vector>

namespace tovira::backend {

enum class ColType { Text, Int, Bool, Json, Uuid, Timestamp };

struct Column {
  std::string name;
  ColType type;
};

enum class TableKind {
  Replicated,      // rows with server_seq and field_clock, changed by apply_mutations
  Members,         // project_members / client_members
  ActionLog,       // the history of applied mutations
  PublicProfiles,  // display names of the user and of people sharing a project or client
  OwnDeletion,     // account_deletions: the caller's scheduled deletion, if any
  Integrations,    // the caller's calendar and task connections
  CalendarEvents,  // events of the caller's connections, of the calendars shown
  Sharing,         // project_invites, share_links, notifications (sharing/reads.h)
  Empty            // exists and validates queries, holds no rows yet
};

struct TableDef {
  std::string name;
  TableKind kind;
  std::vector<Column> columns;      // readable columns (field_clock and server_seq implied for replicated)
  std::vector<Column> write_only;   // writable but never read back
  std::string owner_field;          // set to the acting user on insert; fixed afterwards
  std::string user2_field;          // a second user who sees the row (the assignee)
  std::string project_field;        // the project the row belongs to
  std::string client_field;         // the client (area) the row belongs to
  std::string members_key;          // Members: the id column ("project_id" / "client_id")
};

// The definition of `name`, or nullptr when the server has no such table.
const TableDef* find_table(std::string_view name);
// A readable column of `t` (including field_clock/server_seq of replicated tables), or nullptr.
const Column* find_column(const TableDef& t, std::string_view name);
// A column a mutation may write on `t`, or nullptr.
const Column* find_writable(const TableDef& t, std::string_view name);
// The seven tables of the change feed, in pull order, then profiles.
const std::vector<std::string>& replicated_tables();

}  // namespace tovira::backend
