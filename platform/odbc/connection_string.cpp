/*
 * Takes connection strings apart, checks them, puts them together again and hides the secrets in
 * them. ParseConnectionString is the base of the rest: it yields pairs that carry both the plain
 * value and its span in the text. ReplaceValues uses the spans to edit the text in place, while
 * CheckConnectionString and BuildConnectionString work on the pairs and give a fresh string.
 * Keywords are compared through Fold, so case and blanks do not matter.
 */
#include "platform/odbc/connection_string.h"

#include <algorithm>
#include <cctype>

namespace quillan::platform::odbc {
namespace {

std::string Trim(std::string_view Text) {
  std::size_t b = 0, e = Text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(Text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(Text[e - 1]))) --e;
  return std::string(Text.substr(b, e - b));
}

// Drops blanks inside the text as well as around it, so "File DSN" and "FILEDSN" compare equal.
std::string Fold(std::string_view Text) {
  std::string out;
  for (char c : Text)
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

bool EndsWith(std::string_view Text, std::string_view Tail) {
  return Text.size() >= Tail.size() && Text.substr(Text.size() - Tail.size()) == Tail;
}

}  // namespace

// One pass with i as the only position. In "Driver={a;b};PWD=x" the first pair gets the value
// "a;b" and the span 7 to 12, which takes in both braces, so a caller can cut the value out whole.
std::vector<TConnectionPair> ParseConnectionString(std::string_view Text) {
  std::vector<TConnectionPair> pairs;
  std::size_t i = 0;
  const std::size_t n = Text.size();
  while (i < n) {
    // Keyword up to '=' or the end of the segment.
    std::string keyword;
    while (i < n && Text[i] != '=' && Text[i] != ';' && Text[i] != '\r' && Text[i] != '\n') keyword.push_back(Text[i++]);
    TConnectionPair pair{Trim(keyword), {}};
    if (i < n && Text[i] == '=') {
      ++i;
      while (i < n && (Text[i] == ' ' || Text[i] == '\t')) ++i;
      pair.ValueBegin = i;
      if (i < n && (Text[i] == '{' || Text[i] == '"' || Text[i] == '\'')) {
        // Braced ({a}}b} for "a}b") or quoted ("a""b" for a"b): the closing mark doubled
        // stands for itself.
        const char close = Text[i] == '{' ? '}' : Text[i];
        ++i;
        // Separators and line breaks count as text in here; without a closing mark the value runs
        // to the end of the text.
        while (i < n) {
          if (Text[i] == close) {
            if (i + 1 < n && Text[i + 1] == close) {
              pair.Value.push_back(close);
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          pair.Value.push_back(Text[i++]);
        }
        // Anything between the closing mark and the separator is dropped with the value.
        while (i < n && Text[i] != ';' && Text[i] != '\r' && Text[i] != '\n') ++i;
        // The span takes in the dropped text too, so a replacement leaves no remains of it behind.
        pair.ValueEnd = i;
      } else {
        while (i < n && Text[i] != ';' && Text[i] != '\r' && Text[i] != '\n') ++i;
        std::size_t b = pair.ValueBegin, e = i;
        while (b < e && std::isspace(static_cast<unsigned char>(Text[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(Text[e - 1]))) --e;
        // The span shrinks to the trimmed value: in "PWD= x ;" it is 5 to 6, and a replacement
        // keeps the blanks on both sides.
        pair.ValueBegin = b;
        pair.ValueEnd = e;
        pair.Value = std::string(Text.substr(b, e - b));
      }
    }
    if (i < n) ++i;  // the separator
    // The second half of a CR LF pair gives an empty segment, which ends here, as does a value
    // without a keyword such as "=x".
    if (!pair.Keyword.empty()) pairs.push_back(std::move(pair));
  }
  return pairs;
}

namespace {

// Writes a value so that ParseConnectionString reads the same value back: "a}b" becomes "{a}}b}",
// and " a" is braced because its blank would be trimmed. An empty value stays plain.
void AppendValue(std::string& Out, std::string_view Value) {
  const bool plain = Value.find_first_of(";{}\"'\r\n") == std::string_view::npos &&
                     (Value.empty() || (!std::isspace(static_cast<unsigned char>(Value.front())) &&
                                        !std::isspace(static_cast<unsigned char>(Value.back()))));
  if (plain) {
    Out += Value;
    return;
  }
  Out += '{';
  for (char c : Value) {
    Out.push_back(c);
    if (c == '}') Out.push_back('}');
  }
  Out += '}';
}

}  // namespace

std::string BuildConnectionString(const std::vector<TConnectionPair>& Pairs) {
  std::string out;
  for (const auto& p : Pairs) {
    // Keywords are written as they are, so they must not hold '=' or ';'; those from
    // ParseConnectionString cannot.
    out += p.Keyword;
    out += '=';
    AppendValue(out, p.Value);
    out += ';';
  }
  return out;
}

// Copies the text up to each replaced value, then the new value, then moves copied past the old
// one. Masking "UID=me;PWD=x;" copies 0 to 11, adds "****", and goes on at 12 with the last ";".
std::string ReplaceValues(std::string_view Text,
                          const std::function<std::optional<std::string>(const TConnectionPair&)>& Replace) {
  std::string out;
  std::size_t copied = 0;
  for (const auto& p : ParseConnectionString(Text)) {
    // A segment without '=' keeps the span 0 to 0 and has no place to write to; "PWD=" has an
    // empty span after the '=' and is still offered to Replace.
    if (p.ValueEnd < p.ValueBegin || p.ValueBegin < copied || p.ValueEnd == 0) continue;  // no "=" at all
    auto replacement = Replace(p);
    if (!replacement) continue;
    out.append(Text.substr(copied, p.ValueBegin - copied));
    AppendValue(out, *replacement);
    copied = p.ValueEnd;
  }
  out.append(Text.substr(copied));
  return out;
}

bool IsSecretKeyword(std::string_view Keyword) {
  const std::string k = Fold(Keyword);
  return EndsWith(k, "password") || EndsWith(k, "pwd");
}

std::string MaskConnectionString(std::string_view Text) {
  return ReplaceValues(Text, [](const TConnectionPair& p) -> std::optional<std::string> {
    if (IsSecretKeyword(p.Keyword)) return std::string("****");
    return std::nullopt;
  });
}

std::string RedactSecrets(std::string_view Message, std::string_view ConnectionString) {
  std::string out(Message);
  for (const auto& p : ParseConnectionString(ConnectionString)) {
    // An empty value would be found at every position of the message.
    if (!IsSecretKeyword(p.Keyword) || p.Value.empty()) continue;
    // The search goes on after the four asterisks just written; a secret of "*" would otherwise be
    // found in them again without end.
    for (std::size_t at = out.find(p.Value); at != std::string::npos; at = out.find(p.Value, at + 4))
      out.replace(at, p.Value.size(), "****");
  }
  return out;
}

std::string PairValue(const std::vector<TConnectionPair>& Pairs, std::string_view Keyword) {
  const std::string k = Fold(Keyword);
  for (const auto& p : Pairs)
    if (Fold(p.Keyword) == k) return p.Value;
  return {};
}

// Stops at the first refused pair. Pairs is then only partly filled, so Allowed must be looked at
// first. Error can quote values from the text, and a caller that shows it should pass it through
// RedactSecrets.
TConnectionCheck CheckConnectionString(std::string_view Text, const std::vector<std::string>& RegisteredDrivers) {
  static const char* const kRefused[] = {"filedsn", "savefile", "loadext", "tracefile", "debug", "commlog", "logdir"};
  TConnectionCheck check;
  for (auto& p : ParseConnectionString(Text)) {
    const std::string k = Fold(p.Keyword);
    if (std::find(std::begin(kRefused), std::end(kRefused), k) != std::end(kRefused)) {
      check.Error = "The keyword " + p.Keyword + " is not allowed in a connection string";
      return check;
    }
    if (k == "provider") {
      if (Fold(p.Value) == "msdasql") {
        check.Notes.push_back("Provider=" + p.Value + " is not needed and was left out");
        continue;
      }
      check.Error = "The provider " + p.Value + " is not available; use an ODBC driver";
      return check;
    }
    if (k == "driver") {
      const bool registered = std::any_of(RegisteredDrivers.begin(), RegisteredDrivers.end(),
                                          [&](const std::string& d) { return Fold(d) == Fold(p.Value); });
      // A name with a slash is refused even when it is in the list, because a driver manager may
      // take it for a library path.
      if (!registered || p.Value.find('/') != std::string::npos) {
        check.Error = "The driver " + p.Value + " is not a registered ODBC driver";
        return check;
      }
    }
    check.Pairs.push_back(std::move(p));
  }
  check.Allowed = true;
  return check;
}

}  // namespace quillan::platform::odbc
