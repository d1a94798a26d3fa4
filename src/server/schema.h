#pragma once
// The server's tables, built up by numbered migrations. Each migration runs
// once, in its own transaction; a database advisory lock keeps two servers
// that start together from applying the same step twice.
#include <string>
#include <vector>

#include "server/pg.h"

namespace lx::server {

struct Migration {
  int version;
  const char* name;
  const char* sql;
};

const std::vector<Migration>& Migrations();

// Applies the migrations the database lacks; returns the versions applied.
// Refuses (throws) a database that is newer than this program.
std::vector<int> Migrate(pg::Conn& c);
int SchemaVersion(pg::Conn& c);

}  // namespace lx::server
