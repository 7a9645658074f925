/*
 * Builds the fixed list of connection-string templates and finds one by its GUID. The constructor
 * fills the list once, and the class offers only read access afterwards. Each entry joins its
 * keyword lines into one text; entries for file databases also name the keyword that holds the
 * file path and supply texts for a file picker.
 */
#include "plugins/ADODBQuill/template_list.h"

#include <initializer_list>

namespace quillan::plugins::adodb {
namespace {

// Puts CR LF between parts but none after the last: "A;" and "B;" give "A;", CR LF, "B;".
std::string Lines(std::initializer_list<const char*> Parts) {
  std::string out;
  for (const char* p : Parts) {
    if (!out.empty()) out += "\r\n";
    out += p;
  }
  return out;
}

foundation::TGUID G(const char* Text) {
  foundation::TGUID g;
  foundation::TryStringToGUID(Text, g);
  return g;
}

// The filter pairs a label with its patterns, split by a bar; semicolons separate the patterns.
constexpr const char* kAccessFilter = "Access Files (*.mdb;*.accdb)|*.mdb;*.accdb";
constexpr const char* kAccessCaption = "Select Access File..";

}  // namespace

// Settings refer to a template by GUID, so an entry's GUID has to stay the same when its texts
// change. DataKeyword must match the spelling in its own connection string, as "DBQ" and "Dbq" do
// in the two Access entries; server templates leave the last three texts empty. The order is that
// of Templates(), and the tests rely on it, so inserting an entry in the middle shifts the later
// indexes.
TTemplateList::TTemplateList() {
  // Only databases with an ODBC driver in the distribution are offered.
  FTemplates = {
      {G("{FE68FAF9-BF0F-4EAE-ADA0-DE0B6A35FF4F}"), "Access", Lines({"Driver={MDBTools};", "DBQ=[DataBaseFile];"}),
       "DBQ", kAccessFilter, kAccessCaption},
      {G("{64FFC9A5-E0B1-4413-B742-A415E867660C}"), "Access (ODBC)",
       Lines({"Driver={MDBTools};", "Dbq=[DataBaseFile];", "Uid=[UserName];", "Pwd=[Password];"}), "Dbq", kAccessFilter,
       kAccessCaption},
      {G("{D76746F0-2B59-407A-BE39-E0EB74ECA959}"), "MySQL",
       Lines({"Driver={MariaDB Unicode};", "Server=[ServerName];", "Database=[DataBase];", "Uid=[UserName];",
              "Pwd=[Password];"}), "", "", ""},
      {G("{5A26CB48-B60A-4B43-9563-EDF93F17F1F5}"), "MS SQL Server",
       Lines({"Driver={FreeTDS};", "Server=[ServerName];", "Database=[DataBaseName];", "Uid=[UserName];",
              "Pwd=[Password];"}), "", "", ""},
      {G("{EFFA4CA3-F82C-4C7E-9DD7-DC828BD69860}"), "MS SQL Server (2)",
       Lines({"Driver={FreeTDS};", "Server=[ServerName];", "Database=[DataBaseName];", "Uid=[UserName];",
              "Pwd=[Password];"}), "", "", ""},
      {G("{ACE322FF-5AA0-4B74-92C4-0E883738B4A4}"), "MS SQL Server (local)",
       Lines({"Driver={FreeTDS};", "Server=localhost;", "Database=[DataBaseName];", "Uid=[UserName];", "Pwd=[Password];"}),
       "", "", ""},
      {G("{3FA27DCF-D9B1-4C93-9618-A7B6AEEE42EB}"), "MS SQL Server (remote TCP/IP)",
       Lines({"Driver={FreeTDS};", "Server=[xxx.xxx.xxx.xxx];", "Port=1433;", "Database=[DataBaseName];",
              "Uid=[UserName];", "Pwd=[Password];"}), "", "", ""},
      {G("{B2F87CC9-8203-4386-99EB-FABD518CD33C}"), "MS SQL Server (ODBC)",
       Lines({"Driver={FreeTDS};", "Server=[ServerName];", "Database=[DataBaseName];", "Uid=[UserName];",
              "Pwd=[Password];"}), "", "", ""},
      {G("{B0181ED8-E1AD-43CB-AB2A-C60726F3F1FB}"), "Sybase",
       Lines({"Driver={FreeTDS};", "Server=[ServerName];", "Port=5000;", "Database=[Catalog];", "Uid=[UserName];",
              "Pwd=[Password];"}), "", "", ""},
      {G("{30CF10AC-4DEA-4F63-9999-D6F150220729}"), "DSN Based",
       Lines({"DSN=[DSN Name];", "UID=[UserName];", "PWD=[Password];"}), "", "", ""},
      {G("{3D1F6C2A-8B47-4E59-9A0C-5E2B7D14F6A3}"), "SQLite", Lines({"Driver={SQLite3};", "Database=[DataBaseFile];"}),
       "Database", "SQLite Files (*.db;*.sqlite;*.sqlite3)|*.db;*.sqlite;*.sqlite3", "Select SQLite File..."},
      {G("{8C52E0B9-1F3A-4D6E-B7C8-2A9F4E61D05B}"), "PostgreSQL",
       Lines({"Driver={PostgreSQL Unicode};", "Servername=[ServerName];", "Port=5432;", "Database=[DataBaseName];",
              "Uid=[UserName];", "Pwd=[Password];"}), "", "", ""},
  };
}

// Gives nullptr for a GUID not in the list, which includes the three Excel GUIDs of the header.
// The pointer leads into FTemplates and is valid only while this list lives.
const TTemplate* TTemplateList::ByGUID(const foundation::TGUID& GUID) const {
  for (const auto& t : FTemplates)
    if (t.GUID == GUID) return &t;
  return nullptr;
}

}  // namespace quillan::plugins::adodb
