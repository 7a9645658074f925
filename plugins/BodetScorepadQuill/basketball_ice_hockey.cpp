// The basketball decoder and the ice hockey decoder (which also serves floorball).
#include "plugins/BodetScorepadQuill/bodet_decoders.h"

namespace quillan::plugins::bodet {

namespace {

// --- basketball ---

// Fields in browse order: messages 18, 36, 50, 30, 31, 19, 32, the fouls, 56, the
// numbers, the team names, 20, 60, the scores.
enum TBasketballField : int {
  // The values index the list BasketballFields builds, so a new entry must go in both at the same
  // position. They run without a gap from 0: bPossessionTimer is 10, bHomeScore 15, bHomeTeamFouls
  // 17.
  bTypeOfClock, bGameClockStatus, bGameClockHornStatus, bPossessionTimeInSecond, bMatchStatus, bGameClock,
  bNumberOfTimeOutHomeTeam, bNumberOfTimeOutGuestTeam, bPeriodNumber,
  bGameClockLastMinuteOfPlay,
  bPossessionTimer, bPossessionTimerStatus, bPossessionHornStatus, bShotClockStatus, bPossessionTimeInSecond_msg50,
  bHomeScore, bGuestScore,
  bHomeTeamFouls, bGuestTeamFouls, bNumberOfTheLineOfThePlayer, bNumberOfFoulsOfThePlayer, bTeamOfThePlayer,
  bHomeTimeOutIndicator, bGuestTimeOutIndicator, bTimeOutSeconds,
  bPersonalFoulsTeam, bPersonalFoulsPlayerLineNumber, bPersonalFoulsIndicator,
  // Of each block of twelve players only the first has a name; player i is first + i - 1. The + 12
  // reserves the other eleven, so bHomeFoul1 is 28, bGuestFoul1 40 and bPlayerTeam 52.
  bHomeFoul1, bGuestFoul1 = bHomeFoul1 + 12,
  bPlayerTeam = bGuestFoul1 + 12, bPlayerLineNumber, bTotalScore,
  bHomeNumber1, bGuestNumber1 = bHomeNumber1 + 12,
  bHomeTeamName = bGuestNumber1 + 12, bHomeTeamTrigram, bGuestTeamName, bGuestTeamTrigram,
  bLocalTime,
  bReadSquareIndicatorHomeTeam, bReadSquareIndicatorGuestTeam,
  bHomeScore1, bGuestScore1 = bHomeScore1 + 12,
  bFieldCount = bGuestScore1 + 12,
};

// Appends twelve names numbered from 1, from "HomePlayer1Foul" to "HomePlayer12Foul" for Home and
// Foul. The count must stay equal to the + 12 steps in TBasketballField.
void AddPlayers(std::vector<std::string>& Names, const char* Side, const char* What) {
  for (int i = 1; i <= 12; ++i) Names.push_back(std::string(Side) + "Player" + std::to_string(i) + What);
}

// Built once, on the first call, and shared by later ones. The order has to follow
// TBasketballField, because Decode stores by index and the name is what ties a value to its row.
const std::vector<std::string>& BasketballFields() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {
        "TypeOfClock", "GameClockStatus", "GameClockHornStatus", "PossessionTimeInSecond", "MatchStatus", "GameClock",
        "NumberOfTimeOutHomeTeam", "NumberOfTimeOutGuestTeam", "PeriodNumber", "GameClockLastMinuteOfPlay",
        "PossessionTimer", "PossessionTimerStatus", "PossessionHornStatus", "ShotClockStatus",
        "PossessionTimeInSecond_msg50", "HomeScore", "GuestScore", "HomeTeamFouls", "GuestTeamFouls",
        "NumberOfTheLineOfThePlayer", "NumberOfFoulsOfThePlayer", "TeamOfThePlayer", "HomeTimeOutIndicator",
        "GuestTimeOutIndicator", "TimeOutSeconds", "PersonalFoulsTeam", "PersonalFoulsPlayerLineNumber",
        "PersonalFoulsIndicator"};
    AddPlayers(n, "Home", "Foul");
    AddPlayers(n, "Guest", "Foul");
    n.insert(n.end(), {"PlayerTeam", "PlayerLineNumber", "TotalScore"});
    AddPlayers(n, "Home", "Number");
    AddPlayers(n, "Guest", "Number");
    n.insert(n.end(), {"HomeTeamName", "HomeTeamTrigram", "GuestTeamName", "GuestTeamTrigram", "LocalTime",
                       "ReadSquareIndicatorHomeTeam", "ReadSquareIndicatorGuestTeam"});
    AddPlayers(n, "Home", "Score");
    AddPlayers(n, "Guest", "Score");
    return n;
  }();
  return names;
}

// Holds the same 110 names as BasketballFields in the order the table shows them: HomeTeamName is
// field 79 but row 47. Cells are requested by row number, so moving a name here changes what an
// existing request returns.
const std::vector<std::string>& BasketballRows() {
  static const std::vector<std::string> rows = [] {
    std::vector<std::string> r = {
        "TypeOfClock", "GameClockStatus", "GameClockHornStatus", "PossessionTimeInSecond", "MatchStatus", "GameClock",
        "NumberOfTimeOutHomeTeam", "NumberOfTimeOutGuestTeam", "PeriodNumber", "GameClockLastMinuteOfPlay",
        "PossessionTimer", "PossessionTimerStatus", "PossessionHornStatus", "ShotClockStatus",
        "PossessionTimeInSecond_msg50", "HomeScore", "GuestScore", "HomeTeamFouls", "GuestTeamFouls",
        "NumberOfTheLineOfThePlayer", "NumberOfFoulsOfThePlayer", "TeamOfThePlayer"};
    AddPlayers(r, "Home", "Foul");
    AddPlayers(r, "Guest", "Foul");
    r.insert(r.end(), {"HomeTeamName", "HomeTeamTrigram", "GuestTeamName", "GuestTeamTrigram", "LocalTime",
                       "ReadSquareIndicatorHomeTeam", "ReadSquareIndicatorGuestTeam", "HomeTimeOutIndicator",
                       "GuestTimeOutIndicator", "TimeOutSeconds", "PlayerTeam", "PlayerLineNumber", "TotalScore",
                       "PersonalFoulsTeam", "PersonalFoulsPlayerLineNumber", "PersonalFoulsIndicator"});
    AddPlayers(r, "Home", "Number");
    AddPlayers(r, "Guest", "Number");
    AddPlayers(r, "Home", "Score");
    AddPlayers(r, "Guest", "Score");
    return r;
  }();
  return rows;
}

// Any character other than '1' and '2' gives an empty text, which clears the field instead of
// leaving the previous team in it.
std::string_view TeamText(char Side) {
  if (Side == '1') return "Home";
  if (Side == '2') return "Guest";
  return {};
}

// The foul lamps of a player or a team.
std::string_view FoulsIndicatorText(std::uint8_t Byte) {
  // Whole bytes are compared, not single bits, and up to five a count has two accepted patterns. A
  // byte outside the list reads as "0", so an unknown pattern shows as no fouls and is not
  // reported.
  switch (Byte) {
    case 0x84: case 0x88: return "1";
    case 0x86: case 0x8C: return "2";
    case 0x87: case 0x8E: return "3";
    case 0x8F: case 0xA7: return "4";
    case 0xAF: case 0xB7: return "5";
    case 0xBF: return "6";
    default: return "0";
  }
}

class TBasketball final : public TBodetSport {
 public:
  TBasketball() : TBodetSport(BasketballFields()) {}
  const std::vector<std::string>& RowNames() const override { return BasketballRows(); }

 protected:
  // Each number given to Need is the highest offset its case reads, and the test stands before the
  // first Set, so that a short message leaves the fields untouched. Raise it when a case reads
  // further.
  void Decode(int Message, std::string_view, std::string_view D) override {
    switch (Message) {
      case 18: {
        if (!Need(D, 12, "Basketball")) return;
        // Offset 2 holds status bits here and offset 3 the game digit that ProcessBodetMessage has
        // already compared, so the clock starts at 4.
        const std::uint8_t status = ByteAt(D, 2);
        SetBit(bTypeOfClock, status, 0);
        SetBit(bGameClockStatus, status, 1);
        SetBit(bGameClockHornStatus, status, 2);
        SetBit(bPossessionTimeInSecond, status, 4);
        SetBit(bMatchStatus, status, 6);
        Set(bGameClock, FormatGameClock(Cut(D, 4, 7), '.'));
        Set(bNumberOfTimeOutHomeTeam, Cut(D, 8, 8));
        Set(bNumberOfTimeOutGuestTeam, Cut(D, 9, 9));
        Set(bPeriodNumber, Cut(D, 12, 12));
        return;
      }
      case 19:
        if (!Need(D, 6, "Basketball")) return;
        // The game digit sits at offset 2 in this message, so its own data starts at 3.
        Set(bHomeTimeOutIndicator, Cut(D, 3, 3));
        Set(bGuestTimeOutIndicator, Cut(D, 4, 4));
        Set(bTimeOutSeconds, Cut(D, 5, 6));
        return;
      case 20:
        if (!Need(D, 5, "Basketball")) return;
        // Message 20 has no game digit for basketball, so the data follows the number directly:
        // "201435" gives "14:35".
        Set(bLocalTime, std::string(Cut(D, 2, 3)) + ":" + std::string(Cut(D, 4, 5)));
        return;
      case 30:
        if (!Need(D, 8, "Basketball")) return;
        // Three characters per side, handed over singly: offsets 3 to 5 for home and 6 to 8 for
        // guest.
        Set(bHomeScore, ProcessScore(D[3], D[4], D[5]));
        Set(bGuestScore, ProcessScore(D[6], D[7], D[8]));
        return;
      case 31:
        if (!Need(D, 10, "Basketball")) return;
        Set(bHomeTeamFouls, Cut(D, 4, 4));
        Set(bGuestTeamFouls, Cut(D, 6, 6));
        Set(bNumberOfTheLineOfThePlayer, Cut(D, 7, 8));
        Set(bNumberOfFoulsOfThePlayer, Cut(D, 9, 9));
        Set(bTeamOfThePlayer, TeamText(D[10]));
        return;
      case 32:
        if (!Need(D, 6, "Basketball")) return;
        Set(bPersonalFoulsTeam, TeamText(D[3]));
        // Trimmed, so a blank line number becomes an empty text.
        Set(bPersonalFoulsPlayerLineNumber, TrimBlanks(Cut(D, 4, 5)));
        Set(bPersonalFoulsIndicator, FoulsIndicatorText(ByteAt(D, 6)));
        return;
      case 33:
      case 34: {
        if (!Need(D, 14, "Basketball")) return;
        // Messages 33 and 34 share one layout and differ only in the block they fill.
        const int first = Message == 33 ? bHomeFoul1 : bGuestFoul1;
        // One lamp byte per player: player 1 is read at offset 3 and player 12 at offset 14, the
        // limit checked above.
        for (int i = 1; i <= 12; ++i) Set(first + i - 1, FoulsIndicatorText(ByteAt(D, static_cast<std::size_t>(2 + i))));
        return;
      }
      case 36:
        if (!Need(D, 4, "Basketball")) return;
        // Also without a game digit: "36594" gives "59.4".
        Set(bGameClockLastMinuteOfPlay, std::string(Cut(D, 2, 3)) + "." + std::string(Cut(D, 4, 4)));
        return;
      case 37:
      case 38: {
        if (!Need(D, 25, "Basketball")) return;
        const int first = Message == 37 ? bHomeNumber1 : bGuestNumber1;
        for (int i = 1; i <= 12; ++i) {
          // Two characters per player from offset 2: player 1 takes 2 and 3, player 12 takes 24
          // and 25. They are trimmed because UpdatePlayer compares them with the trimmed line
          // number of message 56.
          const auto at = static_cast<std::size_t>(2 * i);
          Set(first + i - 1, TrimBlanks(Cut(D, at, at + 1)));
        }
        return;
      }
      case 50: {
        if (!Need(D, 4, "Basketball")) return;
        Set(bPossessionTimer, Cut(D, 3, 4));
        // There is no game digit in message 50, so the status byte at offset 2 is followed at once
        // by the timer.
        const std::uint8_t status = ByteAt(D, 2);
        SetBit(bPossessionTimerStatus, status, 1);
        SetBit(bPossessionHornStatus, status, 2);
        SetBit(bShotClockStatus, status, 3);
        // Kept apart from bPossessionTimeInSecond, which message 18 sets, so neither message
        // overwrites the other's value.
        SetBit(bPossessionTimeInSecond_msg50, status, 4);
        return;
      }
      case 56:
        if (!Need(D, 7, "Basketball")) return;
        Set(bPlayerTeam, TeamText(D[3]));
        Set(bPlayerLineNumber, TrimBlanks(Cut(D, 4, 5)));
        Set(bTotalScore, TrimBlanks(Cut(D, 6, 7)));
        // Works on the trimmed values just stored, so the two Set calls above must come first. The
        // player is found through the numbers of messages 37 and 38; until those have arrived
        // there is no match and the score stays only in bTotalScore.
        UpdatePlayer(D[3], std::string(Get(bPlayerLineNumber)), std::string(Get(bTotalScore)));
        return;
      case 60:
        if (!Need(D, 4, "Basketball")) return;
        Set(bReadSquareIndicatorHomeTeam, Cut(D, 3, 3));
        Set(bReadSquareIndicatorGuestTeam, Cut(D, 4, 4));
        return;
      case 98:
        // No Need here: TeamNameOf and TeamTrigramOf return shorter or empty text for a short
        // message, so it is accepted.
        Set(bHomeTeamName, TeamNameOf(D));
        Set(bHomeTeamTrigram, TeamTrigramOf(D));
        return;
      case 99:
        Set(bGuestTeamName, TeamNameOf(D));
        Set(bGuestTeamTrigram, TeamTrigramOf(D));
        return;
      default: Fail("Message #" + std::to_string(Message) + " not defined for Basketball. Can not process data.");
    }
  }

 private:
  // The score of the first player of that side whose number is Line; an empty line number
  // names nobody.
  void UpdatePlayer(char Side, const std::string& Line, const std::string& Value) {
    // A player slot with a blank number holds an empty text, so an empty Line would match it and
    // give the score to the wrong player.
    if (Line.empty() || (Side != '1' && Side != '2')) return;
    const int numbers = Side == '1' ? bHomeNumber1 : bGuestNumber1;
    const int scores = Side == '1' ? bHomeScore1 : bGuestScore1;
    for (int i = 0; i < 12; ++i)
      if (Get(numbers + i) == Line) {
        // Number and score of a player share the same position in their blocks. For guest number
        // "7" in the third slot, field 69 matches and field 100 is set. If a number occurs twice,
        // only the first slot is updated.
        Set(scores + i, Value);
        return;
      }
  }
};

// --- ice hockey ---

// Fields are the rows, in table order.
const std::vector<std::string>& IceHockeyFields() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"TypeOfClock", "GameClockStatus", "GameClockHornStatus", "GameClock",
                                  "ScoreHome", "ScoreGuest", "NumberOfThePeriod"};
    // This player order is the one Decode counts in: messages 12, 13 and 14 each cover two
    // neighbours. The four names per player must keep the order in which Penalty writes them.
    for (const char* player : {"HomePlayer1", "HomePlayer2", "GuestPlayer1", "GuestPlayer2", "HomePlayer3", "GuestPlayer3"})
      for (const char* what : {"Penalty2Min", "Penalty5Min", "Penalty10Min", "PenaltyTime"})
        n.push_back(std::string(player) + what);
    // Unlike the penalties above, the numbers run home 1 to 3, then guest 1 to 3, as message 15
    // sends them.
    n.insert(n.end(), {"PenaltyHomePlayer1Number", "PenaltyHomePlayer2Number", "PenaltyHomePlayer3Number",
                       "PenaltyGuestPlayer1Number", "PenaltyGuestPlayer2Number", "PenaltyGuestPlayer3Number",
                       "HomeTimeoutIndicator", "GuestTimeoutIndicator", "Timeout"});
    return n;
  }();
  return names;
}

enum TIceHockeyField : int {
  iTypeOfClock, iGameClockStatus, iGameClockHornStatus, iGameClock, iScoreHome, iScoreGuest, iNumberOfThePeriod,
  iPenalties,  // four fields per player: home 1, home 2, guest 1, guest 2, home 3, guest 3
  // Six players with four fields each: iPenalties is 7, so the numbers start at 31 and the timeout
  // fields at 37.
  iPenaltyNumbers = iPenalties + 24,
  iHomeTimeoutIndicator = iPenaltyNumbers + 6, iGuestTimeoutIndicator, iTimeout,
};

class TIceHockey final : public TBodetSport {
 public:
  TIceHockey() : TBodetSport(IceHockeyFields()) {}
  const std::vector<std::string>& RowNames() const override { return IceHockeyFields(); }

 protected:
  // Chooses by the two-character code, not by the number as basketball does.
  void Decode(int, std::string_view Code, std::string_view D) override {
    if (Code == "11") {
      if (!Need(D, 14, "Ice Hockey")) return;
      const std::uint8_t status = ByteAt(D, 2);
      // Both bits of each mask must be set, so the high bit is required besides the flag itself.
      // 0x83 gives "1", "1", "0" for these three fields, while 0x03 gives "0" for all of them.
      Set(iTypeOfClock, (status & 0x81) == 0x81 ? "1" : "0");
      Set(iGameClockStatus, (status & 0x82) == 0x82 ? "1" : "0");
      Set(iGameClockHornStatus, (status & 0x84) == 0x84 ? "1" : "0");
      Set(iGameClock, FormatGameClock(Cut(D, 4, 7), '"'));
      Set(iScoreHome, ProcessScore(D[8], D[9], D[10]));
      Set(iScoreGuest, ProcessScore(D[11], D[12], D[13]));
      Set(iNumberOfThePeriod, Cut(D, 14, 14));
    } else if (Code == "12" || Code == "13" || Code == "14") {
      if (!Need(D, 10, "Ice Hockey")) return;
      // 12: home players 1 and 2; 13: guest players 1 and 2; 14: home 3 and guest 3.
      const int first = Code == "12" ? 0 : Code == "13" ? 2 : 4;
      // Each player takes four bytes, one of flags and three of time: offsets 3 to 6, then 7 to
      // 10.
      Penalty(first, D, 3);
      Penalty(first + 1, D, 7);
    } else if (Code == "15") {
      if (!Need(D, 14, "Ice Hockey")) return;
      for (int i = 0; i < 6; ++i) {
        // Two characters per number, from offsets 3 and 4 up to 13 and 14. Blanks are kept here,
        // unlike the basketball numbers.
        const auto at = static_cast<std::size_t>(3 + 2 * i);
        Set(iPenaltyNumbers + i, Cut(D, at, at + 1));
      }
    } else if (Code == "16") {
      if (!Need(D, 6, "Ice Hockey")) return;
      Set(iHomeTimeoutIndicator, Cut(D, 3, 3));
      Set(iGuestTimeoutIndicator, Cut(D, 4, 4));
      Set(iTimeout, Cut(D, 5, 6));
    } else {
      Fail("Message #" + std::string(Code) + " not defined. Can not process data.");
    }
  }

 private:
  // Player's flags from the byte at Offset, the time from the three characters after it.
  void Penalty(int Player, std::string_view D, std::size_t Offset) {
    // Player counts from 0 in the order of the field list: 3 is GuestPlayer2, whose fields start
    // at 7 + 12 = 19.
    const int field = iPenalties + 4 * Player;
    const std::uint8_t flags = ByteAt(D, Offset);
    // The three marks are tested independently, so 0xC1 sets both the first and the second. An
    // unset flag writes an empty text, which removes an earlier mark.
    Set(field, (flags & 0x81) == 0x81 ? "*" : "");
    Set(field + 1, (flags & 0xC0) == 0xC0 ? "*" : "");
    Set(field + 2, (flags & 0x88) == 0x88 ? "*" : "");
    // The characters "159" become "1:59". The array has no terminating zero, so its length is
    // passed along below.
    const char time[4] = {D[Offset + 1], ':', D[Offset + 2], D[Offset + 3]};
    const bool blank = time[0] == ' ' && time[2] == ' ' && time[3] == ' ';  // only ":" once trimmed
    // Only three blanks count as no time; " 45" is stored as " :45".
    Set(field + 3, blank ? std::string_view() : std::string_view(time, 4));
  }
};

}  // namespace

// The decoder classes are local to this file, so other code creates them through these two
// functions and sees only TBodetSport.
std::unique_ptr<TBodetSport> MakeBasketball() { return std::make_unique<TBasketball>(); }
std::unique_ptr<TBodetSport> MakeIceHockey() { return std::make_unique<TIceHockey>(); }

}  // namespace quillan::plugins::bodet
