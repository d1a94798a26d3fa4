/*
 * Wraps libpq so that failures arrive as Error, while results and connections are freed by their
 * owners. Exec sends a statement with its parameters as text and returns Rows; Tx brackets several
 * calls on one Conn; Pool lends Conn objects as Leases, whose destructor gives them back through
 * Release. The pool's slot count and idle list are guarded by mu_, but a Conn has no lock of its
 * own, so threads must not share one.
 */
#include "server/pg.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace lx::server::pg {

// Seventeen significant digits bring a double back unchanged: 0.1 is sent as
// "0.10000000000000001".
Param::Param(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  text = buf;
}

int64_t Rows::i64(int row, int col) const {
  const char* s = PQgetvalue(r_.get(), row, col);
  int64_t v = 0;
  // SQL NULL comes back from libpq as empty text, which leaves v at 0; use null() to tell the two
  // apart.
  std::from_chars(s, s + std::strlen(s), v);
  return v;
}

double Rows::f64(int row, int col) const { return std::strtod(PQgetvalue(r_.get(), row, col), nullptr); }

int64_t Rows::affected() const {
  const char* s = PQcmdTuples(r_.get());
  return *s ? std::strtoll(s, nullptr, 10) : 0;
}

Conn::Conn(const std::string& conninfo) {
  c_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(c_) != CONNECTION_OK) {
    std::string msg = c_ ? PQerrorMessage(c_) : "out of memory";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    // A failed connection still has to be freed, and the destructor does not run when the
    // constructor throws.
    PQfinish(c_);
    c_ = nullptr;
    throw Error("database connection failed: " + msg, "", true);
  }
  // Notices (e.g. "relation already exists, skipping") are not ours to print.
  PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
}

Conn::~Conn() {
  if (c_) PQfinish(c_);
}

bool Conn::ok() const { return c_ && PQstatus(c_) == CONNECTION_OK; }

bool Conn::in_transaction() const { return c_ && PQtransactionStatus(c_) != PQTRANS_IDLE; }

// Takes over r. The field texts belong to the result, so they are copied before PQclear; with no
// result the message comes from the connection.
void Conn::Throw(PGresult* r) {
  std::string state;
  std::string msg;
  if (r) {
    if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) state = s;
    // The primary message only: the detail lines may quote the values of a row.
    if (const char* m = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) msg = m;
    PQclear(r);
  }
  if (msg.empty()) msg = PQerrorMessage(c_);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  // SQLSTATE class 08 covers connection errors and 57P01 a shutdown by the administrator, so a
  // database restart counts as lost.
  const bool lost = PQstatus(c_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01";
  throw Error(msg, state, lost);
}

Rows Conn::Exec(std::string_view sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // A null pointer stands for SQL NULL. The pointers lead into params, which outlives the call.
  for (const auto& p : params) values.push_back(p.text ? p.text->c_str() : nullptr);
  const std::string text(sql);
  PGresult* r = PQexecParams(c_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Throw(r);
  return Rows(r);
}

void Conn::Run(std::string_view sql) {
  const std::string text(sql);
  PGresult* r = PQexec(c_, text.c_str());
  const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Throw(r);
  PQclear(r);
}

Tx::Tx(Conn& c, const char* begin) : c_(c) { c_.Run(begin); }

Tx::~Tx() {
  if (done_) return;
  try {
    if (c_.ok()) c_.Run("ROLLBACK");
  } catch (...) {
  }
}

void Tx::Commit() {
  c_.Run("COMMIT");
  // Set only after COMMIT went through; if it throws, the destructor still tries a ROLLBACK.
  done_ = true;
}

Lease::~Lease() {
  // A moved-from Lease keeps pool_ but has no conn_, so it gives nothing back.
  if (pool_ && conn_) pool_->Release(std::move(conn_));
}

Pool::Pool(std::string conninfo, int size) : conninfo_(std::move(conninfo)), free_slots_(size) {}

Lease Pool::Acquire(std::chrono::milliseconds wait) {
  std::unique_ptr<Conn> c;
  {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, wait, [&] { return free_slots_ > 0; }))
      throw Error("no database connection free", "", false);
    // The slot is claimed under the lock but the connection is opened outside it, so a slow
    // connect does not block other threads. The catch below returns the slot, or the pool would
    // shrink with each failed connect.
    --free_slots_;
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  try {
    if (!c || !c->ok()) c = std::make_unique<Conn>(conninfo_);
  } catch (...) {
    std::lock_guard lock(mu_);
    ++free_slots_;
    cv_.notify_one();
    throw;
  }
  return Lease(this, std::move(c));
}

void Pool::Release(std::unique_ptr<Conn> c) {
  std::lock_guard lock(mu_);
  // A connection left inside a transaction or broken is not handed out again.
  if (c->ok() && !c->in_transaction()) idle_.push_back(std::move(c));
  ++free_slots_;
  cv_.notify_one();
}

std::string RedactConninfo(const std::string& conninfo) {
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), nullptr);
  if (!opts) return "(unparsable connection string)";
  std::string out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (!out.empty()) out += ' ';
    out += o->keyword;
    out += '=';
    out += std::strcmp(o->keyword, "password") == 0 ? "***" : o->val;
  }
  PQconninfoFree(opts);
  return out;
}

}  // namespace lx::server::pg
