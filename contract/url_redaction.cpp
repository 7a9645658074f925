/*
 * Copies a URL without its password and query values. RedactURL appends the authority, path, query
 * and fragment from left to right and leaves the text between "?" and "#" to AppendRedactedQuery.
 * Text without "://" skips the authority step, so an "@" in it stays.
 */
#include "contract/url_redaction.h"

namespace quillan::contract {

namespace {

constexpr std::string_view kRedacted = "(redacted)";

// The query without its "?": each item keeps its name, the value goes; an item without "="
// may itself be a token, so it goes whole.
void AppendRedactedQuery(std::string_view Query, std::string& Out) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = Query.find('&', start);
    const std::string_view item = Query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty item adds nothing but its separator stays: "a=1&&b=2" gives
    // "a=(redacted)&&b=(redacted)".
    if (!item.empty()) {
      // The first "=" ends the name, so "a=b=c" gives "a=(redacted)".
      const std::size_t equals = item.find('=');
      if (equals != std::string_view::npos) Out.append(item.substr(0, equals + 1));
      Out.append(kRedacted);
    }
    if (end == std::string_view::npos) break;
    Out.push_back('&');
    start = end + 1;
  }
}

}  // namespace

std::string RedactURL(std::string_view URL) {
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
    // The last "@" ends the user information, so a password holding one goes whole:
    // "user:p@ss@host" gives "user@host".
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
  // A "?" behind a "#" counts as well, so "/p#f?x=1" gives "/p#f?x=(redacted)". The fragment
  // searched for below is one that follows the "?".
  const std::size_t query = URL.find('?', position);
  if (query == std::string_view::npos) {
    out.append(URL.substr(position));
    return out;
  }
  out.append(URL.substr(position, query + 1 - position));
  const std::size_t fragment = URL.find('#', query);
  AppendRedactedQuery(URL.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos
                                                                                 : fragment - query - 1),
                      out);
  if (fragment != std::string_view::npos) out.append(URL.substr(fragment));
  return out;
}

}  // namespace quillan::contract
