/*
 * Runs a private MariaDB server for the tests and executes SQL built from orm table descriptions
 * as prepared statements. MariaDb::Get starts a Server once: a temporary directory, a data
 * directory made by mariadb-install-db, and mariadbd listening only on a Unix socket. The Server
 * then connects as root, sets utf8mb4 on the connection and creates database t. Exec and Select
 * prepare one statement per call; Binds turns orm::Value arguments into MYSQL_BIND buffers, and
 * Select turns result columns back into values by the kinds the caller gives. After the last test,
 * the global environment's TearDown destroys the server, which kills it and deletes its directory.
 */
#include "mariadb/mariadb.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "idcolumn/uuid.h"

namespace teleop::testing {

namespace fs = std::filesystem;

namespace {

// Text as sites name things: any Unicode, 4-byte characters too (utf8 is
// MariaDB's 3-byte utf8mb3). The collation is the nearest to MySQL 8's
// utf8mb4_0900_ai_ci: case-insensitive, yet unlike utf8mb4_general_ci and
// utf8mb4_unicode_ci it does not weigh all 4-byte characters the same.
constexpr const char* kCharset = "utf8mb4";
constexpr const char* kCollation = "utf8mb4_unicode_520_ci";

// Falls back to "root" when the effective uid has no passwd entry. The name goes to both the
// installer and the server as --user.
std::string UserName() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// Starts a program with stdout and stderr into `log`; the child dies with
// this process, so a crashed test leaves no server behind.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  // The parent gets the child's pid (or -1 if fork fails) and returns it unchanged; only the child
  // runs the lines below.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  FILE* out = std::fopen(log.c_str(), "w");
  // If the log cannot be opened, the child keeps the parent's stdout and stderr.
  if (out != nullptr) {
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execvp searches PATH, so a bare name from Program still runs if it is found there. If exec
  // fails, _exit(127) ends the child without running the parent's exit handlers.
  execvp(args[0], args.data());
  _exit(127);
}

// Looks in the four directories in order. If no executable is found, returns the bare name and
// leaves the search to execvp.
std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return std::string(dir) + name;
  }
  return name;
}

// Returns an empty string when the file cannot be opened. Used to append a log's text to a startup
// error.
std::string ReadFile(const fs::path& p) {
  std::string out;
  if (FILE* f = std::fopen(p.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Used only for columns without their own sql_type. Identifiers take the UUID column's declared
// SQL type. Bytes and messages share longblob, and durations are stored as bigint.
const char* SqlType(const orm::Column& c) {
  switch (c.kind) {
    case orm::Kind::kIdentifier:
      return idcolumn::UUID::kSqlType.data();
    case orm::Kind::kText:
      return "longtext";
    case orm::Kind::kBytes:
    case orm::Kind::kMessage:
      return "longblob";
    case orm::Kind::kInt32:
      return "int";
    case orm::Kind::kInt64:
      return "bigint";
    case orm::Kind::kFloat:
      return "float";
    case orm::Kind::kBool:
      return "boolean";
    case orm::Kind::kTime:
      return "datetime(6)";
    case orm::Kind::kDuration:
      return "bigint";
  }
  return "";
}

std::string Quote(std::string_view name) { return "`" + std::string(name) + "`"; }

// Days from civil date, and back (proleptic Gregorian, UTC).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that the leap day falls at the end of a year. Example, 1970-01-01:
  // y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  // Rounds down for negative years, so the era is floored rather than truncated toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

MYSQL_TIME ToMysqlTime(const orm::Time& t) {
  using namespace std::chrono;
  // floor to whole days keeps the time of day nonnegative, even for instants before 1970.
  const sys_seconds secs{seconds{t.seconds}};
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day ymd{days};
  const hh_mm_ss hms{secs - days};
  MYSQL_TIME mt{};
  mt.year = static_cast<unsigned>(static_cast<int>(ymd.year()));
  mt.month = static_cast<unsigned>(ymd.month());
  mt.day = static_cast<unsigned>(ymd.day());
  mt.hour = static_cast<unsigned>(hms.hours().count());
  mt.minute = static_cast<unsigned>(hms.minutes().count());
  mt.second = static_cast<unsigned>(hms.seconds().count());
  // MYSQL_TIME holds microseconds, so anything under a microsecond is dropped: 1,234,567 ns
  // becomes 1234 µs.
  mt.second_part = static_cast<unsigned long>(t.nanos / 1000);
  mt.time_type = MYSQL_TIMESTAMP_DATETIME;
  return mt;
}

// Inverse of ToMysqlTime. Example: 1970-01-02 00:00:01 with second_part 500000 gives 86401 seconds
// and 500000000 nanos.
orm::Time FromMysqlTime(const MYSQL_TIME& mt) {
  const int64_t days = DaysFromCivil(mt.year, mt.month, mt.day);
  return {days * 86400 + mt.hour * 3600 + mt.minute * 60 + mt.second,
          static_cast<int32_t>(mt.second_part * 1000)};
}

}  // namespace

// Owns the temporary directory, the server process and the one connection. The constructor throws
// runtime_error with the relevant log appended if any startup step fails, after stopping whatever
// it already started.
class MariaDb::Server {
 public:
  Server() {
    // mkdtemp rewrites the XXXXXX in place and creates a directory only this user can access.
    char tmpl[] = "/tmp/teleop-mariadb-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const std::string user = "--user=" + UserName();
    // Temporary tables in our own folder: in the shared /tmp, servers of other
    // test runs (pid numbers may repeat across namespaces) can take or remove them.
    const std::string tmpdir = "--tmpdir=" + dir_.string();
    const pid_t install =
        Spawn({Program("mariadb-install-db"), "--no-defaults", "--datadir=" + (dir_ / "data").string(),
               "--auth-root-authentication-method=normal", "--skip-test-db", tmpdir, user},
              (dir_ / "install.log").string());
    int status = 0;
    // Blocks until the installer exits. A signal death or a nonzero exit status both count as
    // failure.
    waitpid(install, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("mariadb-install-db failed", "install.log");
    const std::string socket = (dir_ / "sock").string();
    pid_ = Spawn(
        {Program("mariadbd"), "--no-defaults", "--datadir=" + (dir_ / "data").string(), "--socket=" + socket,
         "--skip-networking", tmpdir, user, "--pid-file=" + (dir_ / "pid").string(),
         "--log-error=" + (dir_ / "err.log").string(), "--character-set-server=" + std::string(kCharset),
         "--collation-server=" + std::string(kCollation)},
        (dir_ / "server.log").string());
    conn_ = mysql_init(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Retries every 50 ms. It gives up after 30 seconds, or at once when waitpid with WNOHANG
    // shows that the server has already exited.
    while (mysql_real_connect(conn_, nullptr, "root", nullptr, nullptr, 0, socket.c_str(), 0) == nullptr) {
      if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, &status, WNOHANG) == pid_) {
        Fail("mariadbd did not start: " + std::string(mysql_error(conn_)), "err.log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Set once connected: a charset option does not outlive a failed attempt,
    // and the client's own default is its build's. The library learns the
    // charset, the session also the collation.
    const std::string names = "SET NAMES " + std::string(kCharset) + " COLLATE " + std::string(kCollation);
    if (mysql_set_character_set(conn_, kCharset) != 0 || mysql_query(conn_, names.c_str()) != 0) {
      Fail(std::string("cannot set the connection's charset: ") + mysql_error(conn_), "err.log");
    }
    // Every statement from MariaDb runs in this database t, which uses the same charset and
    // collation as the server.
    const std::string create =
        "CREATE DATABASE t CHARACTER SET " + std::string(kCharset) + " COLLATE " + std::string(kCollation);
    if (mysql_query(conn_, create.c_str()) != 0 || mysql_select_db(conn_, "t") != 0) {
      Fail(std::string("cannot create the test database: ") + mysql_error(conn_), "err.log");
    }
  }

  ~Server() { Stop(); }

  MYSQL* conn() { return conn_; }

 private:
  // Closes the client before terminating the server, then reaps it. Clearing conn_ and pid_ makes
  // a second call touch neither. The directory is removed with errors ignored.
  void Stop() {
    if (conn_ != nullptr) mysql_close(conn_);
    conn_ = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  [[noreturn]] void Fail(const std::string& what, const char* log) {
    // The log is read before Stop, because Stop deletes the directory that holds it.
    const std::string text = what + "\n" + ReadFile(dir_ / log);
    Stop();
    throw std::runtime_error(text);
  }

  fs::path dir_;
  pid_t pid_ = -1;
  MYSQL* conn_ = nullptr;
};

namespace {

// Stops the server after the last test of the binary.
class Environment : public ::testing::Environment {
 public:
  // gtest calls this after all tests. stop stays a no-op unless Get has started the server.
  void TearDown() override { stop(); }
  static inline std::function<void()> stop = [] {};
};
// Registered during static initialization, before main runs the tests; gtest takes ownership of
// the environment.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Bound arguments with the storage MYSQL_BIND points into.
class Binds {
 public:
  // The vectors are sized once and never resized, so the pointers into ints_ and times_ stay
  // valid. Doubles, strings and bytes point straight into args, which must outlive execution. bool
  // is sent as 0 or 1 in a longlong.
  explicit Binds(const std::vector<orm::Value>& args)
      : binds_(args.size()), ints_(args.size()), times_(args.size()) {
    for (size_t i = 0; i < args.size(); ++i) {
      MYSQL_BIND& b = binds_[i];
      const orm::Value& v = args[i];
      if (std::holds_alternative<std::monostate>(v)) {
        b.buffer_type = MYSQL_TYPE_NULL;
      } else if (const auto* x = std::get_if<bool>(&v)) {
        ints_[i] = *x;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &ints_[i];
      } else if (const auto* x = std::get_if<int64_t>(&v)) {
        ints_[i] = *x;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &ints_[i];
      } else if (const auto* x = std::get_if<double>(&v)) {
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(x);
      } else if (const auto* x = std::get_if<std::string>(&v)) {
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(x->data());
        b.buffer_length = x->size();
      } else if (const auto* x = std::get_if<orm::Bytes>(&v)) {
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = const_cast<char*>(x->data.data());
        b.buffer_length = x->data.size();
      } else if (const auto* x = std::get_if<orm::Time>(&v)) {
        times_[i] = ToMysqlTime(*x);
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &times_[i];
      } else {
        // Any other alternative is recorded here. Run returns this error before binding anything.
        error = "a list argument must be expanded by Query::Render first";
      }
    }
  }
  // Gives null when there are no arguments; Run then skips binding.
  MYSQL_BIND* data() { return binds_.empty() ? nullptr : binds_.data(); }
  orm::Error error;

 private:
  std::vector<MYSQL_BIND> binds_;
  std::vector<long long> ints_;
  std::vector<MYSQL_TIME> times_;
};

// Each call gets its own statement handle, closed when the Stmt leaves scope.
struct Stmt {
  explicit Stmt(MYSQL* conn) : s(mysql_stmt_init(conn)) {}
  ~Stmt() { mysql_stmt_close(s); }
  orm::Error Fail() const { return std::string(mysql_stmt_error(s)); }
  MYSQL_STMT* s;
};

// Order of checks: prepare, build binds, compare the placeholder count with args, bind, execute. A
// prepare error is reported before an argument error.
orm::Error Run(Stmt& stmt, const std::string& sql, const std::vector<orm::Value>& args) {
  if (mysql_stmt_prepare(stmt.s, sql.data(), sql.size()) != 0) return stmt.Fail().value() + " in: " + sql;
  Binds binds(args);
  if (binds.error) return binds.error;
  if (mysql_stmt_param_count(stmt.s) != args.size()) return "argument count differs in: " + sql;
  if (!args.empty() && mysql_stmt_bind_param(stmt.s, binds.data()) != 0) return stmt.Fail();
  if (mysql_stmt_execute(stmt.s) != 0) return stmt.Fail().value() + " in: " + sql;
  return std::nullopt;
}

}  // namespace

// The first call starts the server. If that fails, the process prints the error and exits with
// status 1. The MariaDb object is never deleted; TearDown only releases its server.
MariaDb& MariaDb::Get() {
  static MariaDb* db = [] {
    auto* d = new MariaDb;
    try {
      d->server_ = std::make_unique<Server>();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      std::exit(1);
    }
    Environment::stop = [d] { d->server_.reset(); };
    return d;
  }();
  return *db;
}

MariaDb::~MariaDb() = default;

orm::Error MariaDb::Exec(const std::string& sql, const std::vector<orm::Value>& args) {
  Stmt stmt(server_->conn());
  return Run(stmt, sql, args);
}

// kinds gives one entry per result column, in order; it decides both the fetch buffer and the
// orm::Value type returned.
orm::Result<Rows> MariaDb::Select(const std::string& sql, const std::vector<orm::Value>& args,
                                  const std::vector<orm::Kind>& kinds) {
  Stmt stmt(server_->conn());
  if (auto err = Run(stmt, sql, args)) return {{}, err};
  // Makes store_result fill in each field's max_length. The default case below uses it to size
  // variable-length buffers.
  const my_bool update_max = 1;
  mysql_stmt_attr_set(stmt.s, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
  // Buffers the whole result on the client before fetching.
  if (mysql_stmt_store_result(stmt.s) != 0) return {{}, stmt.Fail()};
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt.s);
  if (meta == nullptr || mysql_num_fields(meta) != kinds.size()) {
    if (meta != nullptr) mysql_free_result(meta);
    return {{}, "result has another column count than the kinds given"};
  }
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  const size_t n = kinds.size();
  std::vector<MYSQL_BIND> binds(n);
  std::vector<std::string> bufs(n);
  std::vector<long long> ints(n);
  std::vector<double> doubles(n);
  std::vector<MYSQL_TIME> times(n);
  std::vector<unsigned long> lengths(n);
  std::vector<my_bool> nulls(n);
  // Integers, bools and durations all fetch as longlong. Floats fetch as double and times as
  // MYSQL_TIME. Every other kind fetches as a blob into a string buffer.
  for (size_t i = 0; i < n; ++i) {
    MYSQL_BIND& b = binds[i];
    b.length = &lengths[i];
    b.is_null = &nulls[i];
    switch (kinds[i]) {
      case orm::Kind::kInt32:
      case orm::Kind::kInt64:
      case orm::Kind::kBool:
      case orm::Kind::kDuration:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &ints[i];
        break;
      case orm::Kind::kFloat:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &doubles[i];
        break;
      case orm::Kind::kTime:
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &times[i];
        break;
      default:
        // Sized to the longest value in the column plus one byte, so even a column of empty values
        // gets a buffer of nonzero length.
        bufs[i].resize(fields[i].max_length + 1);
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = bufs[i].data();
        b.buffer_length = bufs[i].size();
        break;
    }
  }
  // Freed only after every buffer is set up; the binds do not point into the metadata.
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt.s, binds.data()) != 0) return {{}, stmt.Fail()};
  Rows rows;
  while (true) {
    const int rc = mysql_stmt_fetch(stmt.s);
    if (rc == MYSQL_NO_DATA) break;
    // On an error, the rows fetched so far are returned together with the error.
    if (rc != 0) return {std::move(rows), rc == MYSQL_DATA_TRUNCATED ? "data truncated" : stmt.Fail()};
    auto& row = rows.emplace_back();
    for (size_t i = 0; i < n; ++i) {
      if (nulls[i]) {
        row.emplace_back(std::monostate{});
        continue;
      }
      switch (kinds[i]) {
        case orm::Kind::kInt32:
        case orm::Kind::kInt64:
        case orm::Kind::kBool:
        case orm::Kind::kDuration:
          // Bool and duration columns come back as int64_t, not as bool or a duration type.
          row.emplace_back(int64_t{ints[i]});
          break;
        case orm::Kind::kFloat:
          row.emplace_back(doubles[i]);
          break;
        case orm::Kind::kTime:
          row.emplace_back(FromMysqlTime(times[i]));
          break;
        case orm::Kind::kText:
          // lengths holds each value's real length; the buffer may be longer.
          row.emplace_back(bufs[i].substr(0, lengths[i]));
          break;
        default:
          row.emplace_back(orm::Bytes{bufs[i].substr(0, lengths[i])});
          break;
      }
    }
  }
  return {std::move(rows), std::nullopt};
}

// Columns keep their order, and an explicit sql_type overrides SqlType. Primary key columns form
// one composite key in column order; each index covers one column. Example: id (primary) plus name
// with index n gives CREATE TABLE `t` (`id` …, `name` longtext, PRIMARY KEY (`id`), INDEX `n`
// (`name`)).
std::string CreateTableSql(const orm::Table& table) {
  std::string sql = "CREATE TABLE " + Quote(table.name) + " (";
  std::vector<std::string> keys;
  std::vector<std::string> indexes;
  for (const auto& c : table.columns) {
    sql += Quote(c.name) + " " + (c.sql_type.empty() ? SqlType(c) : std::string(c.sql_type));
    if (!c.default_expr.empty()) sql += " DEFAULT " + std::string(c.default_expr);
    if (c.auto_increment) sql += " AUTO_INCREMENT";
    if (c.primary_key) keys.push_back(Quote(c.name));
    if (!c.index.empty()) indexes.push_back("INDEX " + Quote(c.index) + " (" + Quote(c.name) + ")");
    sql += ", ";
  }
  std::string tail;
  if (!keys.empty()) {
    tail = "PRIMARY KEY (";
    for (size_t i = 0; i < keys.size(); ++i) tail += (i ? ", " : "") + keys[i];
    tail += ")";
  }
  for (const auto& idx : indexes) tail += (tail.empty() ? "" : ", ") + idx;
  // Without a key or index, this drops the trailing ", " left by the last column.
  if (tail.empty()) sql.resize(sql.size() - 2);
  return sql + tail + ")";
}

std::string ForMariaDb(std::string sql) {
  const auto replace = [&sql](std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so replacement text is never scanned again.
    for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size())) {
      sql.replace(at, from.size(), to);
    }
  };
  replace("(UUID_TO_BIN(UUID()))", "(unhex(replace(uuid(),'-','')))");
  // The leading space restricts the match to a type word that follows a space.
  replace(" bytea", " longblob");
  return sql;
}

orm::Error MariaDb::CreateTable(const orm::Table& table) {
  // The table is dropped first, so each call starts from an empty table.
  if (auto err = Exec("DROP TABLE IF EXISTS " + Quote(table.name))) return err;
  return Exec(ForMariaDb(CreateTableSql(table)));
}

orm::Error MariaDb::Insert(const orm::Table& table, const std::vector<orm::Value>& values,
                           const std::set<std::string>& omit) {
  std::string names;
  std::string marks;
  std::vector<orm::Value> args;
  // Values pair with columns by position, and any extra on either side is ignored. Columns named
  // in omit get their defaults, such as an auto-increment key.
  for (size_t i = 0; i < table.columns.size() && i < values.size(); ++i) {
    if (omit.count(std::string(table.columns[i].name))) continue;
    names += (names.empty() ? "" : ", ") + Quote(table.columns[i].name);
    marks += marks.empty() ? "?" : ", ?";
    args.push_back(values[i]);
  }
  return Exec("INSERT INTO " + Quote(table.name) + " (" + names + ") VALUES (" + marks + ")", args);
}

orm::Result<Rows> MariaDb::Fetch(const orm::Table& table, const orm::Query& where) {
  std::string names;
  std::string order;
  std::vector<orm::Kind> kinds;
  for (const auto& c : table.columns) {
    names += (names.empty() ? "" : ", ") + Quote(c.name);
    kinds.push_back(c.kind);
    // Each primary key column overwrites order, so rows are sorted by the last primary key column
    // only.
    if (c.primary_key) order = " ORDER BY " + Quote(c.name);
  }
  auto [sql, err] = where.Render();
  if (err) return {{}, err};
  // An empty rendered condition selects every row.
  const std::string cond = sql.text.empty() ? "" : " WHERE " + sql.text;
  return Select("SELECT " + names + " FROM " + Quote(table.name) + cond + order, sql.args, kinds);
}

}  // namespace teleop::testing
