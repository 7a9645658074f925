/*
 * Fetches leagues and matches by REST request and keeps a live stream whose bytes are cut into
 * lines and applied to the tables. Stream bytes go through FReader to FTables.HandleLine, and the
 * outcome is then logged and announced through FEventLinks. FParamsLock covers the settings, the
 * leagues and the last error, FLock the tables, and FStreamLock the starting and stopping.
 * FEnabled falls both on request and when the stream ends by itself.
 */
#include "plugins/GeniusQuill/genius_connection.h"

#include <curl/curl.h>

#include <ctime>
#include <exception>

#include "contract/local_time.h"
#include "foundation/xml_document.h"
#include "foundation/xml_nodes.h"
#include "platform/http_client.h"

namespace quillan::plugins::genius {

namespace {

std::string Escape(const std::string& Text) {
  char* e = curl_easy_escape(nullptr, Text.c_str(), static_cast<int>(Text.size()));
  std::string out = e != nullptr ? e : "";
  // libcurl allocated the escaped text, so curl_free must release it once it is copied. A null
  // result gives an empty string.
  curl_free(e);
  return out;
}

std::string Child(const foundation::TXMLElement* E, std::string_view Name) {
  const foundation::TXMLElement* c = E->ByName(Name);
  return c != nullptr ? c->Text().Value() : std::string();
}

std::int32_t ChildInt(const foundation::TXMLElement* E, std::string_view Name) {
  const foundation::TXMLElement* c = E->ByName(Name);
  return c != nullptr ? const_cast<foundation::TXMLElement*>(c)->Text().AsInteger(0) : 0;
}

std::string Today() { return contract::FormatLocalTime("%Y-%m-%d"); }

}  // namespace

TGeniusConnection::TGeniusConnection() = default;

TGeniusConnection::~TGeniusConnection() { Deinitialize(); }

void TGeniusConnection::SetParams(const TGeniusParams& Params) {
  std::lock_guard lock(FParamsLock);
  FParams = Params;
  // Kept as an atomic copy so that DoLog can test it without taking FParamsLock.
  FLogging.store(Params.LoggingEnabled);
}

TGeniusParams TGeniusConnection::Params() {
  std::lock_guard lock(FParamsLock);
  return FParams;
}

TUserSettings TGeniusConnection::UserSettings() {
  std::lock_guard lock(FParamsLock);
  TUserSettings s = FUserSettings;
  // The stored flag is overridden by the actual state, so callers see whether the stream is on,
  // not what was last saved.
  s.ConnectionEnabled = FEnabled.load();
  return s;
}

void TGeniusConnection::SetUserSettings(const TUserSettings& Settings) {
  std::lock_guard lock(FParamsLock);
  FUserSettings = Settings;
}

std::vector<TLeague> TGeniusConnection::Leagues() {
  std::lock_guard lock(FParamsLock);
  return FLeagues;
}

std::string TGeniusConnection::LastError() {
  std::lock_guard lock(FParamsLock);
  return FLastError;
}

// Show decides whether listeners are notified, whatever the logging setting; OnLog is called only
// while logging is enabled.
void TGeniusConnection::DoLog(const std::string& Text, bool Show) {
  if (Show) FEventLinks->Notify(gsLog, const_cast<std::string*>(&Text));
  if (FLogging.load() && OnLog) OnLog(Text);
}

std::string TGeniusConnection::WithoutKey(std::string Text) {
  const std::string key = Params().APIKey;
  if (key.empty()) return Text;
  // The search goes on behind the three stars, so a key that itself contains "*" cannot match the
  // inserted text and loop forever. An empty key returns earlier because it would match
  // everywhere.
  for (std::size_t at = Text.find(key); at != std::string::npos; at = Text.find(key, at + 3)) Text.replace(at, key.size(), "***");
  return Text;
}

void TGeniusConnection::Initialize() {
  {
    std::lock_guard lock(FLock);
    FTables.FShotChartGenerated = false;
  }
  try {
    // An exception from the request ends here as a log line, so initializing completes without
    // leagues.
    RequestLeagues();
  } catch (const std::exception& e) {
    // The key travels in the request's URL: the message names no URL.
    DoLog(WithoutKey(std::string("Genius leagues request failed: ") + e.what()), true);
  }
}

// Query is appended as it stands, so it must begin with "&" and be escaped already. The body is
// returned whatever the status; callers must look at Ok before using it.
std::string TGeniusConnection::RestGet(const std::string& Resource, const std::string& Query, bool& Ok) {
  const TGeniusParams p = Params();
  platform::THttpRequest request;
  request.URL = p.RestURL + "/basketball/" + Resource + "?format=xml&ak=" + Escape(p.APIKey) + Query;
  request.ConnectTimeoutMs = 10000;
  request.TotalTimeoutMs = 30000;
  request.MaxRedirects = 0;  // the key is in the URL: it goes to no other place
  platform::THttpClient client;
  platform::THttpResponse response = client.Execute(request);
  Ok = response.StatusCode >= 200 && response.StatusCode <= 202;
  // Body is a member of a local object, which return would copy without the explicit move.
  return std::move(response.Body);
}

bool TGeniusConnection::RequestLeagues() {
  bool ok = false;
  const std::string body = RestGet("leagues", "", ok);
  if (!ok) return false;
  foundation::TXMLUnicode reply;
  reply.LoadFromString(body);
  std::vector<TLeague> leagues;
  if (const foundation::TXMLElement* root = reply.Root()) {
    for (int i = 0; i < root->Count(); ++i) {
      const foundation::TXMLElement* d = root->GetElement(i);
      if (d->Name() != "data") continue;
      leagues.push_back({ChildInt(d, "leagueId"), Child(d, "sport"), Child(d, "leagueName")});
    }
  }
  {
    // The reply is parsed before this, so FLock is held just while the table is rewritten. The
    // block ends before FParamsLock is taken, so the two locks are not held together here.
    std::lock_guard lock(FLock);
    foundation::TXMLUnicode& doc = *FTables.GetTable("leagues", true)->FTableXML;
    doc.Clear();
    doc.CreateElement("leagues", "");
    for (const TLeague& l : leagues) {
      doc.CreateElement("league", "");
      doc.AddAttrib("id", l.ID);
      doc.AddAttrib("name", std::string_view(l.LeagueName));
      doc.AddAttrib("sport", std::string_view(l.Sport));
      doc.CloseElement();
    }
    doc.CloseElement();
  }
  std::lock_guard lock(FParamsLock);
  FLeagues = std::move(leagues);
  return true;
}

// Matches keeps its old content when the status is not accepted. A reply without a root element
// still counts as success and leaves the list empty.
bool TGeniusConnection::RequestMatches(std::int32_t LeagueID, bool TodayOnly, std::vector<TMatch>& Matches) {
  std::string query = "&limit=100&leagueId=" + std::to_string(LeagueID);
  if (TodayOnly) query += "&fromDate=" + Today() + "&toDate=" + Today();
  bool ok = false;
  const std::string body = RestGet("stream/matches", query, ok);
  if (!ok) return false;
  foundation::TXMLUnicode reply;
  reply.LoadFromString(body);
  Matches.clear();
  const foundation::TXMLElement* root = reply.Root();
  if (root == nullptr) return true;
  for (int i = 0; i < root->Count(); ++i) {
    const foundation::TXMLElement* d = root->GetElement(i);
    if (d->Name() != "data") continue;
    TMatch m;
    std::string name;
    int competitors = 0;
    // The first two competitors make the name, such as "A vs B"; a single one gives "A" alone, and
    // with none the match's own name is used.
    for (int k = 0; k < d->Count() && competitors < 2; ++k) {
      const foundation::TXMLElement* c = d->GetElement(k);
      if (c->Name() != "competitors") continue;
      name += (competitors++ == 0 ? "" : " vs ") + Child(c, "competitorName");
    }
    m.Name = name.empty() ? Child(d, "matchName") : name;
    m.ID = ChildInt(d, "matchId");
    m.MatchType = Child(d, "matchType");
    m.LeagueID = ChildInt(d, "leagueId");
    m.Phase = Child(d, "phaseName");
    m.VenueID = ChildInt(d, "venueId");
    m.CompetitionID = ChildInt(d, "competitionId");
    m.CompetitionName = Child(d, "competitionName");
    m.matchTime = Child(d, "matchTime");
    Matches.push_back(std::move(m));
  }
  return true;
}

std::string TGeniusConnection::LiveURL() {
  // Params() takes FParamsLock itself, so it has to return before the lock is taken here.
  const TGeniusParams p = Params();
  std::lock_guard lock(FParamsLock);
  return p.StreamURL + "/basketball/read/" + std::to_string(FUserSettings.MatchID) + "?types=" + Escape(p.MessageTypes);
}

std::string TGeniusConnection::GetConfigDescription() const {
  return FEnabled.load() ? "Genius live running." : "Genius live stream not started.";
}

void TGeniusConnection::SetConnectionEnabled(bool Value) {
  std::lock_guard stream(FStreamLock);
  // Asking for the present state does nothing, so a second enable does not restart a running
  // stream.
  if (Value == FEnabled.load()) return;
  if (!Value) {
    FEnabled.store(false);
    DoLog("Genius Live Connection Terminating. Please wait..", true);
    FStream.RequestStop();
    return;
  }
  FStream.Stop();  // a reader that ended by itself is joined
  // Cleared after Stop(), when no reader uses it any more; half a line from the last connection
  // would otherwise be joined to the first bytes of this one.
  FReader.Clear();
  DoLog("HTTP ASync request started..", true);
  const std::string url = LiveURL();
  DoLog("URL: " + url, true);
  // Set before the start because the stream may end at once: StreamEnded() then clears the flag,
  // and setting it afterwards would leave it on for a dead stream.
  FEnabled.store(true);
  try {
    FStream.Start(url, "x-api-key", Params().APIKey, [this](std::string_view Bytes) { Received(Bytes); },
                  [this](const std::string& Reason) { StreamEnded(Reason); });
  } catch (const std::exception& e) {
    FEnabled.store(false);
    DoLog(std::string("Genius Livestream Thread Exception: ") + e.what(), true);
  }
}

// Takes no FStreamLock, since Stop() is called with that lock held and could wait for this
// callback. An empty reason marks an ordinary end and leaves the last error as it was. The flag
// falls before the notification, so listeners already see the stream as off.
void TGeniusConnection::StreamEnded(const std::string& Reason) {
  FEnabled.store(false);
  FReader.Clear();
  if (!Reason.empty()) {
    {
      std::lock_guard lock(FParamsLock);
      FLastError = Reason;
    }
    DoLog("Genius Live stream ended: " + Reason, true);
  } else {
    DoLog("Terminating Genius Live connection.", false);
  }
  DoLog("Genius Live Connection Terminated!", true);
  FEventLinks->Notify(gsChanged, nullptr);
}

void TGeniusConnection::Deinitialize() {
  std::lock_guard stream(FStreamLock);
  FEnabled.store(false);
  // The stream's callbacks use this object, so the stream must be stopped before the members are
  // destroyed; the destructor relies on this call.
  FStream.Stop();
  FReader.Clear();
}

void TGeniusConnection::Received(std::string_view Bytes) {
  const bool logging = FLogging.load();
  const bool dropped = FReader.Append(Bytes, [&](std::string_view Line) {
    TGeniusOutcome outcome;
    FLastMessage.store(static_cast<std::int64_t>(std::time(nullptr)));
    {
      // The lock covers only the table update. Logging and notifications work from the returned
      // outcome after it is released, so a listener can take FLock to read the tables.
      std::lock_guard lock(FLock);
      outcome = FTables.HandleLine(Line);
    }
    for (const TGeniusLogLine& l : outcome.Log)
      DoLog(l.Text, l.Kind == TGeniusLogKind::glTableUpdated && logging);
    if (outcome.StatusChanged) FEventLinks->Notify(gsVenueStatus, nullptr);
    // Sent for every line, even one that failed; gsChanged follows only when a table changed.
    FEventLinks->Notify(gsLineHandled, nullptr);
    if (!outcome.Changed.empty()) {
      FEventLinks->Notify(gsChanged, nullptr);
      if (OnChanged) OnChanged();
    }
  });
  if (dropped) DoLog(kLineOverflowText, true);
}

}  // namespace quillan::plugins::genius
