// The seven local_db_* commands. Each takes the LocalDbState lock for its
// whole run, opens the database on first use (a failed open leaves the slot
// empty, so the next command tries again), does its work and answers.
// Expected failures (LocalDbError) are answered as text after the lock is
// released; anything else escaping while the lock is held breaks it, and
// every later database command answers "poisoned lock: ...".
#include <type_traits>
#include <limits>
#include <optional>

#include "app/json_text.h"
#include "store/local_db_state.h"
#include "store/store_commands.h"

namespace tovira::store {

namespace {

template <class Work>
auto with_db(HostContext& ctx, Work&& work) -> std::invoke_result_t<Work, LocalDb&> {
  LocalDbState& state = ctx.states.get<LocalDbState>();
  std::optional<std::string> failure;
  std::invoke_result_t<Work, LocalDb&> result;
  {
    auto slot = state.lock();
    try {
      if (!slot->db) {
        slot->db = LocalDb::open(ctx.local_data_dir, [&ctx] {
          Vault vault = host_vault(ctx);
          return get_or_create_db_key(vault, [&ctx](std::span<uint8_t> out) { ctx.platform.random_bytes(out); });
        }, slot->options);
      }
      result = work(*slot->db);
    } catch (const LocalDbError& e) {
      failure = e.what();
    }
  }
  if (failure) throw CommandError(*failure);
  return result;
}

const std::string& string_arg(const CommandCall& call, const char* name) {
  return call.args[name].get_ref<const std::string&>();
}

// The cursor argument as a signed 64-bit integer (the decoder has already
// checked that it is an integral number or null).
std::optional<int64_t> cursor_arg(const CommandCall& call) {
  const Json& v = call.args["cursor"];
  if (v.is_null()) return std::nullopt;
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
    throw CommandError(CommandTable::invalid_argument_text(
        "local_db_set_cursor", "cursor", "invalid value: integer `" + json_text(v) + "`, expected i64"));
  }
  if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
  return v.get<int64_t>();
}

}  // namespace

void register_local_db_state(HostContext& ctx) { ctx.states.add(std::make_unique<LocalDbState>()); }

void register_local_db_commands(CommandTable& table) {
  // The stored rows are JSON texts already; the answer splices them in.
  table.add_raw("local_db_load", {}, [](HostContext& ctx, const CommandCall&) -> std::string {
    return with_db(ctx, [](LocalDb& db) { return db.load_text(); });
  });

  table.add("local_db_save_rows", {{"table", ArgType::String}, {"rows", ArgType::Array}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              return with_db(ctx, [&](LocalDb& db) {
                db.save_rows(string_arg(call, "table"), call.args["rows"]);
                return Json(nullptr);
              });
            });

  table.add("local_db_delete_rows", {{"table", ArgType::String}, {"ids", ArgType::StringArray}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              return with_db(ctx, [&](LocalDb& db) {
                db.delete_rows(string_arg(call, "table"), call.args["ids"]);
                return Json(nullptr);
              });
            });

  table.add("local_db_replace_table", {{"table", ArgType::String}, {"rows", ArgType::Array}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              return with_db(ctx, [&](LocalDb& db) {
                db.replace_table(string_arg(call, "table"), call.args["rows"]);
                return Json(nullptr);
              });
            });

  table.add("local_db_save_outbox", {{"mutations", ArgType::Array}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              return with_db(ctx, [&](LocalDb& db) {
                db.save_outbox(call.args["mutations"]);
                return Json(nullptr);
              });
            });

  table.add("local_db_set_cursor", {{"cursor", ArgType::Integer, /*nullable=*/true}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              std::optional<int64_t> cursor = cursor_arg(call);
              return with_db(ctx, [&](LocalDb& db) {
                db.set_cursor(cursor);
                return Json(nullptr);
              });
            });

  table.add("local_db_reset", {{"userId", ArgType::String, /*nullable=*/true}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              const Json& v = call.args["userId"];
              std::optional<std::string> user_id =
                  v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
              return with_db(ctx, [&](LocalDb& db) {
                db.reset(user_id);
                return Json(nullptr);
              });
            });
}

}  // namespace tovira::store
