/*
 * Takes stack traces from known places and searches their text. Two marker functions with external
 * linkage give the symbolised trace names to look for, in call order. The raw form goes straight
 * to a file descriptor, so that test lets it write into a temporary file and reads the text back.
 */
#include "platform/stack_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace quillan::platform {

// Names the tests look for in the traces.
[[gnu::noinline]] std::string StackTraceMarkerInner() {
  std::string trace = CurrentStackTrace();
  // Work left after the call keeps it from becoming a tail call, which would take this function's
  // frame off the stack before the trace is made.
  asm volatile("" ::: "memory");
  return trace;
}
[[gnu::noinline]] std::string StackTraceMarkerOuter() {
  std::string trace = StackTraceMarkerInner();
  asm volatile("" ::: "memory");
  return trace;
}

namespace {

TEST(StackTrace, NamesTheCallersInnermostFirst) {
  const std::string trace = StackTraceMarkerOuter();
  const auto inner = trace.find("StackTraceMarkerInner");
  const auto outer = trace.find("StackTraceMarkerOuter");
  ASSERT_NE(inner, std::string::npos) << trace;
  ASSERT_NE(outer, std::string::npos) << trace;
  EXPECT_LT(inner, outer);
  EXPECT_EQ(trace.find("CurrentStackTrace"), std::string::npos) << trace;
  EXPECT_NE(trace.find("stack_trace_test.cpp"), std::string::npos) << trace;
}

TEST(StackTrace, RawFramesGoToADescriptor) {
  PrepareStackTrace();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  WriteStackTraceToFd(::fileno(file));
  // The bytes went in through the descriptor, which shares its offset with the stream; without
  // going back to the start, fread would find nothing.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  EXPECT_NE(text.find("libquillan-platform.so"), std::string::npos) << text;
  EXPECT_NE(text.find("platform_stack_trace_test"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillan::platform
