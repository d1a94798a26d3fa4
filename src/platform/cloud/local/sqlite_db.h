#pragma once
// A thin wrapper over one SQLite connection. Every value reaches SQL through
// a bound parameter; statements are fixed text. Errors throw SqlError, which
// the backend catches at each public call and turns into a failed result.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lx::cloud::local {

struct SqlError : std::runtime_error {
  int code;
  SqlError(int c, const std::string& m) : std::runtime_error(m), code(c) {}
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int idx, std::string_view text);
  Statement& Bind(int idx, const std::string& text) { return Bind(idx, std::string_view(text)); }
  Statement& Bind(int idx, const char* text) { return Bind(idx, std::string_view(text)); }
  Statement& Bind(int idx, int64_t v);
  Statement& Bind(int idx, double v);
  Statement& BindNull(int idx);
  Statement& Bind(int idx, const std::optional<std::string>& text);
  // True while a row is available.
  bool Step();
  void Run();  // steps to completion
  void Reset();

  std::string Text(int col) const;
  std::optional<std::string> OptText(int col) const;
  int64_t Int(int col) const;
  double Real(int col) const;
  bool IsNull(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class SqliteDb {
 public:
  // Opens the file in WAL mode with every commit synced to disk (an acknowledged
  // write must survive a power loss), and with a busy timeout so two processes over
  // the same file wait for each other instead of failing. A new file is made 0600
  // (it holds addresses and password hashes); read-only never creates one.
  explicit SqliteDb(const std::string& path, bool read_only = false);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const char* sql);  // fixed statements only (schema, BEGIN/COMMIT)
  sqlite3* handle() { return db_; }
  int64_t LastInsertId() const;
  int Changes() const;
  // The text of a one-value pragma ("synchronous", "journal_mode").
  std::string Pragma(const char* name);
  // "ok", or what SQLite's own check found.
  std::string QuickCheck();

 private:
  sqlite3* db_ = nullptr;
};

// A failure that means the file is not (or no longer) a usable store, rather than
// a folder or disk that refuses to write.
bool IsDamage(int sqlite_code);
// A failure of the device's storage (full, read-only, I/O).
bool IsStorageFault(int sqlite_code);

// BEGIN IMMEDIATE ... COMMIT; rolls back unless committed.
class WriteTx {
 public:
  explicit WriteTx(SqliteDb& db);
  ~WriteTx();
  void Commit();

 private:
  SqliteDb& db_;
  bool done_ = false;
};

// A consistent read of several statements.
class ReadTx {
 public:
  explicit ReadTx(SqliteDb& db);
  ~ReadTx();

 private:
  SqliteDb& db_;
};

}  // namespace lx::cloud::local
