/*
 * Copies a URL part by part, then sweeps the result once more. RedactURL writes scheme and
 * authority without the password, and hands the text between "?" and "#" to AppendRedactedQuery,
 * which splits it at "&" and lets AppendRedactedItem decide on each item. The configured secrets
 * are replaced last, in the assembled text, so they are also found in host, path and fragment.
 */
#include "platform/url_redaction.h"

namespace quillan::platform {

namespace {

// Lower-cases ASCII letters and looks for each hint as a substring, so "X-Api-Key" matches, and so
// does "monkey".
bool NameHintsAtSecret(std::string_view Name) {
  static constexpr std::string_view kHints[] = {"key", "token", "secret", "sig", "pass", "auth"};
  std::string lower(Name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view hint : kHints)
    if (lower.find(hint) != std::string::npos) return true;
  return false;
}

void AppendRedactedItem(std::string_view Item, TQueryRedaction Query, std::string& Out) {
  const std::size_t equals = Item.find('=');
  if (Query == TQueryRedaction::qrEveryValue) {
    // An empty item stays empty, so "a=1&&b=2" keeps both separators.
    if (Item.empty()) return;
    if (equals != std::string_view::npos) Out.append(Item.substr(0, equals + 1));
    Out.append(kRedacted);
    return;
  }
  // An empty value has nothing to hide: "token=" stays as it is, while "token=abc" becomes
  // "token=(redacted)".
  if (equals != std::string_view::npos && equals + 1 < Item.size() && NameHintsAtSecret(Item.substr(0, equals))) {
    Out.append(Item.substr(0, equals + 1));
    Out.append(kRedacted);
    return;
  }
  Out.append(Item);
}

void AppendRedactedQuery(std::string_view Text, TQueryRedaction Query, std::string& Out) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = Text.find('&', start);
    AppendRedactedItem(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), Query,
                       Out);
    if (end == std::string_view::npos) break;
    Out.push_back('&');
    start = end + 1;
  }
}

}  // namespace

std::string RedactURL(std::string_view URL, const std::vector<std::string>& Secrets, TQueryRedaction Query) {
  std::string out;
  out.reserve(URL.size() + 16);
  std::size_t position = 0;
  const std::size_t scheme = URL.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t authorityStart = scheme + 3;
    std::size_t authorityEnd = URL.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = URL.size();
    const std::string_view authority = URL.substr(authorityStart, authorityEnd - authorityStart);
    out.append(URL.substr(0, authorityStart));
    // The last "@" ends the user information, so a password with a raw "@" goes whole:
    // "u:p@ss@host" gives "u@host".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      out.append(userInfo.substr(0, userInfo.find(':')));
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    position = authorityEnd;
  }
  const std::size_t query = URL.find('?', position);
  if (query == std::string_view::npos) {
    out.append(URL.substr(position));
  } else {
    out.append(URL.substr(position, query + 1 - position));
    const std::size_t fragment = URL.find('#', query);
    AppendRedactedQuery(
        URL.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1),
        Query, out);
    if (fragment != std::string_view::npos) out.append(URL.substr(fragment));
  }
  for (const std::string& secret : Secrets) {
    if (secret.empty()) continue;
    // Searching on behind the inserted text keeps the loop finite when a secret is itself part of
    // "(redacted)".
    for (std::size_t p = out.find(secret); p != std::string::npos; p = out.find(secret, p + kRedacted.size()))
      out.replace(p, secret.size(), kRedacted);
  }
  return out;
}

}  // namespace quillan::platform
