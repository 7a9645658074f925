/*
 * A gtest fixture that gives each test a fresh directory under /tmp and points the XDG variables
 * into it, so code that finds its folders through the environment writes there. Tests build
 * instants with At and inspect the results with FilesIn and ReadFile.
 */
#pragma once

// A private data and configuration folder per test, and UTC as the local time zone, so
// file names and stamps follow the fake clock exactly.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "server/core/log_clock.h"

class TLogTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FRoot = pattern;
    setenv("XDG_DATA_HOME", (FRoot + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FRoot + "/config").c_str(), 1);
    setenv("TZ", "UTC", 1);
    // The C library may keep a zone it has already loaded, so tzset makes it read the changed TZ.
    tzset();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FRoot, ec);
  }

  std::string LogFolder() const { return FRoot + "/data/Kalvoro/Vorpane/server/logs/"; }

  static int64_t At(int Year, int Month, int Day, int Hour = 12, int Minute = 0, int Second = 0, int Ms = 0) {
    return quillan::server::LocalToUnixMs({Year, Month, Day, Hour, Minute, Second, Ms});
  }

  static std::string ReadFile(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // A missing folder gives an empty set, because the error goes into ec instead of being thrown.
  std::set<std::string> FilesIn(const std::string& Folder) const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Folder, ec)) names.insert(e.path().filename().string());
    return names;
  }

  std::string FRoot;
};
