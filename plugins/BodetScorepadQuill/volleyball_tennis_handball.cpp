// The volleyball, tennis and handball decoders.
#include <cstdio>

#include "plugins/BodetScorepadQuill/bodet_decoders.h"

namespace quillan::plugins::bodet {

namespace {

// Empty text counts as not numeric, so a true result means there is at least one digit to convert.
bool AllDigits(std::string_view Text) {
  for (const char c : Text)
    if (c < '0' || c > '9') return false;
  return !Text.empty();
}

// Expects digits and checks nothing: other characters would give a meaningless number, and empty
// text gives 0. Callers pass one to three digits, far from overflow.
int Number(std::string_view Digits) {
  int n = 0;
  for (const char c : Digits) n = n * 10 + (c - '0');
  return n;
}

std::string Undefined(int Number, const char* Sport) {
  return "Message #" + std::to_string(Number) + " not defined for " + Sport + ". Can not process data.";
}

// --- volleyball ---

enum TVolleyballField : int {
  // The values are positions in VolleyballFields and in the initial values of TVolleyball, so the
  // three must change together. The guest sets start five after the home sets, which leaves room
  // for home sets 1 to 5.
  vCurrentSetNumber, vNbrOfSetsWonByHome, vNbrOfSetsWonByGuest, vScoreHome, vScoreGuest, vNbrOfTimeOutHome,
  vNbrOfTimeOutGuest, vSecondsOfTimeOutInProgress,                                        // 06
  vGameClockStatus, vGameClockHornStatus, vTeamAtService, vMatchDuration, vRawGameClockData,
  vSixtyMinutesInGame, vHundredMinutesInGame,                                              // 07
  vGameHomeSet1, vGameGuestSet1 = vGameHomeSet1 + 5,                                       // 08
};

const std::vector<std::string>& VolleyballFields() {
  static const std::vector<std::string> names = {
      "CurrentSetNumber", "NbrOfSetsWonByHome", "NbrOfSetsWonByGuest", "ScoreHome", "ScoreGuest", "NbrOfTimeOutHome",
      "NbrOfTimeOutGuest", "SecondsOfTimeOutInProgress", "GameClockStatus", "GameClockHornStatus", "TeamAtService",
      "MatchDuration", "RawGameClockData", "SixtyMinutesInGame", "HundredMinutesInGame", "GameHomeSet1", "GameHomeSet2",
      "GameHomeSet3", "GameHomeSet4", "GameHomeSet5", "GameGuestSet1", "GameGuestSet2", "GameGuestSet3", "GameGuestSet4",
      "GameGuestSet5"};
  return names;
}

// The same 25 names as VolleyballFields in row order: the set scores come before the raw clock
// data and the two clock flags.
const std::vector<std::string>& VolleyballRows() {
  static const std::vector<std::string> rows = {
      "CurrentSetNumber", "NbrOfSetsWonByHome", "NbrOfSetsWonByGuest", "ScoreHome", "ScoreGuest", "NbrOfTimeOutHome",
      "NbrOfTimeOutGuest", "SecondsOfTimeOutInProgress", "GameClockStatus", "GameClockHornStatus", "TeamAtService",
      "MatchDuration", "GameHomeSet1", "GameHomeSet2", "GameHomeSet3", "GameHomeSet4", "GameHomeSet5", "GameGuestSet1",
      "GameGuestSet2", "GameGuestSet3", "GameGuestSet4", "GameGuestSet5", "RawGameClockData", "SixtyMinutesInGame",
      "HundredMinutesInGame"};
  return rows;
}

class TVolleyball final : public TBodetSport {
 public:
  // Initial values go by field position, for example "0:00" for MatchDuration at index 11.
  TVolleyball()
      : TBodetSport(VolleyballFields(), {"", "0", "0", "0", "0", "0", "0", "", "1", "0", "1", "0:00", "", "False", "False",
                                         "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}) {}
  const std::vector<std::string>& RowNames() const override { return VolleyballRows(); }

 protected:
  // Each known message checks its length first and returns before setting a field if the data is
  // too short. Cut takes the first and last position, both included, so Cut(D, 7, 8) is two
  // characters.
  void Decode(int Message, std::string_view, std::string_view D) override {
    switch (Message) {
      case 6:
        if (!Need(D, 14, "Volleyball")) return;
        Set(vCurrentSetNumber, Cut(D, 4, 4));
        Set(vNbrOfSetsWonByHome, Cut(D, 5, 5));
        Set(vNbrOfSetsWonByGuest, Cut(D, 6, 6));
        Set(vScoreHome, TrimBlanks(Cut(D, 7, 8)));
        Set(vScoreGuest, TrimBlanks(Cut(D, 9, 10)));
        Set(vNbrOfTimeOutHome, Cut(D, 11, 11));
        Set(vNbrOfTimeOutGuest, Cut(D, 12, 12));
        Set(vSecondsOfTimeOutInProgress, TrimBlanks(Cut(D, 13, 14)));
        return;
      case 7: {
        if (!Need(D, 7, "Volleyball")) return;
        const std::uint8_t status = ByteAt(D, 2);
        SetBit(vGameClockStatus, status, 1);
        SetBit(vGameClockHornStatus, status, 2);
        SetBit(vTeamAtService, status, 3);
        const std::string_view clock = Cut(D, 4, 7);
        // Checked before the conversion because Number accepts anything and ProcessGameClock
        // changes the stored flags. On a bad clock the three status fields are already set, while
        // the duration, raw data and flag fields keep their values.
        if (!AllDigits(clock)) {
          Fail("Invalid game clock for Volleyball: \"" + std::string(clock) + "\". Can not process data.");
          return;
        }
        // Has to run before the two flag fields are written, since it may change the flags they
        // report.
        Set(vMatchDuration, ProcessGameClock(clock));
        Set(vRawGameClockData, clock);
        Set(vSixtyMinutesInGame, FSixtyMinInGame ? "True" : "False");
        Set(vHundredMinutesInGame, FHundredMinInGame ? "True" : "False");
        return;
      }
      case 8:
        if (!Need(D, 18, "Volleyball")) return;
        // Four characters per set, home then guest: set 0 reads 3-4 and 5-6, set 3 reads 15-16 and
        // 17-18, the end of the required length.
        for (int set = 0; set < 4; ++set) {
          const auto at = static_cast<std::size_t>(3 + 4 * set);
          Set(vGameHomeSet1 + set, TrimBlanks(Cut(D, at, at + 1)));
          Set(vGameGuestSet1 + set, TrimBlanks(Cut(D, at + 2, at + 3)));
        }
        // The message has room for four sets. The fifth is taken from the running score that
        // message 6 stored, and only while the current set is 5.
        if (TrimBlanks(Get(vCurrentSetNumber)) == "5") {
          Set(vGameHomeSet1 + 4, Get(vScoreHome));
          Set(vGameGuestSet1 + 4, Get(vScoreGuest));
        } else {
          // Outside the fifth set its score is written back unchanged. The std::string copy keeps
          // Set from reading the very field it is writing.
          Set(vGameHomeSet1 + 4, std::string(Get(vGameHomeSet1 + 4)));
          Set(vGameGuestSet1 + 4, std::string(Get(vGameGuestSet1 + 4)));
        }
        return;
      default: Fail(Undefined(Message, "Volleyball"));
    }
  }

 private:
  // Minutes as hours and started minutes; past 99:59 the console sends three digits of
  // minutes and one of tens of seconds.
  std::string ProcessGameClock(std::string_view Clock) {
    // Four digits alone are ambiguous: "1000" is 10:00 early in a match but 100 minutes later on.
    // The flags remember which stage the clock has reached, and a call moves at most one stage, so
    // the new reading applies from the next message.
    int m = Number(Clock.substr(0, 2));
    int s = Number(Clock.substr(2, 2));
    if (!FSixtyMinInGame && !FHundredMinInGame) {
      if ((m == 59 && s == 59) || m > 59) FSixtyMinInGame = true;
    } else if (FSixtyMinInGame && !FHundredMinInGame) {
      if ((m == 99 && s == 59) || m > 99) FHundredMinInGame = true;
    } else {
      // Reached with both flags set, as the hundred flag is set only after the sixty flag and they
      // are cleared together. "1001" reads as 100 minutes and 1, giving "1:41".
      m = Number(Clock.substr(0, 3));
      s = Number(Clock.substr(3, 1));
    }
    // A clock at zero returns to the plain minutes and seconds reading for the next count.
    if (m == 0 && s == 0) FSixtyMinInGame = FHundredMinInGame = false;
    int h = m / 60;
    int n = m % 60;
    // Any started minute counts in full: "1201" gives "0:13", and "5930" makes n 60, which the
    // next line turns into "1:00".
    if (s > 0) ++n;
    if (n == 60) ++h, n = 0;  // a started 60th minute is the next hour
    char text[32];
    std::snprintf(text, sizeof text, "%d:%.2d", h, n);
    return text;
  }

  // Both flags live across messages, because a single clock value cannot tell which format it is
  // in.
  bool FSixtyMinInGame = false;
  bool FHundredMinInGame = false;
};

// --- tennis ---

const std::vector<std::string>& TennisFields() {
  // Decode addresses these by plain number, so the order is fixed: 0 to 7 are the match state, 8
  // to 11 the home sets and 12 to 15 the guest sets.
  static const std::vector<std::string> names = {
      "NbrOfSetsWonByHome", "NbrOfSetsWonByGuest", "GamesInCurrentSetHome", "GamesInCurrentSetGuest", "PointsHome",
      "PointsGuest", "CurrentSetNumber", "StatusOfTheService", "GameHomeSet1", "GameHomeSet2", "GameHomeSet3",
      "GameHomeSet4", "GameGuestSet1", "GameGuestSet2", "GameGuestSet3", "GameGuestSet4"};
  return names;
}

class TTennis final : public TBodetSport {
 public:
  // Set scores start as "-", which keeps a set without data apart from one at 0.
  TTennis() : TBodetSport(TennisFields(), {"0", "0", "", "", "", "", "", "", "-", "-", "-", "-", "-", "-", "-", "-"}) {}
  const std::vector<std::string>& RowNames() const override { return TennisFields(); }

 protected:
  void Decode(int Message, std::string_view, std::string_view D) override {
    switch (Message) {
      case 26:
        if (!Need(D, 14, "Tennis")) return;
        Set(0, Cut(D, 4, 4));
        Set(1, Cut(D, 5, 5));
        Set(2, TrimBlanks(Cut(D, 6, 7)));
        Set(3, TrimBlanks(Cut(D, 8, 9)));
        Set(4, TrimBlanks(Cut(D, 10, 11)));
        Set(5, TrimBlanks(Cut(D, 12, 13)));
        Set(6, Cut(D, 14, 14));
        SetBit(7, ByteAt(D, 2), 4);
        return;
      case 27:
        if (!Need(D, 18, "Tennis")) return;
        // Sets are laid out as in volleyball message 8, four characters each from position 3, but
        // here no fifth set is derived.
        for (int set = 0; set < 4; ++set) {
          const auto at = static_cast<std::size_t>(3 + 4 * set);
          Set(8 + set, TrimBlanks(Cut(D, at, at + 1)));
          Set(12 + set, TrimBlanks(Cut(D, at + 2, at + 3)));
        }
        return;
      default: Fail(Undefined(Message, "Tennis"));
    }
  }
};

// --- handball ---

enum THandballField : int {
  // Positions in HandballFields. Each + 6 reserves three home and three guest slots, so penalty
  // times take 9 to 14, player numbers 15 to 20, and the time-out indicators follow from 21.
  hTypeOfClock, hGameClockStatus, hGameClockHornStatus, hGameClock, hNumberOfTimeOutHomeTeam,
  hNumberOfTimeOutGuestTeam, hPeriodNumber, hHomeScore, hGuestScore, hPenaltyHomeTimeFirst,
  hPenaltyHomePlayerFirstNo = hPenaltyHomeTimeFirst + 6, hHomeTimeOutIndicator = hPenaltyHomePlayerFirstNo + 6,
  hGuestTimeOutIndicator, hTimeOutTimer, hHomeTeamName, hHomeTeamTrigram, hGuestTeamName, hGuestTeamTrigram,
};

const std::vector<std::string>& HandballFields() {
  static const std::vector<std::string> names = {
      "TypeOfClock", "GameClockStatus", "GameClockHornStatus", "GameClock", "NumberOfTimeOutHomeTeam",
      "NumberOfTimeOutGuestTeam", "PeriodNumber", "HomeScore", "GuestScore", "PenaltyHomeTimeFirst",
      "PenaltyHomeTimeSecond", "PenaltyHomeTimeThird", "PenaltyGuestTimeFirst", "PenaltyGuestTimeSecond",
      "PenaltyGuestTimeThird", "PenaltyHomePlayerFirstNo", "PenaltyHomePlayerSecondNo", "PenaltyHomePlayerThirdNo",
      "PenaltyGuestPlayerFirstNo", "PenaltyGuestPlayerSecondNo", "PenaltyGuestPlayerThirdNo", "HomeTimeOutIndicator",
      "GuestTimeOutIndicator", "TimeOutTimer", "HomeTeamName", "HomeTeamTrigram", "GuestTeamName", "GuestTeamTrigram"};
  return names;
}

class THandball final : public TBodetSport {
 public:
  THandball() : TBodetSport(HandballFields()) {}
  const std::vector<std::string>& RowNames() const override { return HandballFields(); }

 protected:
  void Decode(int Message, std::string_view, std::string_view D) override {
    switch (Message) {
      case 1: {
        if (!Need(D, 10, "Handball")) return;
        const std::uint8_t status = ByteAt(D, 2);
        SetBit(hTypeOfClock, status, 0);
        SetBit(hGameClockStatus, status, 1);
        SetBit(hGameClockHornStatus, status, 2);
        Set(hGameClock, FormatGameClock(Cut(D, 4, 7), '.'));
        Set(hNumberOfTimeOutHomeTeam, Cut(D, 8, 8));
        Set(hNumberOfTimeOutGuestTeam, Cut(D, 9, 9));
        Set(hPeriodNumber, Cut(D, 10, 10));
        return;
      }
      case 2:
        if (!Need(D, 8, "Handball")) return;
        // Indexing a string_view is unchecked, so the length test above must stay ahead of these
        // reads.
        Set(hHomeScore, ProcessScore(D[3], D[4], D[5]));
        Set(hGuestScore, ProcessScore(D[6], D[7], D[8]));
        return;
      case 3:
        if (!Need(D, 32, "Handball")) return;
        // Slots 0 to 2 are home, 3 to 5 guest. Times take three characters from position 3 and
        // player numbers two from position 21. The first guest slot, i = 3, reads its time at
        // 12-14 and its player at 27-28; "145" becomes "1:45".
        for (int i = 0; i < 6; ++i) {
          const auto at = static_cast<std::size_t>(3 + 3 * i);
          Set(hPenaltyHomeTimeFirst + i, std::string(Cut(D, at, at)) + ":" + std::string(Cut(D, at + 1, at + 2)));
          const auto player = static_cast<std::size_t>(21 + 2 * i);
          Set(hPenaltyHomePlayerFirstNo + i, Cut(D, player, player + 1));
        }
        return;
      case 4:
        if (!Need(D, 6, "Handball")) return;
        Set(hHomeTimeOutIndicator, Cut(D, 3, 3));
        Set(hGuestTimeOutIndicator, Cut(D, 4, 4));
        Set(hTimeOutTimer, Cut(D, 5, 6));
        return;
      case 98:
        Set(hHomeTeamName, TeamNameOf(D));
        Set(hHomeTeamTrigram, TeamTrigramOf(D));
        return;
      case 99:
        Set(hGuestTeamName, TeamNameOf(D));
        Set(hGuestTeamTrigram, TeamTrigramOf(D));
        return;
      default: Fail(Undefined(Message, "Handball"));
    }
  }
};

}  // namespace

// The decoder classes are local to this source, so callers get them through these functions. Each
// call returns a fresh object, and a new volleyball decoder starts with both clock flags cleared.
std::unique_ptr<TBodetSport> MakeVolleyball() { return std::make_unique<TVolleyball>(); }
std::unique_ptr<TBodetSport> MakeTennis() { return std::make_unique<TTennis>(); }
std::unique_ptr<TBodetSport> MakeHandball() { return std::make_unique<THandball>(); }

}  // namespace quillan::plugins::bodet
