#pragma once
// A thin layer over libpq: connections, parameterised statements only, and a
// pool that replaces broken connections (a database restart) on their next use.
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lx::server::pg {

// Database errors. `transient` marks failures a retry may cure: a lost
// connection, a serialization failure, a deadlock.
class Error : public std::runtime_error {
 public:
  Error(std::string msg, std::string sqlstate, bool connection_lost)
      : std::runtime_error(std::move(msg)), sqlstate_(std::move(sqlstate)), lost_(connection_lost) {}
  const std::string& sqlstate() const { return sqlstate_; }
  bool connection_lost() const { return lost_; }
  bool transient() const { return lost_ || sqlstate_ == "40001" || sqlstate_ == "40P01"; }
  bool unique_violation() const { return sqlstate_ == "23505"; }

 private:
  std::string sqlstate_;
  bool lost_;
};

// One statement parameter: text or SQL NULL. Everything goes to the server as
// a parameter, never spliced into the statement text.
struct Param {
  std::optional<std::string> text;
  Param(std::nullopt_t) {}
  Param(std::string s) : text(std::move(s)) {}
  Param(std::string_view s) : text(std::string(s)) {}
  Param(const char* s) : text(std::string(s)) {}
  Param(int64_t v) : text(std::to_string(v)) {}
  Param(int v) : text(std::to_string(v)) {}
  Param(bool v) : text(v ? "true" : "false") {}
  Param(double v);
  Param(const std::optional<std::string>& s) : text(s) {}
};

class Rows {
 public:
  explicit Rows(PGresult* r) : r_(r, PQclear) {}
  int size() const { return PQntuples(r_.get()); }
  bool empty() const { return size() == 0; }
  bool null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
  std::optional<std::string> opt(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return text(row, col);
  }
  int64_t i64(int row, int col) const;
  bool boolean(int row, int col) const { return text(row, col) == "t"; }
  double f64(int row, int col) const;
  int64_t affected() const;

 private:
  std::shared_ptr<PGresult> r_;
};

class Conn {
 public:
  explicit Conn(const std::string& conninfo);  // throws Error
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Rows Exec(std::string_view sql, const std::vector<Param>& params = {});
  // Plain statements without parameters (schema changes, BEGIN, COMMIT).
  void Run(std::string_view sql);
  bool ok() const;
  PGconn* raw() { return c_; }
  bool in_transaction() const;

 private:
  [[noreturn]] void Throw(PGresult* r);
  PGconn* c_ = nullptr;
};

// BEGIN on construction, ROLLBACK unless Commit() was called.
class Tx {
 public:
  explicit Tx(Conn& c, const char* begin = "BEGIN");
  ~Tx();
  void Commit();
  Conn& conn() { return c_; }

 private:
  Conn& c_;
  bool done_ = false;
};

class Pool;

// A connection borrowed from the pool; goes back when this ends.
class Lease {
 public:
  Lease(Pool* p, std::unique_ptr<Conn> c) : pool_(p), conn_(std::move(c)) {}
  Lease(Lease&& o) noexcept = default;
  ~Lease();
  Conn& operator*() { return *conn_; }
  Conn* operator->() { return conn_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Conn> conn_;
};

class Pool {
 public:
  Pool(std::string conninfo, int size);
  // Waits for a free connection; opens one when the slot has none or its
  // connection broke. Throws Error when the database cannot be reached.
  Lease Acquire(std::chrono::milliseconds wait = std::chrono::seconds(5));
  const std::string& conninfo() const { return conninfo_; }

 private:
  friend class Lease;
  void Release(std::unique_ptr<Conn> c);
  std::string conninfo_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int free_slots_;
};

// The connection string for logs: passwords blanked.
std::string RedactConninfo(const std::string& conninfo);

}  // namespace lx::server::pg
