#pragma once

// Connection strings: a brace- and quote-aware tokenizer, the rebuilt one-line "k=v;" form
// the driver manager accepts, secret masking, and the one table of keywords a connection
// may not carry.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::platform::odbc {

struct TConnectionPair {
  std::string Keyword;  // trimmed, case kept
  std::string Value;    // unbraced / unquoted, trimmed unless it was braced or quoted
  std::size_t ValueBegin = 0, ValueEnd = 0;  // the value's span in the text, braces or quotes included
};

// Splits Text at top-level ';' (and line breaks): values may be braced ({a;b}}c} is
// "a;b}c") or quoted ("a;b", with "" for a quote). Empty segments are skipped; a segment
// without '=' is a keyword with an empty value.
QUILLAN_API std::vector<TConnectionPair> ParseConnectionString(std::string_view Text);

// Text with the value of every pair for which Replace gives a text rewritten in place
// (braced when the plain form would misread it); everything else, line breaks included,
// kept as it was.
QUILLAN_API std::string ReplaceValues(std::string_view Text,
                                      const std::function<std::optional<std::string>(const TConnectionPair&)>& Replace);

// "k=v;" per pair on one line; a value that the plain form would misread is braced with
// '}' doubled.
QUILLAN_API std::string BuildConnectionString(const std::vector<TConnectionPair>& Pairs);

// A keyword whose value is a secret: it ends in "password" or "pwd", ignoring case and
// blanks ("Jet OLEDB:Database Password", "PWD").
QUILLAN_API bool IsSecretKeyword(std::string_view Keyword);

// The text with every secret value shown as "****".
QUILLAN_API std::string MaskConnectionString(std::string_view Text);

// Every secret value of the connection string that occurs in Message replaced by "****":
// driver messages can quote the text they were given.
QUILLAN_API std::string RedactSecrets(std::string_view Message, std::string_view ConnectionString);

// The pairs the driver manager gets for Text, or an error text (nothing connects):
// "Driver" must name one of RegisteredDrivers (not a library path); FILEDSN, SAVEFILE,
// LoadExt, Tracefile, Debug, CommLog and Logdir are refused; "Provider=MSDASQL" is
// dropped, any other Provider refused. Notes gets one line per dropped pair.
struct TConnectionCheck {
  bool Allowed = false;
  std::string Error;
  std::vector<std::string> Notes;
  std::vector<TConnectionPair> Pairs;
};
QUILLAN_API TConnectionCheck CheckConnectionString(std::string_view Text,
                                                   const std::vector<std::string>& RegisteredDrivers);

// The value of Keyword (ignoring case and blanks), or empty.
QUILLAN_API std::string PairValue(const std::vector<TConnectionPair>& Pairs, std::string_view Keyword);

}  // namespace quillan::platform::odbc
