/*
 * Creates the database tables and brings an older database up to date. Migrations lists the SQL
 * steps by number; Migrate takes a database-wide lock, asks SchemaVersion how far the database is,
 * then runs each later step and records it in schema_migrations within the same transaction. A
 * recorded step is not run again, so a change to the tables belongs in a new step with a higher
 * number, not in the text of an old one.
 */
#include "server/schema.h"

#include <chrono>

namespace lx::server {

namespace {

// Any fixed number: the advisory lock that serialises migrations.
constexpr const char* kMigrationLock = "734226109";

// Deleting an accounts row also removes its providers, sessions and action tokens by cascade; docs
// and rt_nodes have no foreign key, so their rows need deletes of their own. UNIQUE on email still
// lets many accounts have none, because NULLs do not collide. The unique pair in account_providers
// ties one outside identity to one account. In the tree ranges, '0' is the character right after
// '/': for p = 'a' the range takes in 'a/b' but neither 'a0' nor 'ab'.
const char* kV1 = R"sql(
CREATE TABLE accounts(
  uid text PRIMARY KEY,
  email text UNIQUE,
  pw_hash text,
  anonymous boolean NOT NULL,
  email_verified boolean NOT NULL DEFAULT false,
  created_ms bigint NOT NULL);
CREATE TABLE account_providers(
  uid text NOT NULL REFERENCES accounts ON DELETE CASCADE,
  provider_id text NOT NULL,
  provider_uid text NOT NULL,
  linked_seq bigserial,
  PRIMARY KEY(uid, provider_id),
  UNIQUE(provider_id, provider_uid));
-- Tokens are kept as hashes only.
CREATE TABLE sessions(
  id bigserial PRIMARY KEY,
  uid text NOT NULL REFERENCES accounts ON DELETE CASCADE,
  access_hash text NOT NULL UNIQUE,
  access_expires_ms bigint NOT NULL,
  refresh_hash text NOT NULL UNIQUE,
  refresh_expires_ms bigint NOT NULL,
  auth_time_ms bigint NOT NULL,
  created_ms bigint NOT NULL);
CREATE INDEX sessions_uid ON sessions(uid);
-- Refresh tokens already exchanged: a second use means the token was stolen.
CREATE TABLE retired_refresh(
  hash text PRIMARY KEY,
  session_id bigint NOT NULL,
  retired_ms bigint NOT NULL);
CREATE TABLE action_tokens(
  token_hash text PRIMARY KEY,
  uid text NOT NULL REFERENCES accounts ON DELETE CASCADE,
  kind text NOT NULL,
  email text NOT NULL,
  expires_ms bigint NOT NULL,
  used boolean NOT NULL DEFAULT false);
CREATE TABLE auth_attempts(key text NOT NULL, ts_ms bigint NOT NULL);
CREATE INDEX auth_attempts_key ON auth_attempts(key, ts_ms);
CREATE TABLE game_codes(
  code_hash text PRIMARY KEY,
  player_id text NOT NULL,
  expires_ms bigint NOT NULL,
  used boolean NOT NULL DEFAULT false);
CREATE TABLE achievements(
  player_id text NOT NULL,
  achievement_id text NOT NULL,
  percent double precision NOT NULL,
  updated_ms bigint NOT NULL,
  PRIMARY KEY(player_id, achievement_id));
CREATE TABLE analytics(
  id bigserial PRIMARY KEY,
  ts_ms bigint NOT NULL,
  uid text NOT NULL,
  user_id text NOT NULL,
  kind text NOT NULL,
  name text NOT NULL,
  value text NOT NULL);
CREATE TABLE mail_outbox(
  id bigserial PRIMARY KEY,
  ts_ms bigint NOT NULL,
  to_addr text NOT NULL,
  kind text NOT NULL,
  subject text NOT NULL,
  body text NOT NULL,
  link text NOT NULL);
-- The realtime tree, one row per scalar leaf; C collation so that the range
-- (p || '/', p || '0') holds exactly the descendants of p.
CREATE TABLE rt_nodes(path text COLLATE "C" PRIMARY KEY, value text NOT NULL);
CREATE INDEX rt_nodes_account_codes ON rt_nodes(value) WHERE path >= 'AccountCodes/' AND path < 'AccountCodes0';
-- One row per account subtree (or other top node): its commit counter. The row
-- lock orders the writers of one subtree, so counters follow commit order.
CREATE TABLE rt_heads(shard text COLLATE "C" PRIMARY KEY, seq bigint NOT NULL);
-- Changes too large for a notification payload.
CREATE TABLE rt_changes(id bigserial PRIMARY KEY, ts_ms bigint NOT NULL, payload text NOT NULL);
CREATE TABLE docs(
  path text COLLATE "C" PRIMARY KEY,
  owner text,
  data text NOT NULL,
  version bigint NOT NULL);
CREATE INDEX docs_owner ON docs(owner);
CREATE SEQUENCE doc_versions;
)sql";

// One round trip per tree write: counters and leaf rows in one call; returns
// the shards' new counters. p_seqs given: the caller moved the counters on
// already inside its own transaction.
const char* kV2 = R"sql(
CREATE FUNCTION lx_tree_apply(p_shards json, p_seqs json, p_deletes json, p_ancestors json, p_leaves json)
RETURNS json LANGUAGE plpgsql AS $fn$
DECLARE
  s text;
  q bigint;
  seqs bigint[] := '{}';
BEGIN
  IF p_seqs IS NULL THEN
    FOR s IN SELECT value FROM json_array_elements_text(p_shards) LOOP
      INSERT INTO rt_heads(shard, seq) VALUES (s, 1)
        ON CONFLICT (shard) DO UPDATE SET seq = rt_heads.seq + 1 RETURNING seq INTO q;
      seqs := seqs || q;
    END LOOP;
  END IF;
  DELETE FROM rt_nodes n USING json_array_elements_text(p_deletes) d(p)
    WHERE n.path = d.p OR (n.path > d.p || '/' AND n.path < d.p || '0');
  DELETE FROM rt_nodes WHERE path IN (SELECT json_array_elements_text(p_ancestors));
  INSERT INTO rt_nodes(path, value) SELECT key, value FROM json_each_text(p_leaves)
    ON CONFLICT (path) DO UPDATE SET value = excluded.value;
  RETURN COALESCE(p_seqs, to_json(seqs));
END
$fn$;
)sql";

// Mails handed to a relay: when, and how often it was tried.
const char* kV3 = R"sql(
ALTER TABLE mail_outbox ADD COLUMN sent_ms bigint;
ALTER TABLE mail_outbox ADD COLUMN attempts integer NOT NULL DEFAULT 0;
CREATE INDEX mail_outbox_unsent ON mail_outbox(id) WHERE sent_ms IS NULL;
)sql";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Keep the list in ascending order: Migrate runs it front to back and takes the last entry as the
// newest version.
const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> kAll = {
      {1, "accounts, sessions, realtime tree, documents", kV1},
      {2, "tree writes in one call", kV2},
      {3, "mail relay state", kV3},
  };
  return kAll;
}

int SchemaVersion(pg::Conn& c) {
  // to_regclass yields NULL for a missing table where a plain SELECT would fail, so a new database
  // reads as version 0.
  auto t = c.Exec("SELECT to_regclass('schema_migrations') IS NOT NULL");
  if (!t.boolean(0, 0)) return 0;
  auto r = c.Exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  return static_cast<int>(r.i64(0, 0));
}

std::vector<int> Migrate(pg::Conn& c) {
  std::vector<int> applied;
  // This lock belongs to the connection and not to a transaction. It therefore spans the separate
  // transactions below, and must be released by hand on success and on failure.
  c.Exec(std::string("SELECT pg_advisory_lock(") + kMigrationLock + ")");
  try {
    c.Run("CREATE TABLE IF NOT EXISTS schema_migrations(version integer PRIMARY KEY, name text NOT NULL, "
          "applied_ms bigint NOT NULL)");
    const int have = SchemaVersion(c);
    const int newest = Migrations().back().version;
    // Stops before any step runs: if this program knows steps up to 3 and the database is at 4, it
    // throws.
    if (have > newest)
      throw pg::Error("the database schema (version " + std::to_string(have) + ") is newer than this server (" +
                          std::to_string(newest) + ")",
                      "", false);
    for (const auto& m : Migrations()) {
      // With the database at version 1, step 1 is skipped, 2 and 3 run, and the result is {2, 3}.
      if (m.version <= have) continue;
      // PostgreSQL can roll back CREATE and ALTER, so a failing step leaves neither tables nor its
      // record. Steps committed before it stay, and the next start goes on from the one that
      // failed.
      pg::Tx tx(c);
      // Run and not Exec, because a step holds many statements and PQexecParams accepts just one.
      c.Run(m.sql);
      c.Exec("INSERT INTO schema_migrations(version, name, applied_ms) VALUES($1, $2, $3)",
             {m.version, m.name, NowMs()});
      tx.Commit();
      applied.push_back(m.version);
    }
  } catch (...) {
    // The unlock can fail too, for instance on a lost connection. That second error is dropped so
    // that the first one reaches the caller; PostgreSQL frees the lock itself when the connection
    // ends.
    try {
      c.Exec(std::string("SELECT pg_advisory_unlock(") + kMigrationLock + ")");
    } catch (...) {
    }
    throw;
  }
  c.Exec(std::string("SELECT pg_advisory_unlock(") + kMigrationLock + ")");
  return applied;
}

}  // namespace lx::server
