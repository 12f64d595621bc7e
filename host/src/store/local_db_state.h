// The process-wide slot of the local database: empty until the first
// database command opens the connection, which then stays open until the
// process ends. The lock serialises every use of the connection (the
// engine's own mutex is off), including the lazy open.
#pragma once

#include <memory>

#include "app/locked.h"
#include "store/local_db.h"

namespace tovira::store {

struct LocalDbSlot {
  std::unique_ptr<LocalDb> db;
  LocalDbOptions options;  // for the next open
};

struct LocalDbState : Locked<LocalDbSlot> {};

}  // namespace tovira::store
