// The Bodet Scorepad source: framing (whole, byte by byte, cut at random), check bytes,
// dispatch by message number and game digit, requests, the browse grid and settings.
#include <gtest/gtest.h>

#include <random>

#include "plugins/BodetScorepadQuill/tests/bodet_test_support.h"
#include "plugins/DeviceKit/tests/loopback.h"

namespace quillan::plugins::bodet {
namespace {

using testing::CheckByte;
using testing::Frame;
using testing::TBodetFixture;

// A basketball evening: every row kind, garbage between frames.
std::string BasketballStream() {
  return Frame("18\x57" "512D432004") + "noise\x03\x02" + Frame("305 87102") + Frame("201930") +
         "\x7f\xff" + Frame("37 4 5 6 7 8 9101112131415") + Frame("56511017", 'x', 'y') +
         Frame("98Home Team         HOM ");
}

const std::vector<std::pair<std::string, std::string>> kBasketballCells = {
    {"GameClock", "12.4"}, {"HomeScore", "87"}, {"GuestScore", "102"}, {"LocalTime", "19:30"},
    {"HomePlayer7Number", "10"}, {"HomePlayer7Score", "17"}, {"HomeTeamName", "Home Team         "}};

TEST(BodetFraming, StreamWholeByteByByteAndCutAtRandomGivesTheSameCells) {
  const std::string stream = BasketballStream();
  // The fixed seed makes the random cuts the same on every run, so a failure can be repeated.
  std::mt19937 random(20);
  for (int cut = 0; cut < 3; ++cut) {
    SCOPED_TRACE(cut);
    // A new source for each way of cutting, so cells and change counts left by one pass cannot
    // hide a fault in the next.
    TBodetFixture f;
    f.Select(gtBasketball, false, true);
    device::testing::FeedInPieces(stream, cut, random, 9, [&](std::string_view Piece) { f.Source->ReceiveForTest(Piece); });
    f.Flush();
    for (const auto& [row, value] : kBasketballCells) EXPECT_EQ(f.Row(row), value) << row;
    // One change for each of the six frames. A higher number would mean that the stray bytes, or a
    // piece of a frame, had been taken for a message.
    EXPECT_EQ(f.Wrapper.ChangeCount(), 6u);
    // Checksums are on here, so this also shows that the noise never reached the check as a frame.
    EXPECT_EQ(f.Lines("Checksum error"), 0u);
  }
}

TEST(BodetFraming, CheckBytesPassFailAndWaitForTheNextRead) {
  TBodetFixture f;
  f.Select(gtHandball, true, true, 3);
  // The check byte after an ETX that ends a read comes in the next read.
  const std::string good = Frame("024 07102");
  // Everything except the last byte, which is the check byte. The read therefore ends on the ETX,
  // and the source has to keep the frame open until the next one.
  f.Source->ReceiveForTest(good.substr(0, good.size() - 1));
  f.Feed(good.substr(good.size() - 1));
  EXPECT_EQ(f.Row("GuestScore"), "102");
  EXPECT_EQ(f.Lines("Checksum error"), 0u);
  // A failing check: logged with the dumps, and the frame is dropped.
  std::string bad = Frame("024 05103");
  // Flipping one bit makes the check byte certain to differ while the text stays decodable. That
  // lets the same bytes serve again below with checksums off.
  bad.back() = static_cast<char>(bad.back() ^ 0x01);
  f.Feed(bad);
  EXPECT_TRUE(f.Wrapper.HasLog("Checksum error, flushing buffer!", true));
  EXPECT_EQ(f.Lines("Buffer Data [ASCII]: \t["), 1u);
  EXPECT_EQ(f.Lines("Buffer Data [HEX]: \t["), 1u);
  // The guest score is still that of the good frame; 103 here would mean the bad frame had been
  // decoded.
  EXPECT_EQ(f.Row("GuestScore"), "102");
  EXPECT_EQ(f.Lines("Data (ASCII): \t", false), 2u);
  EXPECT_EQ(f.Lines("Data (Hex): \t", false), 2u);
  // Checksums off: the same frame is decoded.
  f.Select(gtHandball, true, false);
  f.Feed(bad);
  EXPECT_EQ(f.Row("GuestScore"), "103");
}

TEST(BodetFraming, StxFirstCountsTheMissingByteAsZeroAndAFoldedCheckGains0x20) {
  TBodetFixture f;
  f.Select(gtHandball, true, true);
  // These are the bytes after the STX: one character ahead of the text, the message itself and the
  // ETX. The check covers them all.
  const std::string after = std::string("0") + "024 07102\x03";
  // The STX follows the SOH directly, so the byte that normally stands between them is absent. The
  // check byte is therefore computed with zero in its place, and the frame must still decode.
  f.Feed(std::string("\x01\x02") + after + CheckByte('\0', after));
  EXPECT_EQ(f.Row("HomeScore"), "7");
  // 0x05 + 0x03 = 0x08, and adding 0x20 gives 0x28; the next line goes from 0x05 to 0x25 in the
  // same way. The mask turns a possibly negative char into a plain byte value before the
  // comparison.
  EXPECT_EQ(CheckByte('\x05', "\x03") & 0xFF, 0x28);  // 0x08 below 0x20 gains 0x20
  EXPECT_EQ(CheckByte('\x02', "\x03") & 0xFF, 0x25);
}

TEST(BodetFraming, EtxWithoutStxOverflowAndLoneSohGiveNoFalseMessages) {
  TBodetFixture f;
  f.Select(gtHandball);
  // ETX with no STX since the SOH: no message.
  f.Feed("\x01" "0" "0024 07102\x03" "A");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
  // Without an STX nothing is handed on at all, so there is not even a complaint about an invalid
  // message.
  EXPECT_EQ(f.Lines("Invalid Message"), 0u);
  // A frame longer than the buffer is dropped, and the next one decodes.
  f.Feed("\x01" "0\x02" + std::string(5000, 'x'));
  EXPECT_EQ(f.Lines("Byte limit exceeded"), 1u);
  // A read holding only SOH still starts the frame (nothing is dropped as blank).
  f.Feed("\x01");
  // The frame without its SOH, which the read before already delivered. It decodes only if that
  // single byte was remembered.
  f.Feed(Frame("024 07102").substr(1));
  EXPECT_EQ(f.Row("HomeScore"), "7");
  // The count runs over the whole test, so the one change belongs to the last frame, and the two
  // broken ones before it caused none.
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
}

// Decoded is both the expected return value and the expected number of changes. LineIsError tells
// which kind of log entry Line is looked for in; a case that leaves it out expects an error.
struct TDispatchCase {
  std::int32_t Game;
  std::string Text;
  bool Decoded;
  std::string Line;  // a log line that must appear ("" none)
  bool LineIsError = true;
};

TEST(BodetDispatch, MessageNumbersGameDigitsAndShortTexts) {
  // The place of the game digit depends on the message number. "304 87102" has it right after the
  // number, "06 " would have it one character later and so ends too early, and "201930" and
  // "98Home" have none. Floorball is the odd one: set to game 6, it refuses the digit 6 and
  // accepts 7, the digit of ice hockey.
  const TDispatchCase cases[] = {
      {gtBasketball, "201930", true, ""},                     // list A without a game digit
      {gtVolleyball, "201930", false, "Mismatch in Game Type. Game Type received in data and Game Type set in configuration. Data: 201930"},
      {gtHandball, "98Home", true, ""},
      {gtBasketball, "304 87102", false, "Mismatch in Game Type"},
      {gtFloorball, "11\x83" "645D7 03 122", false, "Mismatch in Game Type"},
      {gtFloorball, "11\x83" "745D7 03 122", true, ""},       // decoded as ice hockey
      {gtTableTennis, "082", false, "Implementation pending for Table Tennis", false},
      {gtVolleyball, "  0", false, "Message Number is empty. Data:   0"},
      {gtVolleyball, "A10", false, "Invalid Message Number. Message Number: A1 Data: A10"},
      {gtVolleyball, "05x", false, "Invalid GameType. GameType: x Data: 05x"},
      {gtVolleyball, "050", false, "Message #5 not defined for Volleyball. Can not process data."},
      {gtVolleyball, "0", false, "Message Number is incomplete. Data: 0"},
      {gtVolleyball, "06 ", false, "Message too short for its game digit. Data: 06 "},
      {gtVolleyball, "06 0321", false, "Error processing Volleyball data. Data: 06 0321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TBodetFixture f;
    f.Select(c.Game);
    // Called directly first, without framing, so that the return value can be checked.
    const bool decoded = f.Source->ProcessBodetMessage(c.Text);
    EXPECT_EQ(decoded, c.Decoded);
    EXPECT_EQ(f.Wrapper.ChangeCount(), c.Decoded ? 1u : 0u);
    // Has to be counted before the framed copy is fed, since that runs the same message again and
    // may log the line a second time.
    if (!c.Line.empty()) EXPECT_EQ(f.Lines(c.Line, c.LineIsError), 1u);
    // Framed and posted, a refused message is reported as invalid.
    f.Feed(Frame(c.Text));
    EXPECT_EQ(f.Lines("Invalid Message: "), c.Decoded ? 0u : 1u);
  }
}

// 9 is one past the last game. It is kept when loaded, and the TCP server still starts, but
// messages are refused.
TEST(BodetDispatch, StoredGameDigitNineIsNotDefined) {
  TBodetFixture f;
  const std::uint16_t port = device::testing::FreePort(SOCK_STREAM);
  f.Load({{"GameFeed", "9"}, {"TCPPort", std::to_string(port)}});
  EXPECT_TRUE(f.Wrapper.HasLog("Unknown Game Type", true));
  EXPECT_EQ(f.Source->GetConfigDescription(), "Unknown: Running TCP Server Port: " + std::to_string(port));
  EXPECT_FALSE(f.Source->ProcessBodetMessage("0591"));
  EXPECT_TRUE(f.Wrapper.HasLog("Game Type not defined.", false));
}

TEST(BodetSource, RequestsByRowNumberAndColumnName) {
  TBodetFixture f;
  f.Select(gtHandball, false);
  f.Feed(Frame("024  7102") + Frame("98HOME TEAM NAME    HTN "));
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
      {{{"c", "Description"}, {"r", "3"}}, "GameClockHornStatus"},
      {{{"c", "values"}, {"r", "8"}}, " 7"},            // untrimmed
      {{{"c", "Values"}, {"r", "25"}}, "HOME TEAM NAME    "},
      {{{"c", "<Values>"}, {"r", "<N+6>"}, {"N", "2"}}, " 7"},
      {{{"c", "Values"}, {"r", "0"}}, "<none>"},
      {{{"c", "Values"}, {"r", "x"}}, "<none>"},
      {{{"c", "Values"}, {"r", "29"}}, "<none>"},
      {{{"c", "Other"}, {"r", "1"}}, "<none>"},
      {{{"c", ""}, {"r", "1"}}, "<none>"},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(f.Get(request), expected) << request[0].second << " " << request[1].second;
  f.Select(gtHandball, true);  // same sport: the rows are new and empty
  EXPECT_EQ(f.Get({{"c", "Values"}, {"r", "8"}}), "");
  f.Feed(Frame("024  7102"));
  EXPECT_EQ(f.Get({{"c", "Values"}, {"r", "8"}}), "7");
}

TEST(BodetSource, BrowseGridShowsTheDecodersRecordsInTableOrder) {
  TBodetFixture f;
  f.Select(gtVolleyball);
  f.Feed(Frame("06 0321 9121230"));
  const std::string grid = plugins::testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  EXPECT_NE(grid.find("<columns><v>Description</v><v>Values</v></columns>"), std::string::npos);
  EXPECT_NE(grid.find("<row><v>ScoreGuest</v><v>12</v></row>"), std::string::npos);
  // No clock message was sent, so "0:00" can only be the decoder's initial value. It shows that
  // the grid reads the records, as the table row would still be empty.
  EXPECT_NE(grid.find("<row><v>MatchDuration</v><v>0:00</v></row>"), std::string::npos);
  EXPECT_LT(grid.find("GameGuestSet5"), grid.find("RawGameClockData"));
  // Table tennis keeps the volleyball decoder and rows but browses nothing.
  TBodetSettings s = f.Source->Settings();
  s.GameFeed = gtTableTennis;
  f.Source->ApplySettings(s);
  // 25 is volleyball's row count. A game without a decoder leaves the previous decoder, its rows
  // and their values in place.
  EXPECT_EQ(f.Source->RowCount(), 25);
  EXPECT_EQ(f.Row("ScoreGuest"), "12");
  const std::string empty = plugins::testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  EXPECT_EQ(empty.find("<row>"), std::string::npos);
  // The first 14 characters are "Table Tennis: "; what follows describes the connection and is not
  // compared here.
  EXPECT_EQ(f.Source->GetConfigDescription().substr(0, 14), "Table Tennis: ");
  // Browsing a game without a decoder says so, each time.
  for (const std::int32_t game : {gtTableTennis, gtBadminton, gtBasketball3x3}) {
    s.GameFeed = game;
    f.Source->ApplySettings(s);
    const std::string line = GameName(game) + " to be implemented.";
    // Table tennis starts at 1 because it was already browsed above. The other two start at 0,
    // which shows that applying the settings does not log the line; browsing does.
    EXPECT_EQ(f.Lines(line, false), game == gtTableTennis ? 1u : 0u) << line;
    plugins::testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
    EXPECT_EQ(f.Lines(line, false), game == gtTableTennis ? 2u : 1u) << line;
  }
  s.GameFeed = gtVolleyball;
  f.Source->ApplySettings(s);
  plugins::testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  EXPECT_EQ(f.Lines("Volleyball to be implemented.", false), 0u);
}

TEST(BodetSource, SettingsRoundTripAndLoadingDefaults) {
  TBodetFixture f;
  EXPECT_EQ(f.Source->Settings().GameFeed, gtVolleyball);  // a new object
  const std::uint16_t port = device::testing::FreePort(SOCK_STREAM);
  f.Load({{"TCPPort", std::to_string(port)}, {"ConnectionType", "5"}});
  TBodetSettings s = f.Source->Settings();
  // The loaded settings name no game, and the result is ice hockey, whereas a new object starts
  // with volleyball. The two defaults differ.
  EXPECT_EQ(s.GameFeed, gtIceHockey);
  // The connection type 5 from the loaded settings does not survive; the source falls back to the
  // TCP server.
  EXPECT_EQ(s.ConnectionType, ctTCPServer);
  EXPECT_TRUE(s.TrimText);
  EXPECT_EQ(s.Serial.BaudRate, 7);
  EXPECT_EQ(s.Serial.FlowControl, 2);
  EXPECT_TRUE(f.Source->Connected());
  EXPECT_EQ(f.Source->RowCount(), 40);
  EXPECT_TRUE(f.Wrapper.HasLog("Configured for Ice Hockey", false));

  s.GameFeed = gtTennis;
  s.TrimText = false;
  s.ChecksumEnabled = true;
  s.LogMode = 3;
  s.ConnectionType = ctSerial;
  s.Serial.Port = 240;
  s.Serial.BaudRate = 13;
  f.Source->ApplySettings(s);
  // Serial port 240 is expected to fail to open. The settings are kept all the same, as the
  // description and the saved XML below show.
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_TRUE(f.Wrapper.HasLog("Error in opening COM port for Bodet Scorepad connection, port: 240", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Failed opening RS232 port 240", true));
  // The stored baud rate is a list position, not a speed: 13 appears as 115200.
  EXPECT_EQ(f.Source->GetConfigDescription(),
            "Tennis: Not Connected to serial port, please check settings.: COM240, 115200, 8-None-1, None");
  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  // Searched for as one string, so the order of the elements is checked along with their values.
  // The TCP port is saved even though the serial connection is selected.
  EXPECT_NE(saved.find("<GameFeed>1</GameFeed><TrimText>0</TrimText><ConnectionType>0</ConnectionType>"
                       "<TCPPort>" + std::to_string(port) + "</TCPPort><COMPort>240</COMPort><BaudRate>13</BaudRate>"),
            std::string::npos) << saved;
  EXPECT_NE(saved.find("<ChecksumEnabled>1</ChecksumEnabled><LogMode>3</LogMode>"), std::string::npos) << saved;
}

TEST(BodetSource, LoadingOnALiveSourceClosesTheOldTransportFirst) {
  TBodetFixture f;
  const std::uint16_t first = device::testing::FreePort(SOCK_STREAM);
  const std::uint16_t second = device::testing::FreePort(SOCK_STREAM);
  f.Load({{"TCPPort", std::to_string(first)}});
  ASSERT_TRUE(f.Source->Connected());
  f.Load({{"TCPPort", std::to_string(second)}});
  ASSERT_TRUE(f.Source->Connected());
  // The first port is free again: nothing listens there.
  device::testing::TTakenPort probe(SOCK_STREAM);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = device::testing::Loopback(first);
  // connect must fail: success would mean the first server was still listening after the second
  // load.
  EXPECT_NE(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);
  // A taken port gives the not-connected description.
  device::testing::TTakenPort taken(SOCK_STREAM, true);
  f.Load({{"TCPPort", std::to_string(taken.Number)}, {"GameFeed", "5"}});
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Basketball: Not Connected, error opening port " + std::to_string(taken.Number));
  // The same text decodes for basketball on a connected source, so the refusal comes from the
  // missing connection.
  EXPECT_FALSE(f.Source->ProcessBodetMessage("201930"));  // not connected: ignored
}

TEST(BodetSource, ConfigureOkRenewsTheRowsAndCancelReopens) {
  TBodetFixture f;
  f.Select(gtHandball);
  f.Feed(Frame("024 07102"));
  bool accept = false;
  // The runner captures accept by reference, so one runner plays Cancel first and OK after the
  // variable is changed.
  f.Source->SetDialogRunner([&](TBodetSettings&) { return accept; });
  EXPECT_FALSE(f.Source->Configure());
  EXPECT_TRUE(f.Source->Connected());
  // Cancel brings the connection back and leaves the received values alone.
  EXPECT_EQ(f.Row("HomeScore"), "7");
  accept = true;
  EXPECT_TRUE(f.Source->Configure());
  EXPECT_TRUE(f.Source->Connected());
  // OK empties the rows even though the dialog changed no setting.
  EXPECT_EQ(f.Row("HomeScore"), "");
}

}  // namespace
}  // namespace quillan::plugins::bodet
