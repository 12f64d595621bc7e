#pragma once
// Table reads of the sharing tables: who sees which rows of project_invites,
// share_links and notifications. The query layer filters, orders and limits
// on top of these sources.
#include <string>

namespace tovira::backend {

// A SELECT with one JSON `data` column (and a NULL `seq`) of the rows of
// `table` that user ?1 may read; empty when `table` is not a sharing table.
//  - project_invites: the invitations of targets the user owns (the token is never readable);
//  - share_links: the links of projects the user may change (owner, editor);
//  - notifications: the user's own.
std::string sharing_source_sql(const std::string& table);

}  // namespace tovira::backend
