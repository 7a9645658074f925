// The ODBC layer: connection strings (tokenizer, masking, the deny table), the read-only
// statement check, data protection, and real connections to SQLite files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "platform/data_protection.h"
#include "platform/odbc/connection_string.h"
#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/sql_guard.h"

namespace quillan::platform::odbc {
namespace {

namespace fs = std::filesystem;

TEST(ConnectionString, TokenizerReadsBracesQuotesAndLines) {
  const auto pairs = ParseConnectionString(
      "Driver={SQLite3};\r\n Database = /tmp/a b.db ;\r\nPwd={se;cr}}et};Extended Properties=\"Excel 8.0;HDR=Yes\";"
      "Jet OLEDB:Database Password='it''s';Flag");
  // The semicolons inside braces and quotes must not split a pair, and Flag counts as a pair
  // without an equals sign. A wrong count stops the test here, before the indexes below run past
  // the end.
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(pairs[0].Keyword, "Driver");
  EXPECT_EQ(pairs[0].Value, "SQLite3");
  EXPECT_EQ(pairs[1].Keyword, "Database");
  // Blanks around the keyword and the value are dropped, the one inside the path stays.
  EXPECT_EQ(pairs[1].Value, "/tmp/a b.db");
  // Inside braces a doubled closing brace stands for one, so se;cr}}et reads as se;cr}et.
  EXPECT_EQ(pairs[2].Value, "se;cr}et");
  EXPECT_EQ(pairs[3].Value, "Excel 8.0;HDR=Yes");
  EXPECT_EQ(pairs[4].Keyword, "Jet OLEDB:Database Password");
  EXPECT_EQ(pairs[4].Value, "it's");
  EXPECT_EQ(pairs[5].Keyword, "Flag");
  // Rebuilt on one line; what needs braces gets them, and it reads back the same.
  const std::string rebuilt = BuildConnectionString(pairs);
  EXPECT_EQ(rebuilt.find('\n'), std::string::npos);
  const auto again = ParseConnectionString(rebuilt);
  ASSERT_EQ(again.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(again[i].Value, pairs[i].Value) << rebuilt;
}

TEST(ConnectionString, SecretsAreMaskedInPlaceAndRedactedFromMessages) {
  EXPECT_TRUE(IsSecretKeyword(" PWD "));
  EXPECT_TRUE(IsSecretKeyword("Jet OLEDB:Database Password"));
  // Containing the word Password is not enough to make a keyword secret.
  EXPECT_FALSE(IsSecretKeyword("Password Policy"));
  const std::string text = "Server=db;\r\nUid=me;\r\nPassword={a;b}}c};\r\nJet OLEDB:Database Password=\"q\"\"t\";";
  const std::string masked = MaskConnectionString(text);
  // The mask replaces the whole value with its braces or quotes, while line breaks, order and the
  // other pairs stay as typed.
  EXPECT_EQ(masked, "Server=db;\r\nUid=me;\r\nPassword=****;\r\nJet OLEDB:Database Password=****;");
  // Messages carry the decoded value, not the typed one: {a;b}}c} has to be found as a;b}c, and
  // the quoted form with its doubled quote as q"t.
  EXPECT_EQ(RedactSecrets("login failed for a;b}c with q\"t", text), "login failed for **** with ****");
}

TEST(ConnectionString, TheDenyTableRefusesEveryDangerousKeyword) {
  const std::vector<std::string> drivers = {"SQLite3", "PostgreSQL Unicode"};
  // Refusals cover keywords in any case and with blanks around them, a driver given as a path or
  // library file name, and a foreign provider. Each text is traced, so a failure shows which one
  // got through.
  for (const char* text : {"Driver={SQLite3};Database=x;LoadExt=/tmp/evil.so;", "Driver=SQLite3;Tracefile=/tmp/t;",
                           "Driver={PostgreSQL Unicode};Debug=1;", "Driver={PostgreSQL Unicode};CommLog=1;",
                           "Driver={PostgreSQL Unicode};Logdir=/tmp;", "FILEDSN=/tmp/x.dsn;", "DSN=x;SAVEFILE=/tmp/y;",
                           "Driver=/tmp/evil.so;", "Driver={libsqlite3odbc.so};", "Provider=sqloledb;Server=x;",
                           "Driver={SQLite3};  loadext = x;"}) {
    SCOPED_TRACE(text);
    const auto check = CheckConnectionString(text, drivers);
    EXPECT_FALSE(check.Allowed);
    EXPECT_FALSE(check.Error.empty());
  }
  const auto ok = CheckConnectionString("Provider=MSDASQL;Driver={SQLite3};Database=/tmp/x;", drivers);
  ASSERT_TRUE(ok.Allowed) << ok.Error;
  // The provider pair is dropped and leaves one note. SQLite3 loses its braces because nothing in
  // the value needs them.
  EXPECT_EQ(BuildConnectionString(ok.Pairs), "Driver=SQLite3;Database=/tmp/x;");
  EXPECT_EQ(ok.Notes.size(), 1u);
}

TEST(SqlGuard, OnlyOneReadingStatementPasses) {
  struct Case {
    const char* Sql;
    bool Allowed;
  } cases[] = {
      {"SELECT * FROM t", true},
      {"  select name from \"odd;name\" where x = 'a;b -- c' -- trailing; comment", true},
      {"WITH c AS (SELECT 1) SELECT * FROM c;", true},
      {"/* lead */ SELECT [x]]y] FROM `t``q`", true},
      {"SELECT 1; DELETE FROM t", false},
      {"SELECT 1;;", true},
      {"INSERT INTO t VALUES (1)", false},
      {"PRAGMA query_only=0", false},
      {"WITH x AS (SELECT 1) DELETE FROM t", false},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", false},
      {"SELECT * INTO copy FROM t", false},
      {"SELECT 'unclosed", false},
      {"", false},
      {"-- only a comment", false},
      {"SELECT set_config('default_transaction_read_only', 'off', false)", true},  // the database refuses writes
  };
  // The table pairs near misses: a listed word inside quotes passes, the same word bare is refused
  // even as a table name, and a second semicolon is fine where a second statement is not.
  for (const auto& k : cases) EXPECT_EQ(IsSingleReadStatement(k.Sql), k.Allowed) << k.Sql;
}

TEST(DataProtection, RoundTripsAndRejectsAnythingElse) {
  // The process id keeps parallel runs apart. The variable has to be set before the first
  // ProtectData call, since the key file is expected below this directory at the end.
  const fs::path home = fs::temp_directory_path() / ("quillan_dp_" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const std::string sealed = ProtectData("p@ss;word}");
  ASSERT_EQ(sealed.rfind("dp1:", 0), 0u);
  EXPECT_EQ(sealed.find("p@ss"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(UnprotectData(sealed, plain));
  EXPECT_EQ(plain, "p@ss;word}");
  EXPECT_NE(ProtectData("p@ss;word}"), sealed);  // a fresh nonce each time
  std::string tampered = sealed;
  // Swaps the last character for a different one in either case, so the text is sure to change
  // while its length and prefix stay valid.
  tampered[tampered.size() - 1] = tampered.back() == '0' ? '1' : '0';
  EXPECT_FALSE(UnprotectData(tampered, plain));
  // Text without the dp1 prefix is refused, not handed back as if it were plain.
  EXPECT_FALSE(UnprotectData("plain older password", plain));
  const auto perms = fs::status(home / "Quillan" / "data_protection.key").permissions();
  // Exactly mode 0600: the owner reads and writes, group and others get nothing.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(home);
}

// A database file that lives as long as the object. Declare it before the connection: locals are
// destroyed in reverse order, so the connection closes before the file is removed. Two objects
// alive at once need different names, because the path holds only the name and the process id.
struct TSQLiteFile {
  fs::path Path;
  explicit TSQLiteFile(const char* Sql, const std::string& Name = "quillan_odbc_")
      : Path(fs::temp_directory_path() / (Name + std::to_string(::getpid()) + ".db")) {
    // A file left by an earlier run with the same process id would make CREATE TABLE fail.
    fs::remove(Path);
    sqlite3* db = nullptr;
    sqlite3_open(Path.c_str(), &db);
    sqlite3_exec(db, Sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~TSQLiteFile() { fs::remove(Path); }
  std::string ConnectionString() const { return "Driver={SQLite3};\r\nDatabase=" + Path.string() + ";\r\n"; }
};

TEST(OdbcConnection, SQLiteReadsQuotedNamesAndRefusesWrites) {
  // The table name holds a double quote, a closing bracket, a semicolon and a backtick, so any
  // slip in quoting breaks the statement.
  TSQLiteFile file(R"(CREATE TABLE "we""ird]; t`x" ("a""b" TEXT, n INTEGER, u TEXT); )"
                   R"(INSERT INTO "we""ird]; t`x" VALUES ('one', 1, 'Zürich'), (NULL, 2, 'Łódź');)");
  TOdbcConnection c;
  std::string error;
  ASSERT_TRUE(c.Connect(file.ConnectionString(), error)) << error;
  EXPECT_EQ(c.DBMSName(), "SQLite");
  const std::string table = c.QuoteIdentifier("we\"ird]; t`x");
  EXPECT_EQ(table, "\"we\"\"ird]; t`x\"");
  TOdbcTable rows;
  ASSERT_TRUE(c.Query("SELECT * FROM " + table, 0, rows, error)) << error;
  ASSERT_EQ(rows.Columns, (std::vector<std::string>{"a\"b", "n", "u"}));
  ASSERT_EQ(rows.Rows.size(), 2u);
  EXPECT_EQ(rows.Rows[0], (std::vector<std::string>{"one", "1", "Zürich"}));
  // The NULL in the first column arrives as an empty text.
  EXPECT_EQ(rows.Rows[1], (std::vector<std::string>{"", "2", "Łódź"}));
  // The same table object is used again, so a size of 1 also shows that a query replaces the old
  // rows instead of adding to them.
  ASSERT_TRUE(c.Query("SELECT * FROM " + table, 1, rows, error));
  EXPECT_EQ(rows.Rows.size(), 1u);  // the fetch limit

  // Writes reach SQLite and are refused by it.
  EXPECT_FALSE(c.Query("DELETE FROM " + table, 0, rows, error));
  EXPECT_FALSE(c.Query("PRAGMA query_only=0", 0, rows, error) && c.Query("DELETE FROM " + table, 0, rows, error));
  EXPECT_FALSE(c.Query("WITH x AS (SELECT 1) DELETE FROM " + table, 0, rows, error));
  // The result is ignored on purpose; the count below decides, and it must still be 2.
  c.Query("PRAGMA query_only=0; DELETE FROM " + table, 0, rows, error);
  ASSERT_TRUE(c.Query("SELECT count(*) FROM " + table, 0, rows, error));
  EXPECT_EQ(rows.Rows.at(0).at(0), "2");

  TOdbcTable schema;
  ASSERT_TRUE(c.Tables(schema, error)) << error;
  bool listed = false;
  // Index 2 is TABLE_NAME. The name comes back raw, without quotes or doubling.
  for (const auto& row : schema.Rows) listed |= row.size() > 2 && row[2] == "we\"ird]; t`x";
  EXPECT_TRUE(listed);
  std::vector<std::string> columns;
  // Columns takes the raw name too, unlike the SQL text above, which needs the quoted one.
  ASSERT_TRUE(c.Columns("we\"ird]; t`x", columns, error)) << error;
  EXPECT_EQ(columns, (std::vector<std::string>{"a\"b", "n", "u"}));
}

// The SQLite driver has only narrow entry points and reads UTF-8 there; the names, values,
// the file's path and the driver's messages keep every character, also beyond 16 bits.
TEST(OdbcConnection, SQLiteNamesValuesAndMessagesOutsideASCII) {
  // The literals are split after \xA4 because a hex escape takes in every hex digit that follows,
  // and the d of dte is one. The four-byte sequences are characters above U+FFFF, which need two
  // units in UTF-16.
  TSQLiteFile file("CREATE TABLE \"st\xC3\xA4" "dte\" (\"n\xC3\xA4me\" TEXT, \"\xF0\x9D\x84\x9E\" TEXT);"
                   "INSERT INTO \"st\xC3\xA4" "dte\" VALUES ('\xE6\x9D\xB1\xE4\xBA\xAC', '\xF0\x9F\x98\x80');",
                   "quillan_odbc_\xC3\xBC\xE6\x9D\xB1_");
  TOdbcConnection c;
  std::string error;
  ASSERT_TRUE(c.Connect(file.ConnectionString(), error)) << error;
  TOdbcTable rows;
  ASSERT_TRUE(c.Query("SELECT * FROM " + c.QuoteIdentifier("st\xC3\xA4" "dte"), 0, rows, error)) << error;
  EXPECT_EQ(rows.Columns, (std::vector<std::string>{"n\xC3\xA4me", "\xF0\x9D\x84\x9E"}));
  ASSERT_EQ(rows.Rows.size(), 1u);
  EXPECT_EQ(rows.Rows[0], (std::vector<std::string>{"\xE6\x9D\xB1\xE4\xBA\xAC", "\xF0\x9F\x98\x80"}));
  ASSERT_TRUE(c.Query("SELECT \"\xF0\x9D\x84\x9E\" FROM \"st\xC3\xA4" "dte\" WHERE \"n\xC3\xA4me\" = "
                      "'\xE6\x9D\xB1\xE4\xBA\xAC'",
                      0, rows, error))
      << error;
  // Comparing the value matters: SQLite can read an unknown double-quoted name as a string
  // literal, so a garbled column name could still give a successful query.
  EXPECT_EQ(rows.Rows.at(0).at(0), "\xF0\x9F\x98\x80");
  TOdbcTable schema;
  ASSERT_TRUE(c.Tables(schema, error)) << error;
  bool listed = false;
  for (const auto& row : schema.Rows) listed |= row.size() > 2 && row[2] == "st\xC3\xA4" "dte";
  EXPECT_TRUE(listed);
  std::vector<std::string> columns;
  ASSERT_TRUE(c.Columns("st\xC3\xA4" "dte", columns, error)) << error;
  EXPECT_EQ(columns, (std::vector<std::string>{"n\xC3\xA4me", "\xF0\x9D\x84\x9E"}));
  EXPECT_FALSE(c.Query("SELECT * FROM \"gr\xC3\xBCn\"", 0, rows, error));
  // The table does not exist, and the driver's message must name it with its umlaut intact.
  EXPECT_NE(error.find("gr\xC3\xBCn"), std::string::npos) << error;
}

TEST(OdbcConnection, RefusedAndFailedConnectsNameNoSecret) {
  TOdbcConnection c;
  std::string error;
  EXPECT_FALSE(c.Connect("Driver={SQLite3};Database=/tmp/x.db;LoadExt=/tmp/evil.so;Pwd={s3cr;et};", error));
  // The message names the refused keyword so the user can find it, but not the password next to
  // it.
  EXPECT_NE(error.find("LoadExt"), std::string::npos);
  EXPECT_EQ(error.find("s3cr"), std::string::npos);
  EXPECT_FALSE(c.Connect("Driver={No Such Driver};Pwd=hunter2;", error));
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
  EXPECT_FALSE(c.Connected());
}

TEST(OdbcConnection, DriversAndDataSourcesAreListed) {
  bool sqlite = false;
  // Needs a driver registered under exactly this name, as the connection tests above do.
  for (const auto& [name, description] : InstalledDrivers()) sqlite |= name == "SQLite3";
  EXPECT_TRUE(sqlite);
  InstalledDataSources();  // may be empty; must not fail
}

}  // namespace
}  // namespace quillan::platform::odbc
