/*
 * Wraps SQLite's C interface so that handles are released by destructors and failures arrive as
 * SqlError. A Statement is prepared once, then bound, stepped and, for reuse, reset; it must be
 * gone before its SqliteDb closes. WriteTx and ReadTx bracket several statements on the same
 * connection. The error code carried by SqlError is what IsDamage and IsStorageFault sort.
 */
#include "platform/cloud/local/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lx::cloud::local {

namespace {
[[noreturn]] void Throw(sqlite3* db, int rc) {
  throw SqlError(rc, std::string("sqlite: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}
}  // namespace

// If this throws, the destructor does not run, but a failed prepare leaves no statement to
// finalize.
Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
  if (rc != SQLITE_OK) Throw(db, rc);
}

Statement::~Statement() { sqlite3_finalize(st_); }

Statement& Statement::Bind(int idx, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so callers may bind temporaries.
  int rc = sqlite3_bind_text(st_, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Throw(db_, rc);
  return *this;
}
Statement& Statement::Bind(int idx, int64_t v) {
  int rc = sqlite3_bind_int64(st_, idx, v);
  if (rc != SQLITE_OK) Throw(db_, rc);
  return *this;
}
Statement& Statement::Bind(int idx, double v) {
  int rc = sqlite3_bind_double(st_, idx, v);
  if (rc != SQLITE_OK) Throw(db_, rc);
  return *this;
}
Statement& Statement::BindNull(int idx) {
  int rc = sqlite3_bind_null(st_, idx);
  if (rc != SQLITE_OK) Throw(db_, rc);
  return *this;
}
Statement& Statement::Bind(int idx, const std::optional<std::string>& text) {
  return text ? Bind(idx, std::string_view(*text)) : BindNull(idx);
}

bool Statement::Step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Throw(db_, rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

// sqlite3_reset alone would keep the old bindings. Clearing them turns every parameter to NULL, so
// each must be bound again before the next run.
void Statement::Reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

std::string Statement::Text(int col) const {
  // The text is fetched before its length, because fetching may convert the value and change the
  // byte count. NULL becomes an empty string; OptText tells the two apart.
  const unsigned char* p = sqlite3_column_text(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
std::optional<std::string> Statement::OptText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}
int64_t Statement::Int(int col) const { return sqlite3_column_int64(st_, col); }
double Statement::Real(int col) const { return sqlite3_column_double(st_, col); }
bool Statement::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

namespace {
// The journal files take the store's mode when SQLite makes them; ones left by an
// older version are tightened here.
void Tighten(const std::string& path) {
  struct stat st {};
  // Any group or other bit triggers the change: 0644 & 0077 is 0044, so the file becomes 0600.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0) ::chmod(path.c_str(), 0600);
}
}  // namespace

SqliteDb::SqliteDb(const std::string& path, bool read_only) {
  if (!read_only) {
    // Made by us first, so SQLite's default mode never applies.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // A failed open is not reported here; sqlite3_open_v2 meets the same path next and gives the
    // error.
    if (fd >= 0) ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"}) Tighten(path + suffix);
  }
  const int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // SQLite can hand back a handle even when opening fails, so it is closed after its message is
    // read.
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqlError(rc, "sqlite open: " + msg);
  }
  // Keeps result codes to the primary ones, which IsDamage and IsStorageFault compare against.
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, 10000);
  // A constructor that throws gets no destructor call, so the connection must be closed here.
  try {
    if (!read_only) Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

std::string SqliteDb::Pragma(const char* name) {
  Statement st(db_, (std::string("PRAGMA ") + name).c_str());
  return st.Step() ? st.Text(0) : std::string();
}

std::string SqliteDb::QuickCheck() {
  Statement st(db_, "PRAGMA quick_check");
  std::string out;
  while (st.Step()) out += (out.empty() ? "" : "; ") + st.Text(0);
  return out;
}

// Open moves a file aside on these codes alone, so adding one such as SQLITE_BUSY would displace a
// healthy store.
bool IsDamage(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT; }

bool IsStorageFault(int code) {
  return code == SQLITE_FULL || code == SQLITE_READONLY || code == SQLITE_IOERR || code == SQLITE_CANTOPEN ||
         code == SQLITE_PERM;
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::Exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw SqlError(rc, "sqlite: " + msg);
  }
}

int64_t SqliteDb::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int SqliteDb::Changes() const { return sqlite3_changes(db_); }

// Takes the write lock at once, so waiting for another writer happens here and not halfway, when a
// read would have to become a write.
WriteTx::WriteTx(SqliteDb& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
WriteTx::~WriteTx() {
  if (!done_) {
    // SQLite may already have rolled back after some errors, which makes this fail; an exception
    // leaving a destructor would end the program.
    try {
      db_.Exec("ROLLBACK");
    } catch (...) {
    }
  }
}
void WriteTx::Commit() {
  db_.Exec("COMMIT");
  // Set only after COMMIT succeeds, so a commit that throws is still rolled back by the
  // destructor.
  done_ = true;
}

// The snapshot starts with the first read, not with BEGIN.
ReadTx::ReadTx(SqliteDb& db) : db_(db) { db_.Exec("BEGIN DEFERRED"); }
ReadTx::~ReadTx() {
  try {
    db_.Exec("COMMIT");
  } catch (...) {
  }
}

}  // namespace lx::cloud::local
