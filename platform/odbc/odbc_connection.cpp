/*
 * Opens ODBC connections meant for reading and returns query and catalogue results as UTF-8 text.
 * Connect checks the string, opens the handle, tests how the driver carries text and picks a
 * read-only method; Query, Tables and Columns fail until it has succeeded. Each of these three
 * makes a statement, lets Fetch copy the rows, frees the statement and then calls RollBack. TImpl
 * holds what they share: Narrow selects the narrow or wide calls, Kind the read-only method, and
 * ConnectionString the secrets to remove from messages. The ODBC environment is shared by the
 * whole process.
 */
#include "platform/odbc/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <locale.h>
#include <mutex>

#include "platform/odbc/connection_string.h"
#include "platform/utf8.h"

namespace quillan::platform::odbc {
namespace {

using TWide = std::basic_string<SQLWCHAR>;

// Converts UTF-8 to UTF-16. NextCodePoint moves i forward, and a byte it reports as invalid
// becomes U+FFFD. Code points from 0x10000 up need two units: 0x1F600 less 0x10000 is 0xF600,
// which gives 0xD83D and 0xDE00.
TWide ToWide(std::string_view Text) {
  TWide out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    std::uint32_t cp = NextCodePoint(Text, i);
    if (cp >= InvalidByteBase) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(cp));
    }
  }
  return out;
}

// The reverse of ToWide: 0xD83D and 0xDE00 join to 0x1F600 again. A surrogate without its partner
// becomes U+FFFD, so the output stays valid UTF-8. It appends, which lets Fetch build a long value
// from several parts.
void AppendNarrow(std::string& Out, const SQLWCHAR* Text, std::size_t Length) {
  for (std::size_t i = 0; i < Length; ++i) {
    char32_t cp = Text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Length && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUTF8(Out, cp);
  }
}

std::string ToNarrow(const SQLWCHAR* Text, std::size_t Length) {
  std::string out;
  out.reserve(Length);
  AppendNarrow(out, Text, Length);
  return out;
}

// Max bounds the search for the closing zero, so a buffer filled to its end is not read past.
std::size_t WideLength(const SQLWCHAR* Text, std::size_t Max) {
  std::size_t n = 0;
  while (n < Max && Text[n] != 0) ++n;
  return n;
}

// Made once, on first use, and kept until the process ends. If the allocation fails, the null
// handle is kept as well, so callers test for SQL_NULL_HENV. The version must be set before a
// connection handle can be allocated from it.
SQLHENV Environment() {
  static SQLHENV env = [] {
    SQLHENV h = SQL_NULL_HENV;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
      SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return h;
  }();
  return env;
}

// The driver manager's catalogue calls walk one environment: one caller at a time.
std::mutex& CatalogueLock() {
  static std::mutex lock;
  return lock;
}

// Joins up to five diagnostic records as "state message", separated by "; ". Reading stops at the
// first number without a record. The text can quote the connection string, so TImpl::Error passes
// it through RedactSecrets.
std::string Diagnostics(SQLSMALLINT Type, SQLHANDLE Handle, bool Narrow) {
  std::string text;
  for (SQLSMALLINT i = 1; i <= 5; ++i) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string record;
    if (Narrow) {
      SQLCHAR state[6] = {}, message[1024] = {};
      if (!SQL_SUCCEEDED(SQLGetDiagRec(Type, Handle, i, state, &native, message, 1024, &length))) break;
      record = std::string(reinterpret_cast<const char*>(state)) + " " + reinterpret_cast<const char*>(message);
    } else {
      SQLWCHAR state[6] = {}, message[1024] = {};
      if (!SQL_SUCCEEDED(SQLGetDiagRecW(Type, Handle, i, state, &native, message, 1024, &length))) break;
      record = ToNarrow(state, WideLength(state, 5)) + " " + ToNarrow(message, WideLength(message, 1024));
    }
    if (!text.empty()) text += "; ";
    text += record;
  }
  return text.empty() ? "unknown ODBC error" : text;
}

// The driver manager passes text between the wide calls and a driver that has only narrow
// entry points in the application's character set, which it takes from the calling
// thread's LC_CTYPE when the connection handle is made (unixODBC). Ours is UTF-8, whatever
// the process's locale: the handle is made under a UTF-8 one.
SQLRETURN AllocateConnection(SQLHENV Env, SQLHDBC& Dbc) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // uselocale changes only the calling thread and returns the locale it had, which is put back
  // after the allocation. Without a C.UTF-8 locale the handle is made under the thread's own.
  const locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
  if (previous != nullptr) uselocale(previous);
  return rc;
}

// True when text outside ASCII and beyond the 16-bit range comes back unchanged through the
// driver's wide path; the driver manager's conversion for narrow drivers carries 16-bit
// units only.
bool WidePathKeepsText(SQLHDBC Dbc) {
  const TWide probe = ToWide("SELECT '\xC3\xA4\xE6\x9D\xB1\xF0\x9F\x98\x80'");
  SQLWCHAR out[64] = {};
  SQLINTEGER length = 0;
  TWide in = probe;
  const SQLRETURN rc = SQLNativeSqlW(Dbc, in.data(), static_cast<SQLINTEGER>(in.size()), out, 64, &length);
  if (!SQL_SUCCEEDED(rc)) return true;  // nothing known: the wide path stays
  // The length is compared first, in 16-bit units and not in characters; a driver that drops or
  // splits units fails here before the contents are looked at.
  return length == static_cast<SQLINTEGER>(probe.size()) && std::equal(probe.begin(), probe.end(), out);
}

// Walks the driver manager's list with one FIRST call and then NEXT calls. The position in the
// list is kept in the shared environment, so two walks at once would disturb each other; the lock
// is held throughout.
std::vector<std::pair<std::string, std::string>> ListNames(bool Drivers) {
  std::lock_guard lock(CatalogueLock());
  std::vector<std::pair<std::string, std::string>> out;
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV) return out;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // The bound ends the walk even if the driver manager never reports the end of its list.
  for (int guard = 0; guard < 10000; ++guard) {
    SQLWCHAR name[512] = {}, description[2048] = {};
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    const SQLRETURN rc = Drivers ? SQLDriversW(env, direction, name, 512, &nameLength, description, 2048, &descriptionLength)
                                 : SQLDataSourcesW(env, direction, name, 512, &nameLength, description, 2048, &descriptionLength);
    if (!SQL_SUCCEEDED(rc)) break;
    // Lengths are measured in the buffers, because the returned ones give the full length even
    // when the text was cut to fit.
    out.emplace_back(ToNarrow(name, WideLength(name, 512)), ToNarrow(description, WideLength(description, 2048)));
    direction = SQL_FETCH_NEXT;
  }
  return out;
}

enum class TReadOnlyKind { SQLitePragma, ReadOnlyTransaction, RolledBack };

// Frees its handle when it goes out of scope, so the early returns in Direct and the functions
// that fetch do not leak it. It must end before the connection handle is freed.
struct TStatement {
  SQLHSTMT H = SQL_NULL_HSTMT;
  ~TStatement() {
    if (H != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, H);
  }
};

}  // namespace

std::vector<std::pair<std::string, std::string>> InstalledDrivers() { return ListNames(true); }
std::vector<std::pair<std::string, std::string>> InstalledDataSources() { return ListNames(false); }

struct TOdbcConnection::TImpl {
  SQLHDBC Dbc = SQL_NULL_HDBC;
  // Separate from Dbc because a handle can exist before it is connected, and SQLDisconnect is only
  // for a connected one.
  bool Open = false;
  std::string ConnectionString;  // as given: its secrets are redacted from messages
  std::string DBMS;
  std::string Quote;
  TReadOnlyKind Kind = TReadOnlyKind::RolledBack;
  // The driver's wide path loses text: statements, names and messages go through its
  // narrow entry points as UTF-8 (what the SQLite driver, say, expects there).
  bool Narrow = false;

  // Works only if ConnectionString is set before the failing call, which is why Connect stores it
  // first.
  std::string Error(SQLSMALLINT Type, SQLHANDLE Handle) const {
    return RedactSecrets(Diagnostics(Type, Handle, Narrow), ConnectionString);
  }

  SQLRETURN ExecDirect(SQLHSTMT H, std::string_view Sql) const {
    if (Narrow) {
      // A copy is needed because the ODBC call takes a pointer to non-const text; the length is
      // passed, so no closing zero is relied on.
      std::string text(Sql);
      return SQLExecDirect(H, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }
    TWide text = ToWide(Sql);
    return SQLExecDirectW(H, text.data(), static_cast<SQLINTEGER>(text.size()));
  }

  // The call's result is not checked: the buffer starts zeroed, so a failure gives an empty name
  // and the column keeps its place.
  std::string ColumnName(SQLHSTMT H, SQLUSMALLINT Column) const {
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (Narrow) {
      SQLCHAR name[1024] = {};
      SQLDescribeCol(H, Column, name, 1024, &length, &type, &size, &digits, &nullable);
      return reinterpret_cast<const char*>(name);
    }
    SQLWCHAR name[512] = {};
    SQLDescribeColW(H, Column, name, 512, &length, &type, &size, &digits, &nullable);
    return ToNarrow(name, WideLength(name, 512));
  }

  // Runs a statement whose rows do not matter, such as the read-only guards. Err is written only
  // on failure.
  bool Direct(const char* Sql, std::string& Err) {
    TStatement s;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &s.H))) {
      Err = Error(SQL_HANDLE_DBC, Dbc);
      return false;
    }
    const SQLRETURN rc = ExecDirect(s.H, Sql);
    // ODBC 3 returns SQL_NO_DATA for a statement that ran but touched no rows, so it is not an
    // error here.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      Err = Error(SQL_HANDLE_STMT, s.H);
      return false;
    }
    return true;
  }

  // Ends the statement's transaction without keeping anything it did.
  void RollBack() {
    // SQLite connections stay in autocommit mode, so there is no open transaction to end.
    if (Kind != TReadOnlyKind::SQLitePragma) SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK);
  }

  // Reads every result row of an executed statement.
  bool Fetch(SQLHSTMT H, std::size_t MaxRows, TOdbcTable& Result, std::string& Err) {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(H, &columns))) {
      Err = Error(SQL_HANDLE_STMT, H);
      return false;
    }
    Result.Columns.clear();
    Result.Rows.clear();
    for (SQLUSMALLINT c = 1; c <= columns; ++c) Result.Columns.push_back(ColumnName(H, c));
    std::vector<SQLWCHAR> buffer(512);
    for (;;) {
      // Checked before fetching, so the limit holds even when the driver ignores
      // SQL_ATTR_MAX_ROWS; 0 means no limit.
      if (MaxRows != 0 && Result.Rows.size() >= MaxRows) break;
      const SQLRETURN rc = SQLFetch(H);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        Err = Error(SQL_HANDLE_STMT, H);
        return false;
      }
      std::vector<std::string> row(static_cast<std::size_t>(columns));
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        std::string& cell = row[c - 1];
        // SQLGetData hands out a long value in parts, one per call. A value of 1200 units comes as
        // 511, 511 and 178, since one of the 512 places goes to the closing zero. The bound stops
        // a driver that keeps reporting more.
        for (int part = 0; part < 1 << 20; ++part) {
          SQLLEN indicator = 0;
          const SQLRETURN g = SQLGetData(H, c, SQL_C_WCHAR, buffer.data(),
                                         static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
          // A database NULL leaves the cell empty, so the result does not tell it from an empty
          // string.
          if (g == SQL_NO_DATA || indicator == SQL_NULL_DATA) break;
          if (!SQL_SUCCEEDED(g)) {
            Err = Error(SQL_HANDLE_STMT, H);
            return false;
          }
          const std::size_t room = buffer.size() - 1;
          // The indicator is the number of bytes left before this call, or SQL_NO_TOTAL when the
          // driver cannot say. Only when that is more than fits is the buffer full and another
          // call needed; other warnings fall through to the last part.
          if (g == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator / static_cast<SQLLEN>(sizeof(SQLWCHAR)) > static_cast<SQLLEN>(room))) {
            AppendNarrow(cell, buffer.data(), room);
            continue;  // more of this value follows
          }
          AppendNarrow(cell, buffer.data(), static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
          break;
        }
      }
      Result.Rows.push_back(std::move(row));
    }
    return true;
  }

  // A statement handle with the query time-out and row limit set.
  bool NewStatement(TStatement& S, std::size_t MaxRows, std::string& Err) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &S.H))) {
      Err = Error(SQL_HANDLE_DBC, Dbc);
      return false;
    }
    // The results of these settings are not checked: a driver may refuse one and the statement
    // still runs. Fetch applies the row limit itself and only moves forward.
    SQLSetStmtAttr(S.H, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kQueryTimeoutSeconds)), 0);
    SQLSetStmtAttr(S.H, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(S.H, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    if (MaxRows != 0)
      SQLSetStmtAttr(S.H, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(MaxRows)), 0);
    return true;
  }
};

TOdbcConnection::TOdbcConnection() : FImpl(std::make_unique<TImpl>()) {}
TOdbcConnection::~TOdbcConnection() { Disconnect(); }

bool TOdbcConnection::Connected() const { return FImpl->Open; }
const std::string& TOdbcConnection::DBMSName() const { return FImpl->DBMS; }

// Order matters throughout: the string is checked before a handle exists, the text path is tested
// before messages are read as narrow or wide, and the read-only setup comes last. A failure leaves
// the object disconnected, and an earlier connection is closed in any case.
bool TOdbcConnection::Connect(std::string_view ConnectionString, std::string& Error, std::vector<std::string>* Notes) {
  Disconnect();
  TImpl& d = *FImpl;
  d.ConnectionString = std::string(ConnectionString);
  std::vector<std::string> drivers;
  for (auto& [name, description] : InstalledDrivers()) drivers.push_back(name);
  TConnectionCheck check = CheckConnectionString(ConnectionString, drivers);
  // Filled before the verdict is tested, so a refused string still returns the notes gathered up
  // to the refusal.
  if (Notes) *Notes = check.Notes;
  if (!check.Allowed) {
    Error = RedactSecrets(check.Error, ConnectionString);
    return false;
  }
  // The PostgreSQL driver's own logs would record the password: keep them off whatever its
  // installation defaults are.
  const std::string driver = PairValue(check.Pairs, "Driver");
  std::string lowerDriver;
  for (char c : driver) lowerDriver.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // CheckConnectionString has refused these two keywords in the caller's text, so the pairs added
  // here are the only ones of their name.
  if (lowerDriver.find("postgres") != std::string::npos) {
    check.Pairs.push_back({"CommLog", "0"});
    check.Pairs.push_back({"Debug", "0"});
  }
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV || !SQL_SUCCEEDED(AllocateConnection(env, d.Dbc))) {
    Error = "The ODBC driver manager could not be initialised";
    d.Dbc = SQL_NULL_HDBC;
    return false;
  }
  SQLSetConnectAttr(d.Dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0);
  SQLSetConnectAttr(d.Dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0);
  // Through the narrow entry point: the driver manager passes it on as it stands (UTF-8) to
  // drivers that have one, while it would cut a wide one to bytes for a driver without wide
  // entry points, before it has chosen a conversion (a file path outside ASCII then names
  // another file).
  std::string text = BuildConnectionString(check.Pairs);
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  // SQL_DRIVER_NOPROMPT makes a missing setting an error instead of opening a dialog. The
  // completed string in out is not used.
  const SQLRETURN rc = SQLDriverConnect(d.Dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLSMALLINT>(text.size()), out, 1024, &outLength,
                                        SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The message has to be read before the handle is freed, as the diagnostic records belong to
    // the handle.
    Error = d.Error(SQL_HANDLE_DBC, d.Dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, d.Dbc);
    d.Dbc = SQL_NULL_HDBC;
    return false;
  }
  // Set before the remaining steps so that Disconnect, if the read-only setup fails, also ends the
  // session and does not just free the handle.
  d.Open = true;
  d.Narrow = !WidePathKeepsText(d.Dbc);
  // ODBC lets a driver treat this as a mere hint, so the method chosen by Kind below is applied as
  // well.
  SQLSetConnectAttr(d.Dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);

  SQLWCHAR info[256] = {};
  SQLSMALLINT infoLength = 0;
  SQLGetInfoW(d.Dbc, SQL_DBMS_NAME, info, sizeof info, &infoLength);
  d.DBMS = ToNarrow(info, WideLength(info, 255));
  // Cleared so that a failing second call leaves an empty quote mark and not the database name.
  std::fill(std::begin(info), std::end(info), 0);
  SQLGetInfoW(d.Dbc, SQL_IDENTIFIER_QUOTE_CHAR, info, sizeof info, &infoLength);
  d.Quote = ToNarrow(info, WideLength(info, 255));
  // ODBC reports a single blank when the source has no quoting of identifiers; QuoteIdentifier
  // takes the empty string as that sign.
  if (d.Quote == " ") d.Quote.clear();

  std::string lowerDBMS;
  for (char c : d.DBMS) lowerDBMS.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  bool ready = true;
  if (lowerDBMS.find("sqlite") != std::string::npos) {
    d.Kind = TReadOnlyKind::SQLitePragma;
    ready = d.Direct("PRAGMA query_only=1", Error);
  } else {
    d.Kind = lowerDBMS.find("postgres") != std::string::npos || lowerDBMS.find("mysql") != std::string::npos ||
                     lowerDBMS.find("mariadb") != std::string::npos
                 ? TReadOnlyKind::ReadOnlyTransaction
                 : TReadOnlyKind::RolledBack;
    // With autocommit on, each statement would be committed as it ends and RollBack would have
    // nothing to undo. A driver that cannot switch it off is therefore not used.
    ready = SQL_SUCCEEDED(SQLSetConnectAttr(d.Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    if (!ready) Error = d.Error(SQL_HANDLE_DBC, d.Dbc);
  }
  if (!ready) {
    // Error is put together before Disconnect, which needs no message of its own; the prefix keeps
    // the driver's text after it.
    Error = "The connection could not be made read-only: " + Error;
    Disconnect();
    return false;
  }
  return true;
}

void TOdbcConnection::Disconnect() {
  TImpl& d = *FImpl;
  if (d.Dbc == SQL_NULL_HDBC) return;
  if (d.Open) {
    // ODBC refuses to disconnect while a transaction is open, so it is ended first.
    d.RollBack();
    SQLDisconnect(d.Dbc);
  }
  // Also reached for a handle that was never connected. Resetting Dbc makes a second call return
  // at once, as the destructor's call does after an explicit Disconnect.
  SQLFreeHandle(SQL_HANDLE_DBC, d.Dbc);
  d.Dbc = SQL_NULL_HDBC;
  d.Open = false;
  d.Narrow = false;
  d.DBMS.clear();
  d.Quote.clear();
}

// Doubles each quote mark inside the name: with the mark '"', a"b becomes "a""b". Without a quote
// mark only letters, digits and '_' are let through, and other names give an empty string, which
// the caller must treat as a failure.
std::string TOdbcConnection::QuoteIdentifier(std::string_view Name) const {
  const std::string& q = FImpl->Quote;
  if (q.empty()) {
    const bool plain = !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    return plain ? std::string(Name) : std::string();
  }
  std::string out = q;
  for (std::size_t i = 0; i < Name.size();) {
    // Compares the whole mark, since ODBC returns it as a string that may be longer than one
    // character.
    if (Name.compare(i, q.size(), q) == 0) {
      out += q;
      out += q;
      i += q.size();
    } else {
      out.push_back(Name[i++]);
    }
  }
  return out + q;
}

// Runs the guard, then the caller's statement, then rolls back whether it worked or not. If
// execution fails, Result is left as it was; if fetching fails, it can hold the rows read so far,
// so only a true return makes it usable.
bool TOdbcConnection::Query(std::string_view Sql, std::size_t MaxRows, TOdbcTable& Result, std::string& Error) {
  TImpl& d = *FImpl;
  if (!d.Open) {
    Error = "not connected";
    return false;
  }
  // Set again before every statement: an earlier statement may have switched it off.
  const char* guard = d.Kind == TReadOnlyKind::ReadOnlyTransaction ? "SET TRANSACTION READ ONLY"
                      : d.Kind == TReadOnlyKind::SQLitePragma     ? "PRAGMA query_only=1"
                                                                  : nullptr;
  // If the guard fails, the caller's statement is not sent at all.
  if (guard != nullptr && !d.Direct(guard, Error)) {
    d.RollBack();
    return false;
  }
  bool ok = false;
  {
    // The block ends before RollBack, so the statement and its cursor are freed before the
    // transaction is.
    TStatement s;
    if (d.NewStatement(s, MaxRows, Error)) {
      const SQLRETURN rc = d.ExecDirect(s.H, Sql);
      if (SQL_SUCCEEDED(rc))
        ok = d.Fetch(s.H, MaxRows, Result, Error);
      else
        Error = d.Error(SQL_HANDLE_STMT, s.H);
    }
  }
  d.RollBack();
  return ok;
}

// Null for catalogue, schema, table and type means no filter. No guard is sent, because no SQL
// from the caller runs; the rollback still ends a transaction the catalogue call may have opened.
bool TOdbcConnection::Tables(TOdbcTable& Result, std::string& Error) {
  TImpl& d = *FImpl;
  if (!d.Open) {
    Error = "not connected";
    return false;
  }
  bool ok = false;
  {
    TStatement s;
    if (d.NewStatement(s, 0, Error)) {
      if (SQL_SUCCEEDED(SQLTablesW(s.H, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
        ok = d.Fetch(s.H, 0, Result, Error);
      else
        Error = d.Error(SQL_HANDLE_STMT, s.H);
    }
  }
  d.RollBack();
  return ok;
}

bool TOdbcConnection::Columns(std::string_view Table, std::vector<std::string>& Names, std::string& Error) {
  TImpl& d = *FImpl;
  if (!d.Open) {
    Error = "not connected";
    return false;
  }
  TOdbcTable result;
  bool ok = false;
  {
    TStatement s;
    if (d.NewStatement(s, 0, Error)) {
      SQLRETURN rc;
      // The name must take the same path as statements do, or a driver that loses wide text would
      // look for another name.
      if (d.Narrow) {
        std::string table(Table);
        rc = SQLColumns(s.H, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(table.data()),
                        static_cast<SQLSMALLINT>(table.size()), nullptr, 0);
      } else {
        TWide table = ToWide(Table);
        rc = SQLColumnsW(s.H, nullptr, 0, nullptr, 0, table.data(), static_cast<SQLSMALLINT>(table.size()), nullptr, 0);
      }
      if (SQL_SUCCEEDED(rc))
        ok = d.Fetch(s.H, 0, result, Error);
      else
        Error = d.Error(SQL_HANDLE_STMT, s.H);
    }
  }
  d.RollBack();
  // Cleared on failure too, so names from an earlier call do not remain.
  Names.clear();
  // ODBC fixes the order of the SQLColumns result: catalogue, schema, table, then the column name,
  // which is index 3. Rows too short to have one are skipped.
  if (ok)
    for (const auto& row : result.Rows)
      if (row.size() > 3) Names.push_back(row[3]);
  return ok;
}

}  // namespace quillan::platform::odbc
