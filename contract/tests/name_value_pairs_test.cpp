/*
 * Checks that the pair lists own their items: Assign copies them instead of sharing them,
 * duplicate names keep their insertion order, and an index equal to the count throws.
 */
#include "contract/name_value_pairs.h"

#include <gtest/gtest.h>

namespace quillan::contract {
namespace {

TEST(NameValuePairs, AssignMakesAnIndependentDeepCopy) {
  TXMLTablePresets source;
  source.Add("Scores", "/data/scores.xml", "/data/scores.xsl");
  source.Add("Clock", "/data/clock.xml", "");
  source.Add("Scores", "/data/other.xml", "");  // duplicate names stay, in order

  TXMLTablePresets copy;
  // The stale entry shows that Assign replaces the contents: appending would give a count of 4,
  // not 3.
  copy.Add("stale", "", "");
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(&copy.Item(i), &source.Item(i));
    EXPECT_EQ(copy.Item(i).TableName, source.Item(i).TableName);
    EXPECT_EQ(copy.Item(i).XMLFilePath, source.Item(i).XMLFilePath);
    EXPECT_EQ(copy.Item(i).XSLTFilePath, source.Item(i).XSLTFilePath);
  }
  EXPECT_EQ(copy.Item(2).XMLFilePath, "/data/other.xml");

  // Both sides change after the copy: the source grows from 3 to 4 while the copy shrinks from 3
  // to 2, so neither sees the other's edits.
  copy.Item(0).TableName = "Changed";
  copy.Delete(1);
  source.Add("New", "", "");
  EXPECT_EQ(source.Item(0).TableName, "Scores");
  EXPECT_EQ(source.Count(), 4u);
  EXPECT_EQ(copy.Count(), 2u);

  copy.Assign(copy);  // self-assignment keeps the list
  EXPECT_EQ(copy.Count(), 2u);
}

TEST(NameValuePairs, IndexOutsideTheListIsARangeError) {
  TJSONTablePresets list;
  EXPECT_THROW(list.Item(0), std::out_of_range);
  auto& pair = list.Add("a", "/x.json");
  EXPECT_EQ(list.IndexOf(&pair), 0);
  EXPECT_THROW(list.Item(1), std::out_of_range);
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  // Remove looks for the item's address, so a pointer no longer in the list gives false, where a
  // bad index throws.
  EXPECT_TRUE(list.Remove(&pair));
  EXPECT_FALSE(list.Remove(&pair));
  EXPECT_EQ(list.Count(), 0u);

  TNameValuePairs headers;
  headers.Add("Accept", "application/json");
  EXPECT_EQ(headers.Item(0).Value, "application/json");
  headers.Clear();
  EXPECT_EQ(headers.Count(), 0u);
}

}  // namespace
}  // namespace quillan::contract
