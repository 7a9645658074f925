/*
 * Checks XORCryptString by its results: a second call restores the text, the sequence never
 * varies, and calls disturb neither std::rand nor each other across threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/hex_text.h"
#include "foundation/scrambler.h"

using namespace quillan::foundation;

TEST(Scrambler, SameCallUnscramblesAndEveryByteChanges) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (const std::string& text : {std::string(), std::string("voQuillanServer"), all}) {
    const std::string scrambled = XORCryptString(text);
    ASSERT_EQ(scrambled.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // XOR of input and output gives back the sequence byte; 0 would leave a character unchanged.
      const auto x = static_cast<unsigned char>(text[i] ^ scrambled[i]);
      EXPECT_GE(x, 1);
      EXPECT_LE(x, 254);
    }
    EXPECT_EQ(XORCryptString(scrambled), text);
  }
}

TEST(Scrambler, SequenceIsFixedBecauseStoredConstantsDependOnIt) {
  // Zero bytes XORed with the sequence show the sequence itself.
  const std::string key = XORCryptString(std::string(8, '\0'));
  EXPECT_EQ(BytesToHex(key.data(), key.size()), "107807B5BA15240C");
}

TEST(Scrambler, LeavesOtherRandomStateAloneAndIsThreadSafe) {
  std::srand(1234);
  const int expected = std::rand();
  // The same seed again: std::rand repeats its first value only if the call between drew none.
  std::srand(1234);
  const std::string reference = XORCryptString("the quick brown fox");
  EXPECT_EQ(std::rand(), expected);

  std::vector<std::thread> threads;
  // One slot for each thread, read after the joins, so no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) mismatches[t] += XORCryptString("the quick brown fox") != reference;
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}
