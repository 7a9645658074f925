#pragma once

// Sending to a device transport under test over a connected socket.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/types.h>

#include <string>

namespace quillan::plugins::device::testing {

// Sends all of Bytes at once; a short send fails the test.
inline void SendAll(int Socket, const std::string& Bytes) {
  ASSERT_EQ(::send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Bytes.size()));
}

}  // namespace quillan::plugins::device::testing
