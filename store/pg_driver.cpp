#include "store/pg_driver.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <vector>

#include "store/ledger_counts.h"
#include "store/ledger_store.h"

namespace morvent {

namespace {

// Type OIDs of the server's built-in types (pg_type.h is a server header).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

bool StartsWithWord(std::string_view sql, std::string_view word) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (sql.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
  return true;
}

// The store's class of a server error, by its SQLSTATE.
DbFault Classify(const char* state, bool connectionBad) {
  if (connectionBad) return DbFault::Lost;
  const std::string s = state ? state : "";
  if (s.empty()) return DbFault::Other;
  if (s == "40001" || s == "40P01" || s == "55P03") return DbFault::Busy;
  if (s == "53100") return DbFault::DiskFull;
  if (s.rfind("53", 0) == 0) return DbFault::Full;
  if (s == "58030") return DbFault::Io;
  if (s == "25006") return DbFault::ReadOnly;
  if (s == "XX001" || s == "XX002") return DbFault::Damaged;
  if (s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03") return DbFault::Lost;
  return DbFault::Other;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

class PgConnection;

class PgStatement final : public DbStatement {
 public:
  PgStatement(PgConnection& conn, std::string name, int params, bool readOnly)
      : conn_(conn), name_(std::move(name)), params_(static_cast<size_t>(params)), readOnly_(readOnly) {}
  ~PgStatement() override;

  bool BindInt(int index, int64_t value) override { return Set(index, std::to_string(value)); }
  bool BindReal(int index, double value) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return Set(index, buf);
  }
  bool BindText(int index, std::string_view text) override {
    // The server's text cannot hold a NUL; what follows one is not sent.
    return Set(index, std::string(text.substr(0, text.find('\0'))));
  }
  bool BindNull(int index) override {
    if (index < 1 || static_cast<size_t>(index) > params_.size()) return false;
    params_[static_cast<size_t>(index) - 1].reset();
    return true;
  }

  Step Next() override;
  void Reset() override {
    if (result_) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
  }
  void ClearBindings() override {
    for (auto& p : params_) p.reset();
  }
  bool Running() const override { return result_ != nullptr; }
  bool ReadOnly() const override { return readOnly_; }

  int Columns() const override { return result_ ? PQnfields(result_) : 0; }
  std::string ColumnName(int column) const override {
    const char* n = result_ ? PQfname(result_, column) : nullptr;
    return n ? n : "";
  }
  Type ColumnType(int column) const override {
    if (PQgetisnull(result_, row_, column)) return Type::Null;
    switch (PQftype(result_, column)) {
      case kBool:
      case kInt2:
      case kInt4:
      case kInt8:
        return Type::Integer;
      case kFloat4:
      case kFloat8:
      case kNumeric:
        return Type::Real;
      default:
        return Type::Text;
    }
  }
  int64_t Int(int column) const override {
    const char* v = PQgetvalue(result_, row_, column);
    if (PQftype(result_, column) == kBool) return *v == 't' ? 1 : 0;
    return std::strtoll(v, nullptr, 10);
  }
  double Real(int column) const override { return std::strtod(PQgetvalue(result_, row_, column), nullptr); }
  std::string_view Text(int column) const override {
    if (PQgetisnull(result_, row_, column)) return {};
    return {PQgetvalue(result_, row_, column), static_cast<size_t>(PQgetlength(result_, row_, column))};
  }

 private:
  bool Set(int index, std::string value) {
    if (index < 1 || static_cast<size_t>(index) > params_.size()) return false;
    params_[static_cast<size_t>(index) - 1] = std::move(value);
    return true;
  }

  PgConnection& conn_;
  std::string name_;
  std::vector<std::optional<std::string>> params_;
  bool readOnly_;
  PGresult* result_ = nullptr;
  int row_ = -1;
};

class PgConnection final : public DbConnection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn), counts_(nullptr) {}
  ~PgConnection() override { PQfinish(conn_); }

  DbStatement* Prepare(const char* sql, size_t size) override {
    const std::string text = ServerSql(std::string_view(sql, size));
    const std::string name = "m" + std::to_string(++statements_);
    PGresult* r = PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr);
    if (!Check(r, PGRES_COMMAND_OK)) return nullptr;
    PGresult* d = PQdescribePrepared(conn_, name.c_str());
    const int params = d && PQresultStatus(d) == PGRES_COMMAND_OK ? PQnparams(d) : -1;
    if (params < 0) Failed(d);
    PQclear(d);
    if (params < 0) return nullptr;
    const std::string_view view(text);
    const bool readOnly = StartsWithWord(view, "SELECT") || StartsWithWord(view, "VALUES");
    return new PgStatement(*this, name, params, readOnly);
  }
  bool Exec(const char* sql) override {
    PGresult* r = PQexec(conn_, ServerSql(sql).c_str());
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_EMPTY_QUERY) {
      PQclear(r);
      return true;
    }
    return Check(r, PGRES_COMMAND_OK);
  }
  DbFailure LastFailure() const override { return failure_; }

  bool InTransaction() const override {
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }
  bool ReadOnly() const override { return false; }
  int64_t LastInsertId() const override {
    // A round trip of its own; inserts that need the ID say RETURNING.
    PGresult* r = PQexec(conn_, "SELECT lastval()");
    int64_t id = 0;
    if (r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) id = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    return id;
  }
  int Changes() const override { return changes_; }
  int64_t TotalChanges() const override { return totalChanges_; }

  CountKeeper& Counts() override { return counts_; }
  void BeforeFirstWrite() override {}
  std::string StampVersionSql(int) const override { return ""; }  // ledger_meta holds it
  const char* TableExistsSql() const override {
    // Unquoted names are folded to lower case by the server.
    return "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = lower(?)";
  }
  const char* SequenceTable() const override { return nullptr; }
  const char* RaiseSequenceSql() const override { return nullptr; }

  // Takes r; answers whether it has the status wanted (or rows), keeping
  // its changes, or the failure.
  bool Check(PGresult* r, ExecStatusType want) {
    const bool ok = r && (PQresultStatus(r) == want || PQresultStatus(r) == PGRES_TUPLES_OK);
    if (ok) Counted(r);
    if (!ok) Failed(r);
    PQclear(r);
    return ok;
  }
  void Counted(PGresult* r) {
    const char* n = PQcmdTuples(r);
    changes_ = n && *n ? std::atoi(n) : 0;
    if (PQresultStatus(r) == PGRES_COMMAND_OK) totalChanges_ += changes_;
  }
  void Failed(const PGresult* r) {
    const bool bad = PQstatus(conn_) == CONNECTION_BAD;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    failure_ = {Classify(state, bad), 0, Trimmed(primary ? primary : PQerrorMessage(conn_))};
  }
  PGconn* Handle() const { return conn_; }

 private:
  PGconn* conn_;
  CountKeeper counts_;
  DbFailure failure_;
  uint64_t statements_ = 0;
  int changes_ = 0;
  int64_t totalChanges_ = 0;
};

PgStatement::~PgStatement() {
  Reset();
  PQclear(PQexec(conn_.Handle(), ("DEALLOCATE " + name_).c_str()));
}

DbStatement::Step PgStatement::Next() {
  if (!result_) {
    std::vector<const char*> values(params_.size());
    for (size_t i = 0; i < params_.size(); ++i) values[i] = params_[i] ? params_[i]->c_str() : nullptr;
    result_ = PQexecPrepared(conn_.Handle(), name_.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                             nullptr, 0);
    const ExecStatusType status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      conn_.Failed(result_);
      Reset();
      return Step::Failed;
    }
    conn_.Counted(result_);
  }
  if (PQresultStatus(result_) == PGRES_TUPLES_OK && row_ + 1 < PQntuples(result_)) {
    ++row_;
    return Step::Row;
  }
  row_ = PQntuples(result_);
  return Step::Done;
}

}  // namespace

bool IsServerSource(const std::string& dataSource) {
  static const std::regex server(
      R"(^\s*(postgres(ql)?://.*|(host|hostaddr|port|dbname|user|password|service|sslmode|connect_timeout)\s*=.*)$)",
      std::regex::icase);
  return std::regex_match(dataSource, server);
}

std::string MaskPassword(const std::string& connection) {
  // URI user info (scheme://user:secret@host), a password query parameter,
  // and a password key (quoted with spaces and escapes, or plain).
  static const std::regex userInfo(R"(^(\s*postgres(?:ql)?://[^:/@?#]*:)[^@/?#]*@)", std::regex::icase);
  static const std::regex param(R"(([?&]password=)[^&#]*)", std::regex::icase);
  static const std::regex key(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'?|\S*))", std::regex::icase);
  std::string masked = std::regex_replace(connection, userInfo, "$1***@");
  if (IsServerSource(connection) && masked.find("://") != std::string::npos)
    return std::regex_replace(masked, param, "$1***");
  return std::regex_replace(masked, key, "$1***");
}

std::string ServerSql(std::string_view sql) {
  // Placeholders outside quotes: ?N keeps its number, a bare ? takes the
  // next after the largest so far (as SQLite numbers them).
  std::string out;
  out.reserve(sql.size() + 8);
  char quote = 0;
  int largest = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      size_t j = i + 1;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      const int n = j > i + 1 ? std::atoi(std::string(sql.substr(i + 1, j - i - 1)).c_str()) : largest + 1;
      largest = std::max(largest, n);
      out += "$" + std::to_string(n);
      i = j - 1;
    } else {
      out += c;
    }
  }
  static const std::regex identity(R"(\bINTEGER\s+PRIMARY\s+KEY(\s+AUTOINCREMENT)?)", std::regex::icase);
  static const std::regex withoutRowid(R"(\)\s*WITHOUT\s+ROWID)", std::regex::icase);
  static const std::regex beginImmediate(R"(^\s*BEGIN\s+IMMEDIATE\b)", std::regex::icase);
  out = std::regex_replace(out, identity, "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  out = std::regex_replace(out, withoutRowid, ")");
  return std::regex_replace(out, beginImmediate, "BEGIN");
}

std::unique_ptr<DbConnection> ConnectServer(const std::string& connection) {
  PGconn* conn = PQconnectdb(connection.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    const std::string why = conn ? Trimmed(PQerrorMessage(conn)) : "内存不足";
    PQfinish(conn);
    ThrowLedgerError("无法连接账套服务器 " + MaskPassword(connection) + "：" + MaskPassword(why));
  }
  // Notices (a savepoint released twice, ...) are no business of the user.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return std::make_unique<PgConnection>(conn);
}

}  // namespace morvent
