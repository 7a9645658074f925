#pragma once

// A source held the way the host holds one: by reference, with a recording wrapper linked,
// and shut down and unlinked at the end. Its constructor takes Args.

#include <string>
#include <utility>

#include "contract/quillan_interfaces.h"
#include "contract/tests/request_document.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::testing {

template <class TSource>
struct TSourceFixture {
  contract::TInterfacePtr<TSource> Source;
  TRecordingWrapper Wrapper;
  template <class... TArgs>
  explicit TSourceFixture(TArgs&&... Args) : Source(new TSource(std::forward<TArgs>(Args)...)) {
    Source->Init(&Wrapper);
  }
  ~TSourceFixture() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }
  // The value the request finds, or "<none>"; Found (when given) tells which.
  std::string Value(contract::testing::TRequestShape Spec, bool* Found = nullptr) {
    std::string value;
    const bool found = Request(*Source, Spec, value);
    if (Found != nullptr) *Found = found;
    return found ? value : "<none>";
  }
};

}  // namespace quillan::plugins::testing
