/*
 * Turns one framed tote message into elements and attributes of an XML document that is kept
 * between messages. ParseMessage checks the length, makes sure there is a root, wraps the frame in
 * a TMessage and lets Dispatch choose a parser by the two type letters. The parser reads fields
 * from left to right through one moving position, while SelectSection and SelectProbableType
 * decide which older data is replaced. Apart from messages that just clear a section, success
 * means that reading ended exactly at the end of the frame. What was written before a failure
 * stays in the document.
 */
#include "plugins/AmtoteQuill/amtote_parser.h"

#include "platform/code_page.h"
#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/ToteSourceKit/tote_stamp.h"

namespace quillan::plugins::amtote {

namespace {

constexpr char kETX = 0x03;

// "|" separates fields, "\" separates groups of fields and ETX ends the message. The readers also
// test the length, so a frame without ETX ends at its last byte.
bool EndsField(char C) { return C == '|' || C == '\\' || C == kETX; }

// One message being parsed: the frame, the reading position and the document.
struct TMessage {
  // The frame is held as a view, and the document and log handler as references, so a TMessage
  // must not outlive what it was given.
  TMessage(std::string_view Frame, TXMLUnicode& Document, const TLogEvent& OnLog)
      : F(Frame), Len(Frame.size()), Doc(Document), Log(OnLog), Ascii(platform::IsAscii(Frame)) {}

  std::string_view F;
  std::size_t Len;
  TXMLUnicode& Doc;
  const TLogEvent& Log;
  // Tested once for the whole frame, so that Text() converts fields only when some byte lies
  // outside ASCII.
  bool Ascii;
  // Taken once per message, so the elements stamped by one message carry the same time.
  std::string Stamp = tote::LocalStamp();
  // Skips the start byte, the two type letters and the delimiter after them: in "OD|1|A" behind
  // its start byte, the race number is at 4.
  std::size_t Pos = 4;

  std::string Text(std::string_view Bytes) const { return Ascii ? std::string(Bytes) : platform::AnsiToUtf8(Bytes); }

  // The field at the position; the position moves one past its delimiter (Len at the end).
  std::string ReadField() {
    const std::size_t from = Pos;
    while (Pos < Len && !EndsField(F[Pos])) ++Pos;
    const std::string_view field = F.substr(from, Pos - from);
    // The kind of delimiter is not reported, so a caller that must stay within a group has to
    // count with FieldsLeft() before it reads.
    if (Pos < Len) ++Pos;
    return Text(field);
  }
  // 0 at or past Len; else one more than the "|" before the group's end.
  int CountGroupFields(std::size_t At) const {
    if (At >= Len) return 0;
    // Counting starts at 1 because empty fields count too: "a||b" gives 3, and a position right on
    // the ETX gives 1.
    int n = 1;
    for (; At < Len && F[At] != '\\' && F[At] != kETX; ++At)
      if (F[At] == '|') ++n;
    return n;
  }
  int FieldsLeft() const { return CountGroupFields(Pos); }
  // False when fields are left over, which is how a parser notices a message longer than it
  // expected.
  bool Done() const { return Pos == Len; }

  void WriteLog(bool IsError, const std::string& Msg) const {
    if (Log) Log(IsError, Msg);
  }
  std::string MessageText() const { return device::EscapeReceivedBytes(F); }
  void LogWithBuffer(std::string_view Text) const { WriteLog(true, std::string(Text) + " [" + MessageText() + "]"); }

  TXMLElement* New(TXMLElement* Parent, std::string_view Name) const { return Doc.NewElement(Parent, Name); }
  static void Attr(TXMLElement* E, std::string_view Name, std::string_view Value) { E->AddOrUpdateAttribute(Name, Value); }
  void StampOn(TXMLElement* E) const { E->AddOrUpdateAttribute("last_msg_received", Stamp); }

  TXMLElement* NewRace(TXMLElement* Races, const std::string& Race) const {
    TXMLElement* race = New(Races, "race");
    Attr(race, "race_number", Race);
    return race;
  }

  // The type's section (created on first use), or its race, cleared or replaced as asked.
  TXMLElement* SelectSection(std::string_view Name, bool Clear, const std::string& Race) const {
    TXMLElement* root = Doc.Root();
    TXMLElement* section = root->Find(Name);
    if (section == nullptr) {
      section = New(root, Name);
      StampOn(section);
      // A section just made is already empty; without this it would be deleted and built a second
      // time below.
      Clear = false;
    }
    if (!Race.empty()) {
      TXMLElement* races = section->Find("races");
      if (races == nullptr) return NewRace(New(section, "races"), Race);
      TXMLElement* race = races->Find("race");
      if (race == nullptr) return NewRace(races, Race);
      // A section holds one race at a time: a message for race 2 drops the data of race 1 even
      // when the caller asked to keep it.
      if (race->Attrib("race_number").Value() != Race) Clear = true;
      if (!Clear) return race;
      Doc.DeleteElement(race);
      return NewRace(races, Race);
    }
    // Without a race number the whole section is replaced, its races included. This is how the
    // clearing messages work.
    if (Clear) {
      Doc.DeleteElement(section);
      section = New(root, Name);
      StampOn(section);
    }
    return section;
  }

  // The type is kept as an attribute because the element name made from it has lost its capitals
  // and spaces.
  TXMLElement* NewProbableType(TXMLElement* Parent, std::string_view Name, const std::string& Type) const {
    TXMLElement* e = New(Parent, Name);
    Attr(e, "probale_name", Type);
    StampOn(e);
    return e;
  }

  TXMLElement* SelectProbableType(TXMLElement* Parent, std::string_view Code, bool Clear,
                                  const std::string& FirstRunner) const {
    // The name is made from the translated text: "M" becomes "Morning Line" and then
    // "morning_line", while "$2 Double" becomes "$2_double".
    const std::string type = ProbableTypeText(Code);
    const std::string name = ElementNameOf(type);
    TXMLElement* e = Parent->Find(name);
    if (e == nullptr) {
      e = NewProbableType(Parent, name, type);
      Clear = false;
    }
    // With a first runner only that runner's element is replaced. The type's other runners stay,
    // so a table can build up from one message per first runner.
    if (!FirstRunner.empty()) {
      TXMLElement* runners = e->Find("runners");
      if (runners == nullptr) runners = New(e, "runners");
      TXMLElement* runner = nullptr;
      for (int i = 0; i < runners->Count() && runner == nullptr; ++i) {
        TXMLElement* r = runners->GetElement(i);
        if (r->Name() == "runner" && r->Attrib("first_runner").Value() == FirstRunner) runner = r;
      }
      if (runner != nullptr && Clear) {
        Doc.DeleteElement(runner);
        runner = nullptr;
      }
      if (runner == nullptr) {
        runner = New(runners, "runner");
        Attr(runner, "first_runner", FirstRunner);
      }
      return runner;
    }
    if (Clear) {
      Doc.DeleteElement(e);
      e = NewProbableType(Parent, name, type);
    }
    return e;
  }

  // Codes other than O and U, in either case, are stored as they came.
  void AddOfficialIndicator(TXMLElement* E, const std::string& Code) const {
    std::string text = Code;
    if (Code == "O" || Code == "o")
      text = "Official";
    else if (Code == "U" || Code == "u")
      text = "Unofficial";
    Attr(E, "official_indicator", text);
  }
};

// Each type's parser: true when read to the end without a count error.

bool ParseTM(TMessage& M) {
  // A TM message cannot clear: at length 4 it fails like every other short one.
  if (M.Len < 8) {
    M.LogWithBuffer("Error dected in TM message (incorrect length)");
    return false;
  }
  // Counted before anything is read or cleared, so a message with the wrong number of fields
  // leaves the present time section untouched.
  if (M.CountGroupFields(4) != 4) {
    M.LogWithBuffer("Error dected in TM message (incorrect number of fields)");
    return false;
  }
  const std::string race = M.ReadField();
  TXMLElement* e = M.SelectSection("time", true, race);
  M.Attr(e, "time_of_day", M.ReadField());
  M.Attr(e, "minutes_to_post", M.ReadField());
  M.Attr(e, "post_time", M.ReadField());
  return M.Done();
}

bool ParseOD(TMessage& M) {
  // Four bytes leave room for the start byte, the type letters and the ETX but for no field. Such
  // a message empties the section for all races.
  if (M.Len == 4) return M.SelectSection("odds", true, {}) != nullptr;
  if (M.Len < 7) {
    M.LogWithBuffer("Error dected in OD message (incorrect length)");
    return false;
  }
  const std::string race = M.ReadField();
  TXMLElement* e = M.SelectSection("odds", true, race);
  M.Attr(e, "odds_type", ProbableTypeText(M.ReadField()));
  // Taken before the loop because FieldsLeft() shrinks with each read. In the sample
  // "OD|1|A|9|3|13|9-2|5-2|8|10|9-2" eight fields follow the type, so num_runners is 8.
  const int n = M.FieldsLeft();
  if (n > 0) {
    TXMLElement* runners = M.New(e, "runners");
    M.Attr(runners, "num_runners", std::to_string(n));
    for (int i = 0; i < n; ++i) M.Attr(M.New(runners, "runner"), "odd", M.ReadField());
  }
  return M.Done();
}

bool ParsePB(TMessage& M) {
  if (M.Len == 4) return M.SelectSection("probables", true, {}) != nullptr;
  if (M.Len < 8) {
    M.LogWithBuffer("Error dected in PB message (incorrect length)");
    return false;
  }
  // The fields go into variables first, since C++ does not fix the order in which the arguments of
  // one call are evaluated.
  const std::string race = M.ReadField();
  const std::string type = M.ReadField();
  const std::string first = M.ReadField();
  // Nothing is cleared at this level, because a race collects several probable types.
  // SelectProbableType then replaces just this type, or just this first runner.
  TXMLElement* section = M.SelectSection("probables", false, race);
  TXMLElement* e = M.New(M.SelectProbableType(section, type, true, first), "probables");
  for (int i = 0, n = M.FieldsLeft(); i < n; ++i) M.Attr(M.New(e, "probable"), "value", M.ReadField());
  return M.Done();
}

bool ParsePL(TMessage& M) {
  // The fifth byte allows for a "|" before the ETX with no field behind it.
  if (M.Len == 4 || M.Len == 5) return M.SelectSection("pools", true, {}) != nullptr;
  const std::string race = M.ReadField();
  TXMLElement* e = M.SelectSection("pools", true, race);
  if (M.Pos < M.Len) {
    TXMLElement* pools = M.New(e, "pools");
    while (M.Pos < M.Len) {
      // The name and the grand total take two fields. The sample group
      // "W|1304|90|238|71|224|262|104|103|212" has ten, so eight runners follow; "Double|3278"
      // gives 0 and gets no runners element.
      const int k = M.FieldsLeft() - 2;
      TXMLElement* pool = M.New(pools, "pool");
      M.Attr(pool, "name", PoolNameText(M.ReadField()));
      M.Attr(pool, "grand_total", M.ReadField());
      if (k > 0) {
        TXMLElement* runners = M.New(pool, "runners");
        for (int i = 0; i < k; ++i) M.Attr(M.New(runners, "runner"), "pool", M.ReadField());
      }
    }
  }
  return M.Done();
}

bool ParseDV(TMessage& M) {
  if (M.Len == 4) return M.SelectSection("dividends", true, {}) != nullptr;
  // Reading starts behind byte 3, which only fits if that byte is the delimiter. Otherwise the
  // message fails before the document is changed.
  if (M.F[3] != '|') return false;
  const std::string race = M.ReadField();
  TXMLElement* e = M.SelectSection("dividends", true, race);
  M.AddOfficialIndicator(e, M.ReadField());
  M.Attr(e, "results", M.ReadField());
  M.Attr(e, "scratches", M.ReadField());
  TXMLElement* pools = M.New(e, "pools");
  bool ok = true;
  while (M.Pos < M.Len) {
    const int n = M.FieldsLeft();
    if (n != 3) {
      M.LogWithBuffer("Error dected in DV message (incorrect number of fields in Results)");
      // Reading as many fields as were counted moves the position to the start of the next group.
      // Good groups before and after are kept, but the message as a whole fails.
      for (int i = 0; i < n; ++i) M.ReadField();
      ok = false;
      continue;
    }
    const std::string pool = PoolNameText(M.ReadField());
    // A pool may occur more than once: two "W" groups give two "win" elements side by side.
    TXMLElement* p = M.New(pools, ElementNameOf(pool));
    M.Attr(p, "pool", pool);
    M.Attr(p, "result", M.ReadField());
    M.Attr(p, "dividend", M.ReadField());
  }
  return ok && M.Done();
}

bool ParseWP(TMessage& M) {
  if (M.Len == 4) return M.SelectSection("will_pay", true, {}) != nullptr;
  if (M.Len < 7) {
    M.LogWithBuffer("Error dected in WP message (incorrect length)");
    return false;
  }
  const std::string race = M.ReadField();
  // Read now to keep the position right, but written only if pools follow; a header alone leaves
  // an empty race.
  const std::string official = M.ReadField();
  TXMLElement* e = M.SelectSection("will_pay", true, race);
  if (M.Pos < M.Len) {
    M.AddOfficialIndicator(e, official);
    TXMLElement* pools = M.New(e, "pools");
    while (M.Pos < M.Len) {
      TXMLElement* pool = M.New(pools, "pool");
      M.Attr(pool, "name", PoolNameText(M.ReadField()));
      M.Attr(pool, "earlier_results", M.ReadField());
      TXMLElement* runners = M.New(pool, "runners");
      // Counted after the name and earlier results are read, so only dividends remain: the
      // sample's "$2 Pick-3|1/7|359.00|..." group has twelve.
      for (int i = 0, n = M.FieldsLeft(); i < n; ++i) M.Attr(M.New(runners, "runner"), "dividend", M.ReadField());
    }
  }
  return M.Done();
}

// Only STX, ETX, "|" and "\" after the type letters.
bool EmptyFields(const TMessage& M) {
  // Starts behind the type letters, so a message like "JC|||" counts as empty and clears the
  // section just as the four-byte form does.
  for (std::size_t i = 3; i < M.Len; ++i)
    if (M.F[i] != '|' && M.F[i] != '\\' && M.F[i] != kETX && M.F[i] != 0x02) return false;
  return true;
}

bool ParseJC(TMessage& M) {
  if (M.Len == 4 || EmptyFields(M)) return M.SelectSection("judges_console", true, {}) != nullptr;
  if (M.Len < 6) {
    M.LogWithBuffer("Error dected in JC message (incorrect length)");
    return false;
  }
  TXMLElement* e = M.SelectSection("judges_console", true, {});
  // The sample "JC|1 h|2A|3|4\ho" gives field_1 "1 h" up to field_4 "4"; the "\" ends the count,
  // and "ho" is left for the signs.
  for (int i = 1, n = M.CountGroupFields(4); i <= n; ++i) M.Attr(e, "field_" + std::to_string(i), M.ReadField());
  if (M.Pos < M.Len) {
    const std::string letters = M.ReadField();
    TXMLElement* signs = M.New(e, "signs");
    M.Attr(signs, "signs_lit", letters);
    static constexpr std::pair<const char*, char> kSigns[] = {{"inquiry", 'i'}, {"objection", 'j'}, {"photo", 'p'},
                                                              {"deadHeat", 'h'}, {"official", 'o'}, {"noRace", 'n'}};
    // Each sign gets its attribute whether lit or not. The letters "ho" set "*" on deadHeat and
    // official and an empty text on the other four.
    for (const auto& [name, letter] : kSigns)
      M.Attr(signs, name, letters.find(letter) != std::string::npos ? "*" : "");
  }
  if (M.Pos < M.Len) {
    TXMLElement* other = M.New(e, "other");
    // The count stops at the end of this group, so a group behind it is not taken for a condition
    // but read as the time of the race.
    for (int i = 1, n = M.FieldsLeft(); i <= n; ++i) {
      const std::string code = M.ReadField();
      M.Attr(other, "condition_" + std::to_string(i), code);
      M.Attr(other, "condition_text_" + std::to_string(i), TrackConditionText(code));
    }
    if (M.Pos < M.Len) M.Attr(other, "time_of_race", M.ReadField());
  }
  return M.Done();
}

bool ParseTT(TMessage& M) {
  if (M.Len == 4) return M.SelectSection("teletimer", true, {}) != nullptr;
  if (M.Len < 6) {
    M.LogWithBuffer("Error dected in TT message (incorrect length)");
    return false;
  }
  // Distance and time come in pairs: the sample's eight fields give four distances. An odd field
  // at the end is not read, so Done() then reports failure.
  const int pairs = M.CountGroupFields(4) / 2;
  TXMLElement* distances = M.New(M.SelectSection("teletimer", true, {}), "distances");
  for (int i = 0; i < pairs; ++i) {
    TXMLElement* d = M.New(distances, "distance");
    M.Attr(d, "value", ProbableTypeText(M.ReadField()));
    M.Attr(d, "time", ProbableTypeText(M.ReadField()));
  }
  return M.Done();
}

// A whole number field: digits with an optional sign, nothing else.
bool ReadInteger(const std::string& Text, long long& Value) {
  // Skips one sign. If that already reaches the end there were no digits, and the next test
  // refuses both empty text and a lone sign.
  std::size_t i = Text.empty() || (Text[0] != '-' && Text[0] != '+') ? 0 : 1;
  // At most nine digits are accepted, so the value stays within 999999999 and the sum below cannot
  // overflow.
  if (i == Text.size() || Text.size() - i > 9) return false;
  long long v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    v = v * 10 + (Text[i] - '0');
  }
  Value = Text[0] == '-' ? -v : v;
  return true;
}

// Reads a table sent as one group per row. The callers differ only in the type named in log lines,
// the section and the attribute that holds a cell's value.
bool ParseMatrix(TMessage& M, std::string_view Type, std::string_view Section, std::string_view Cell) {
  const std::string countLine = "Error dected in " + std::string(Type) + " message (incorrect row/column count)";
  if (M.Len == 4) return M.SelectSection(Section, true, {}) != nullptr;
  if (M.Len < 7) {
    M.LogWithBuffer("Error dected in " + std::string(Type) + " message (incorrect length)");
    return false;
  }
  const std::string race = M.ReadField();
  // The section is kept, as a race can hold matrices of several types; the next call replaces only
  // the one named in this message.
  TXMLElement* section = M.SelectSection(Section, false, race);
  TXMLElement* e = M.SelectProbableType(section, M.ReadField(), true, {});
  // The variables of one declaration are initialised from left to right, so the row count is read
  // before the column count.
  const std::string rowText = M.ReadField(), colText = M.ReadField();
  // Stored as received and before the check, so an unreadable count can still be seen in the
  // document, though no rows are added.
  M.Attr(e, "number_of_rows", rowText);
  M.Attr(e, "number_of_columns", colText);
  long long rowCount = 0, colCount = 0;
  if (!ReadInteger(rowText, rowCount) || !ReadInteger(colText, colCount)) {
    M.LogWithBuffer(countLine);
    return false;
  }
  TXMLElement* rows = M.New(e, "rows");
  bool ok = true;
  long long groups = 0;
  while (M.Pos < M.Len) {
    const int n = M.FieldsLeft();
    ++groups;
    // Empty cells count: the first row of the FO sample, "|1-2|1-3|1-4", has three bars and so
    // four cells, the first of them empty. A row of another width is read past and left out.
    if (n != colCount) {
      M.LogWithBuffer(countLine);
      for (int i = 0; i < n; ++i) M.ReadField();
      ok = false;
      continue;
    }
    TXMLElement* cols = M.New(M.New(rows, "row"), "cols");
    for (int i = 0; i < n; ++i) M.Attr(M.New(cols, "col"), Cell, M.ReadField());
  }
  // Rows that were left out are counted as well, so a row of the wrong width is not also reported
  // as a missing one.
  if (groups != rowCount) {
    M.LogWithBuffer(countLine);
    ok = false;
  }
  return ok && M.Done();
}

// Packs two letters into one number that can serve as a case label: T and M give 0x544D. The casts
// keep bytes above 127 from turning negative.
constexpr int TypeKey(char A, char B) { return (static_cast<unsigned char>(A) << 8) | static_cast<unsigned char>(B); }

// Supported is separate from the result so that the caller can tell an unknown type from a known
// one that failed to parse.
bool Dispatch(TMessage& M, bool& Supported) {
  Supported = true;
  switch (TypeKey(M.F[1], M.F[2])) {
    case TypeKey('T', 'M'): return ParseTM(M);
    case TypeKey('O', 'D'): return ParseOD(M);
    case TypeKey('P', 'B'): return ParsePB(M);
    case TypeKey('P', 'L'): return ParsePL(M);
    case TypeKey('D', 'V'): return ParseDV(M);
    case TypeKey('W', 'P'): return ParseWP(M);
    case TypeKey('J', 'C'): return ParseJC(M);
    case TypeKey('T', 'T'): return ParseTT(M);
    case TypeKey('F', 'O'): return ParseMatrix(M, "FO", "full_matrix_odds", "odd");
    case TypeKey('F', 'P'): return ParseMatrix(M, "FP", "full_matrix_probs", "probable");
    default: Supported = false; return false;
  }
}

}  // namespace

// Codes not listed come back unchanged, so a text such as "$2 Double" passes through as it is.
std::string ProbableTypeText(std::string_view Code) {
  if (Code == "M") return "Morning Line";
  if (Code == "A") return "Approximate";
  if (Code == "F") return "Final";
  return std::string(Code);
}

std::string PoolNameText(std::string_view Code) {
  if (Code == "W") return "Win";
  if (Code == "P") return "Place";
  if (Code == "S") return "Show";
  return std::string(Code);
}

std::string TrackConditionText(std::string_view Code) {
  static constexpr const char* kTexts[] = {"Good", "Slow", "Sloppy", "Muddy", "Heavy", "Firm", "Hard", "Soft", "Yielding"};
  // The digit "1" is entry 0, "Good", and "9" is entry 8, "Yielding". Other texts, "0" and "10"
  // among them, come back unchanged.
  if (Code.size() == 1 && Code[0] >= '1' && Code[0] <= '9') return kTexts[Code[0] - '1'];
  return std::string(Code);
}

std::string ElementNameOf(std::string_view Text) {
  // An element needs some name, so empty text gets "_".
  if (Text.empty()) return "_";
  std::string name(Text);
  for (char& c : name) {
    // Capitals become small letters, and spaces, control characters and XML's special characters
    // become "_": "$1 TRI" gives "$1_tri". Bytes above 127 are kept, so UTF-8 characters stay
    // whole.
    const auto u = static_cast<unsigned char>(c);
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (u <= 32 || u == 127 || c == '<' || c == '>' || c == '"' || c == '\'' || c == '&' || c == '=' ||
             c == '/' || c == '?' || c == '!')
      c = '_';
  }
  return name;
}

// Drops the whole document and starts it again with an empty root, which the section lookups
// depend on.
void TAmtoteParser::InitDataFeed(TXMLUnicode& FeedData) {
  FeedData.Clear();
  FeedData.SetCurrentElement(FeedData.NewElement(nullptr, "Amtote"));
}

bool TAmtoteParser::ParseMessage(std::string_view Frame, TXMLUnicode& FeedData, bool) {
  // Four bytes are the least the parsers can work with: Dispatch reads the letters at 1 and 2,
  // ParseDV looks at byte 3, and reading starts at 4.
  if (Frame.size() < 4) {
    if (FOnLog)
      FOnLog(false, "Rx: message length too short, flushing current buffer [" + device::EscapeReceivedBytes(Frame) + "]");
    return false;
  }
  // A document that was never set up gets its root here, so callers need not call InitDataFeed()
  // first.
  if (FeedData.Root() == nullptr) InitDataFeed(FeedData);
  TMessage m(Frame, FeedData, FOnLog);
  bool supported = true;
  const bool ok = Dispatch(m, supported);
  if (!supported) {
    // Logged as information and not as an error, unlike the messages from LogWithBuffer().
    m.WriteLog(false, "Message type: [" + m.Text(Frame.substr(1, 2)) + "] not supported, flushing current buffer [" +
                          m.MessageText() + "]");
    return false;
  }
  // The root shows the time of the last message that parsed fully; a failed one does not move it,
  // even if it changed a section.
  if (ok) m.StampOn(FeedData.Root());
  return ok;
}

// Message bodies without the start byte and the ETX. The list is built on the first call and lives
// until the program ends, so the reference stays valid.
const std::vector<std::string>& TAmtoteParser::SampleTexts() {
  static const std::vector<std::string> texts = {
      "TM|1|12:02|26|12:28",
      "OD|1|A|9|3|13|9-2|5-2|8|10|9-2",
      "PB|1|$2 W||999.99|3.40|67.20|33.60|22.40|4.80|999.99|33.60",
      "PB|1|$2 Double|6|34.60|61.60|28.60|229.80|Scr|Scr|57.40",
      "PB|1|$2 Exacta|1||22.40|23.60|95.00|68.60|30.80",
      "PL|1\\W|1304|90|238|71|224|262|104|103|212\\P|597|23|115|18|97|165|73|54|52\\S|253|6|27|16|47|67|21|43|26"
      "\\Double|3278\\Exacta|2038\\Trifecta|2179",
      "DV|1|O|11,4/8|1,2\\W|11|500.85\\W|4|208.65\\P|11|253.25\\P|4|45.00\\S|11|75.50\\S|4|35.80\\S|8|17.70\\EXA|11-4|"
      "322.50\\TRI|11-4-8|80.35\\$1 TRI|BOX|35.40\\PICK-6|1/9/10/3/5/11|6of6 523.50\\PICK-6|Consolation|1024.80\\Twin "
      "Tri|Carryover|128000",
      "WP|1|O\\$2 Double|7|60.00|35.60|87.60|94.80|106.60|134.00|Scr|20.00|29.00|103.80|45.40|9.60\\$2 "
      "Pick-3|1/7|359.00|163.20|399.00|485.20|417.40|579.20|Scr|77.60|108.00|326.40|285.00|51.00\\$2 "
      "Pick4|3/1/2,7|3489.80|1057.40|3489.80|3489.80|5816.40|4362.20|Scr|562.80|1342.20|4985.40|1517.20|405.80",
      "JC|1 h|2A|3|4\\ho",
      "TT|Finish|1:20:3|1 Mile|1:01:2|1/2|45|1/4|22:4",
      "FO|1|Quinella|4|4\\|1-2|1-3|1-4\\2-1||2-3|2-4\\3-1|3-2||3-4\\4-1|4-2|4-3|",
      "FP|1|$2 Double|8|10\\194|403|437|154|655|Scr|194|308|476|374\\116|84|116|20|291|Scr|46|68|83|34\\349|238|524|40|"
      "349|Scr|374|228|999|999\\349|180|228|84|291|Scr|119|78|228|131\\114|169|228|24|262|Scr|46|84|119|52\\201|163|327|"
      "56|349|Scr|72|119|238|79\\437|437|349|149|374|Scr|349|476|524|403\\228|138|138|46|582|Scr|55|78|114|42",
      "FP|1|$2 Exacta|8|8\\|88|213|228|94|177|639|139\\63||110|45|19|31|133|46\\246|133||319|79|228|799|168\\168|49|246||"
      "66|72|999|88\\79|23|91|82||46|319|42\\127|36|188|88|49||266|74\\639|266|799|999|533|457||228\\91|50|118|86|52|63|"
      "159|",
  };
  return texts;
}

void TAmtoteParser::GenerateSampleData(std::string_view, TXMLUnicode& FeedData) {
  for (const std::string& text : SampleTexts()) {
    // The 2 stands for the start byte and the ETX added below; a text that would not fit with them
    // is skipped.
    if (text.size() + 2 > kSampleBufferSize) continue;
    // The samples go through the normal parser one after another into the same document, so they
    // build up just as received messages would.
    ParseMessage("\x02" + text + "\x03", FeedData, false);
  }
}

}  // namespace quillan::plugins::amtote
