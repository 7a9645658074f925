// The stream's wire texts and the stream message parser.
#include "plugins/NBAQuill/nba_stream.h"

#include <ctime>

#include "foundation/json_bridge.h"
#include "platform/utf8.h"
#include "plugins/NBAQuill/nba_connection.h"

namespace quillan::plugins::nba {

std::string PercentEncode(std::string_view Text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Reading bytes as unsigned keeps the shift below within 0 to 15; a negative char would index
  // outside the digit table. Bytes of a multi-byte character are encoded one by one, so a UTF-8
  // "é" (C3 A9) gives "%C3%A9".
  for (const unsigned char c : Text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first, then the low four: '/' is 0x2F, so digits 2 and 15 give "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string StreamTarget(std::string_view GameID, std::int32_t LastMessageID) {
  // Only the game ID is free text and needs encoding. ID "12 3" with message 7 gives
  // "/ws?gameId=12%203&format=json&fromMessageId=7" and then the fixed list of types.
  return "/ws?gameId=" + PercentEncode(GameID) + "&format=json&fromMessageId=" + std::to_string(LastMessageID) +
         "&types=sc,bxa,of,gi,te,ev";
}

std::optional<std::string> AuthenticationMessage(std::string_view APIKey) {
  // A key with a line break is refused, not escaped; Start checks for the empty result.
  if (APIKey.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  std::string key;
  for (const unsigned char c : APIKey) {
    if (c == '"' || c == '\\') {
      key += '\\';
      key += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      key += buf;
    } else {
      key += static_cast<char>(c);
    }
  }
  return "{\n \"type\": \"authentication\",\n \"apikey\": \"" + key + "\",\n}\n";
}

// Leading colons are dropped and the text is cut at the next one: ":host:8080" and "host" both
// give "host". Without a colon find returns npos, and substr then takes the whole text.
std::string StreamHost(std::string_view Host) {
  while (!Host.empty() && Host.front() == ':') Host.remove_prefix(1);
  return std::string(Host.substr(0, Host.find(':')));
}

// ---- the parser --------------------------------------------------------------------------

namespace {

// Texts of all children of that name, joined (an array of scalars read as text).
std::string ArrayText(const TXMLElement* Element, std::string_view Name) {
  std::string text;
  ForEachChild(Element, Name, [&](const TXMLElement* e) {
    // Tests the text so far, so the first value gets no comma: "a" and "b" give "a,b".
    if (!text.empty()) text += ",";
    text += e->Text().Value();
  });
  return text;
}

// Characters, not bytes: an accented letter counts once.
std::size_t CharacterCount(std::string_view Text) {
  std::size_t count = 0;
  // NextCodePoint moves the position and the loop header does the counting: "é1" is three bytes in
  // UTF-8 but counts as 2.
  for (std::size_t at = 0; at < Text.size(); ++count) platform::NextCodePoint(Text, at);
  return count;
}

}  // namespace

// Returns true for any message whose root has a type, even one without a branch of its own. Text
// that doesn't parse, or a root without a type, gives false. Table messages hand their document
// over to the table, while an event is only read and its document freed here.
bool TNBAConnection::ParseStreamingAPIMsg(const std::string& Msg) {
  auto doc = std::make_unique<TXMLUnicode>();
  bool result = false;
  std::string type;
  if (foundation::TJSONUnicode::LoadFromBuffer(Msg.data(), Msg.size(), doc.get()) && doc->Root() != nullptr) {
    FMessagesReceived.fetch_add(1);
    const TXMLElement* root = doc->Root();
    type = AttrText(root, "type");
    if (!type.empty()) {
      RecordMessage(type, Msg);
      if (type != "event") DoLog("Message: " + type + " - Length: " + std::to_string(CharacterCount(Msg)), true);
      FLastMessageReceived.store(static_cast<std::int64_t>(std::time(nullptr)));
      {
        std::lock_guard lock(FLock);
        // An error text therefore lasts only until the next typed message.
        FLastError.clear();
      }
      if (type == "gameinformation" || type == "officials" || type == "clockstate") {
        std::lock_guard lock(FLock);
        StoreMessageTable(type, std::move(doc));
      } else if (type == "scoreboard") {
        {
          // One lock spans storing the table and updating the model from it, so no other holder of
          // FLock sees the one without the other. Notify runs after the release, here and in the
          // branches below.
          std::lock_guard lock(FLock);
          StoreMessageTable(type, std::move(doc));
          UpdateMatchFromScoreboard();
        }
        Notify(4);
      } else if (type == "event") {
        ProcessEvent(*doc);
        Notify(4);
      } else if (type == "teams") {
        {
          std::lock_guard lock(FLock);
          StoreMessageTable(type, std::move(doc));
          UpdateTeamsFromStream();
        }
        Notify(4);
      } else if (type == "boxscore") {
        {
          std::lock_guard lock(FLock);
          StoreMessageTable(type, std::move(doc));
          UpdateBoxScore();
        }
        Notify(4);
      }
      result = true;
    } else {
      // A root without a type may still carry an error in its "message" child; its description is
      // kept as the last error.
      const TXMLElement* message = Child(root, "message");
      if (message != nullptr && AttrText(message, "type") == "error") {
        const std::string description = AttrText(message, "description");
        {
          std::lock_guard lock(FLock);
          FLastError = description;
        }
        DoLog("Error, terminating connection: " + description, true);
      }
    }
  }
  // Events skip this general change call. It also runs when the text didn't parse, as the type is
  // then still empty.
  if (type != "event") DoChanged();
  return result;
}

// The callers hold FLock. Replacing the document frees the previous one, so pointers into the old
// tree must not be kept. The file is saved here, before the callers add names to the stored
// document.
void TNBAConnection::StoreMessageTable(const std::string& Type, std::unique_ptr<TXMLUnicode> Document) {
  TTable* t = GetTable(Type, true);
  t->XML = std::move(Document);
  SaveTableFile(*t, Type + ".xml");
}

void TNBAConnection::UpdateMatchFromScoreboard() {
  const TTable* t = GetTable("scoreboard", true);
  const TXMLElement* root = t->XML->Root();
  // The scoreboard table is kept even with no match loaded; only the copy into the match is
  // skipped.
  if (!FMatch) return;
  FMatch->Clock = ConvertClock(AttrText(root, "clock"));
  // A side that is missing from the message keeps its earlier score.
  if (const TXMLElement* h = Child(root, "homeTeam")) FMatch->HomeTeamScore = ToInt(AttrText(h, "score"));
  if (const TXMLElement* a = Child(root, "awayTeam")) FMatch->AwayTeamScore = ToInt(AttrText(a, "score"));
}

// Turns made or missed shots into entries of FGameEvents, keyed by action number. Other event
// types change nothing there but still move the last message ID forward.
void TNBAConnection::ProcessEvent(const TXMLUnicode& Document) {
  const TXMLElement* root = Document.Root();
  const std::int32_t messageId = ToInt(AttrText(root, "messageId"));
  {
    std::lock_guard lock(FLock);
    const std::string eventType = AttrText(root, "eventType");
    if (eventType == "2pt" || eventType == "3pt") {
      const std::int32_t action = ToInt(AttrText(root, "actionNumber"));
      // A repeated action number updates the existing entry, so a corrected shot isn't listed
      // twice.
      TRawEvent* e = FGameEvents.ByID(action);
      if (e == nullptr) e = FGameEvents.AddEvent(action);
      e->EventType = eventType == "2pt" ? et2Pt : et3Pt;
      e->MessageID = messageId;
      e->Period = ToInt(AttrText(root, "period"));
      e->Clock = AttrText(root, "clock");
      e->PersonID = AttrText(root, "personId");
      e->TeamID = AttrText(root, "teamId");
      // Keeps at most five characters of each coordinate: "12.3456" becomes "12.34", and a shorter
      // or empty text is unchanged.
      e->X = AttrText(root, "x").substr(0, 5);
      e->Y = AttrText(root, "y").substr(0, 5);
      e->Subtype = AttrText(root, "subType");
      // The qualifiers may come as one attribute or as repeated child elements; the second form is
      // joined with commas, so the search below works on both.
      e->Qualifier = root->Attributes().Find("qualifiers") != nullptr ? AttrText(root, "qualifiers")
                                                                      : ArrayText(root, "qualifiers");
      e->InThePaint = e->Qualifier.find("pointsinthepaint") != std::string::npos;
      e->Success = ToInt(AttrText(root, "success"));
      e->Deleted = !AttrText(root, "deleted").empty();
      // The entry of a deleted shot stays in the list but no longer counts as a two or three
      // pointer. This has to follow the assignment of the type above.
      if (e->Deleted) e->EventType = etOther;
      if (!e->TeamID.empty()) {
        // Name and jersey are filled in only when both the team and the player are already known;
        // otherwise the entry keeps what it had.
        if (TTeam* team = FTeams.ByID(e->TeamID)) {
          if (const TPlayer* p = team->Players.ByID(e->PersonID, false)) {
            e->PlayerName = p->FirstName + " " + p->LastName;
            e->Jersey = p->JerseyNumber;
          }
        }
      }
      FUpdateShotChart.store(true);
    }
  }
  // Stored for every event, not just shots, and only after the event has been worked in.
  FLastMessageID.store(messageId);
}

void TNBAConnection::UpdateTeamsFromStream() {
  TTable* t = GetTable("teams", true);
  // The document now belongs to the table, so the names added below land in what the table keeps.
  TXMLElement* root = t->XML->Root();
  if (root == nullptr) return;
  for (const char* side : {"home", "away"}) {
    TXMLElement* el = Child(root, side);
    // A message without an element for this side is read from the root itself.
    if (el == nullptr) el = root;
    const std::string id = AttrText(el, "teamId");
    TTeam* team = FTeams.ByID(id);
    // Tricode, city and name are set only when the team is new. The players below are refreshed
    // with every message.
    if (team == nullptr) {
      team = FTeams.Add();
      team->ID = id;
      team->Tricode = AttrText(el, "teamTricode");
      team->City = AttrText(el, "teamCity");
      team->Name = AttrText(el, "teamName");
    }
    (std::string_view(side) == "home" ? FHomeTeam : FAwayTeam) = team;
    ForEachChild(el, "players", [&](const TXMLElement* pe) {
      TPlayer* p = team->Players.ByID(AttrText(pe, "personId"), true);
      p->FirstName = AttrText(pe, "firstName");
      p->LastName = AttrText(pe, "familyName");
      p->JerseyNumber = AttrText(pe, "jerseyNum");
      p->FloorPosition = AttrText(pe, "position");
      p->Status = AttrText(pe, "status");
      p->NotPlayingDesc = AttrText(pe, "notPlayingDescription");
    });
    // Starter entries get their names from the roster, which is why the players are read first.
    // Only the first "starters" element that has players is filled in.
    for (int i = 0; i < el->Count(); ++i) {
      TXMLElement* starters = el->GetElement(i);
      if (starters->Name() != "starters" || starters->ByName("players") == nullptr) continue;
      ForEachChild(starters, "players", [&](TXMLElement* pe) {
        const TPlayer* p = team->Players.ByID(AttrText(pe, "personId"), true);
        pe->AddOrUpdateAttribute("firstName", p->FirstName);
        pe->AddOrUpdateAttribute("familyName", p->LastName);
        pe->AddOrUpdateAttribute("jerseyNum", p->JerseyNumber);
      });
      break;
    }
  }
  // Comes last, when both sides and their players are up to date.
  GenerateTeamTables();
}

namespace {

// Copies each attribute of the "statistics" child into the player's stats under its own name. The
// two minutes values are then added once more in the form WholeMinutes gives them, so they must
// follow the plain copy.
void ReadPlayerGameStats(TPlayer& Player, const TXMLElement* Element) {
  const auto boolean = [&](std::string_view n) { return AttrText(Element, n) == "1"; };
  Player.OnCourt = boolean("oncourt");
  Player.Starter = boolean("starter");
  const TXMLElement* stats = Child(Element, "statistics");
  if (stats != nullptr) {
    for (int i = 0; i < stats->AttributeCount(); ++i) {
      const auto* a = stats->Attributes().GetValue(i);
      Player.GameStats.AddStat(a->Name(), a->Value());
    }
  }
  // Without a "statistics" child the minutes are looked up on the player element itself.
  const TXMLElement* from = stats != nullptr ? stats : Element;
  Player.GameStats.AddStat("sMinutes", WholeMinutes(AttrText(from, "sMinutes")));
  Player.GameStats.AddStat("sMinutesCalculated", WholeMinutes(AttrText(from, "sMinutesCalculated")));
}

// Writes team and player names into the box score's own elements and, if asked, reads the stats
// back into the players. With no team set for the side, the elements stay as they came.
void DecorateTeam(TXMLElement* Parent, TTeam* Team, bool ReadStats) {
  if (Team == nullptr || Parent == nullptr) return;
  Parent->AddOrUpdateAttribute("teamName", Team->Name);
  Parent->AddOrUpdateAttribute("teamCity", Team->City);
  ForEachChild(Parent, "players", [&](TXMLElement* pe) {
    TPlayer* p = Team->Players.ByID(AttrText(pe, "personId"), true);
    pe->AddOrUpdateAttribute("firstName", p->FirstName);
    pe->AddOrUpdateAttribute("lastName", p->LastName);
    if (ReadStats) ReadPlayerGameStats(*p, pe);
  });
}

}  // namespace

void TNBAConnection::UpdateBoxScore() {
  TTable* t = GetTable("boxscore", true);
  TXMLElement* root = t->XML->Root();
  if (root == nullptr) return;
  // Where a parent has no element for a side, the parent itself is decorated in its place.
  const auto sides = [&](TXMLElement* Parent, bool ReadStats) {
    TXMLElement* home = Child(Parent, "homeTeam");
    DecorateTeam(home != nullptr ? home : Parent, FHomeTeam, ReadStats);
    TXMLElement* away = Child(Parent, "awayTeam");
    DecorateTeam(away != nullptr ? away : Parent, FAwayTeam, ReadStats);
  };
  // Periods only get names. Stats are read from the total alone, so the figures of a single period
  // don't end up as a player's game stats.
  ForEachChild(root, "periods", [&](TXMLElement* e) { sides(e, false); });
  if (TXMLElement* total = Child(root, "total")) sides(total, true);
  GenerateTeamTables();
}

}  // namespace quillan::plugins::nba

namespace quillan::plugins::nba {

TNBAWebSocket::TNBAWebSocket(foundation::TTickClock& Clock, int ConnectTimeoutMs) : FClock(Clock) {
  FOptions.ThreadName = "NBA Stream";
  FOptions.ReconnectAttempts = 0;  // the monitor reconnects
  FOptions.ConnectTimeoutMs = ConnectTimeoutMs;
}

// The monitor and client callbacks capture this object, so both are stopped before its members go.
TNBAWebSocket::~TNBAWebSocket() { Stop(); }

void TNBAWebSocket::Log(const std::string& Text) {
  if (OnLog) OnLog(Text);
}

void TNBAWebSocket::Start(const std::string& Host, std::int32_t Port, const std::string& GameID,
                          std::int32_t LastMessageID, const std::string& APIKey) {
  // Keeps Start and Stop from overlapping, since both create or remove the monitor.
  std::lock_guard life(FLifeLock);
  {
    std::lock_guard lock(FCommandLock);
    const std::optional<std::string> greeting = AuthenticationMessage(APIKey);
    // Leaves before anything is changed: the earlier greeting, URL and running state remain.
    if (!greeting) {
      Log("The API key holds a line break; the stream is not started");
      return;
    }
    FGreeting = *greeting;
    FURL = "wss://" + Host + ":" + std::to_string(Port) + StreamTarget(GameID, LastMessageID);
  }
  FRunning.store(true);
  // No client is opened here; the monitor's timer does that. When the monitor already exists, a
  // further Start only replaces the greeting and URL, which the next OpenClient picks up.
  if (!FMonitor) {
    FMonitor = std::make_unique<foundation::TTimerThread>("NBA Stream Monitor", FClock);
    FMonitor->OnTimer = [this] { OnMonitor(); };
    FMonitor->ResetTimer(5000, true);
    FMonitor->Start();
  }
}

void TNBAWebSocket::Stop() {
  std::lock_guard life(FLifeLock);
  // Cleared first, so a timer call that comes in now returns without opening a client.
  FRunning.store(false);
  if (FMonitor) {
    // The monitor goes before the client; otherwise it could open a new one after the old one was
    // taken out.
    FMonitor->Shutdown();
    FMonitor.reset();
  }
  std::unique_ptr<contract::TWebSocketClient> client;
  {
    std::lock_guard lock(FCommandLock);
    // Taken out under the lock but stopped after its release, so FCommandLock isn't held during
    // the stop.
    client = std::move(FClient);
  }
  if (client) client->Stop();
  FConnected.store(false);
}

void TNBAWebSocket::OnMonitor() {
  // Does nothing while connected. After a disconnect or an error FConnected is false, so the next
  // timer call opens a new client, which makes this the reconnect path.
  if (!FRunning.load() || FConnected.load()) return;
  Log("Not currently connected.  Starting websocket.");
  OpenClient();
}

void TNBAWebSocket::OpenClient() {
  // Declared before the lock guard, so it is destroyed after the lock has been released.
  std::unique_ptr<contract::TWebSocketClient> old;
  std::lock_guard lock(FCommandLock);
  old = std::move(FClient);
  if (old) old->Stop();
  // Checked again because stopping the old client can take time, and Stop may have cleared the
  // flag since OnMonitor looked.
  if (!FRunning.load()) return;
  FClient = std::make_unique<contract::TWebSocketClient>(FOptions);
  FClient->Greeting = FGreeting;
  // All callbacks are set before the client starts, so none of its early reports is lost.
  FClient->OnConnected = [this] {
    Log("Connected to NBA Streaming Feed.");
    FConnected.store(true);
    if (OnConnectStateChange) OnConnectStateChange();
  };
  FClient->OnDisconnected = [this] {
    Log("Disconnected from NBA Streaming Feed.");
    FConnected.store(false);
    if (OnConnectStateChange) OnConnectStateChange();
  };
  FClient->OnError = [this](const std::string& Text) {
    Log("WebSocket Error: " + Text);
    // Only marks the connection as down for the monitor; unlike a disconnect, it doesn't call
    // OnConnectStateChange.
    FConnected.store(false);
  };
  FClient->OnText = [this](std::string&& Text) {
    if (OnPacket) OnPacket(std::move(Text));
  };
  FClient->Start(FURL, true);
}

}  // namespace quillan::plugins::nba
