// The reply writer gives exactly the bytes of the same reply built as a document and
// framed by the connection.

#include "server/core/reply_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "server/core/quill_client.h"

namespace quillan::server {
namespace {

struct TCell {
  std::string O;
  bool Ok;
  std::string Value;                // a single cell
  std::vector<std::string> Values;  // several cells when not empty
};
struct TList {
  std::string Name;
  std::vector<TCell> Cells;
};

std::string ByDocument(std::int32_t Id, const std::vector<TList>& Lists) {
  auto packet = TQuillClient::NewPacket("r");
  packet->AddAttrib("id", Id);
  for (const TList& l : Lists) {
    packet->CreateElement("l", "");
    packet->AddAttrib("n", std::string_view(l.Name));
    for (const TCell& c : l.Cells) {
      if (c.Values.empty()) {
        packet->CreateElement("d", c.Value);
        packet->AddAttrib("o", std::string_view(c.O));
        packet->AddAttrib("s", c.Ok);
      } else {
        packet->CreateElement("d", "");
        packet->AddAttrib("mr", static_cast<std::int32_t>(c.Values.size()));
        packet->AddAttrib("o", std::string_view(c.O));
        packet->AddAttrib("s", c.Ok);
        for (const std::string& v : c.Values) packet->WriteElement("r", std::string_view(v));
      }
      packet->CloseElement();
    }
    packet->CloseElement();
  }
  std::string out;
  EXPECT_TRUE(TQuillClient::FramePacket(*packet, out));
  return out;
}

// W is cleared first: one writer serves reply after reply, as on a connection.
std::string ByWriter(TReplyWriter& W, std::int32_t Id, const std::vector<TList>& Lists) {
  TReplyWriter& w = W;
  w.Clear();
  w.Open("packet");
  w.Attr("type", "r");
  w.Attr("id", Id);
  for (const TList& l : Lists) {
    w.Open("l");
    w.Attr("n", l.Name);
    for (const TCell& c : l.Cells) {
      w.Open("d");
      if (!c.Values.empty()) w.Attr("mr", static_cast<std::int32_t>(c.Values.size()));
      w.Attr("o", c.O);
      w.Attr("s", c.Ok ? 1 : 0);
      for (const std::string& v : c.Values) w.Leaf("r", v);
      w.Close(c.Values.empty() ? std::string_view(c.Value) : std::string_view());
    }
    w.Close();
  }
  return std::string(w.Finish());
}

TEST(ReplyWriter, GivesTheBytesOfTheFramedDocument) {
  const std::string tricky = "a&b<c>d\"e'f \xC3\xA9\xE2\x82\xAC\r\n\tend";
  std::vector<std::pair<std::int32_t, std::vector<TList>>> cases = {
      {0, {}},                                  // nothing answered: an empty root
      {-7, {{"Empty", {}}}},                    // a source with no cells
      {2, {{"Bench", {{"1", true, "value 1", {}}, {"", false, "", {}}}}}},
      {3, {{tricky, {{tricky, true, tricky, {}}, {"m", true, "", {"x", "", tricky}}, {"m2", false, "", {""}}}},
           {"Second", {{"9", true, "<tag/>", {}}}}}},
      // Values longer than the writer checks byte by byte, plain and with a character to escape.
      {4, {{std::string(90, 'n'), {{std::string(70, 'o'), true, std::string(300, 'x'), {}},
                                   {"2", true, std::string(100, 'y') + "&", {}},
                                   {"3", true, "", {"", std::string(65, '\'')}}}}}},
      // The widest ids, and a reply long enough for every digit of the length to count.
      {std::numeric_limits<std::int32_t>::min(), {{"Wide", std::vector<TCell>(3000, {"12345", true, tricky, {}})}}},
      {std::numeric_limits<std::int32_t>::max(), {{"Wide", {{"1", false, "", {}}}}}},
  };
  // Values are checked for characters to escape in blocks of sixteen bytes, the last one and
  // those of short values overlapping: each of the five at the first, a middle and the last
  // place of every length up to four blocks, and on either side of each block's end.
  std::vector<TCell> shortCells;
  for (std::size_t n = 1; n <= 70; ++n) {
    shortCells.push_back({std::string(n, '7'), true, std::string(n, 'v'), {}});
    for (const char c : {'&', '<', '>', '"', '\''}) {
      for (const std::size_t at : {std::size_t{0}, n / 2, n - 1, std::size_t{15}, std::size_t{16}, std::size_t{31},
                                   std::size_t{32}, std::size_t{48}, n - 16, n - 17}) {
        if (at >= n) continue;
        std::string v(n, 'v');
        v[at] = c;
        shortCells.push_back({v, true, v, {}});
      }
    }
  }
  cases.push_back({5, {{"Short", shortCells}}});
  // The long reply is followed by short ones, written in the storage it leaves.
  TReplyWriter writer;
  for (const auto& [id, lists] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ByWriter(writer, id, lists), ByDocument(id, lists));
  }
}

// The one-value reply: a root with attributes only.
TEST(ReplyWriter, GivesTheBytesOfAnAttributesOnlyReply) {
  for (const std::string data : {"", "3", "a&b<c>\"'\r\n\xC3\xA9"}) {
    auto packet = TQuillClient::NewPacket("data");
    packet->AddAttrib("id", 12);
    packet->AddAttrib("data", std::string_view(data));
    std::string expected;
    ASSERT_TRUE(TQuillClient::FramePacket(*packet, expected));
    TReplyWriter w;
    w.Open("packet");
    w.Attr("type", "data");
    w.Attr("id", 12);
    w.Attr("data", data);
    EXPECT_EQ(w.Finish(), expected);
  }
}

}  // namespace
}  // namespace quillan::server
