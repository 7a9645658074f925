// GSIS messages as they lie in a queue folder: the input is one message file (label line
// and body, or anything else), read through the queue's cursor and, when it is a message,
// its body read as a document. Bad files must be moved aside, never crash the reader.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/message_queue/message_queue.h"
#include "plugins/GSISQuill/gsis_source.h"

namespace {

const std::string& QueueFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/quillan-fuzz-gsis-XXXXXX";
    return std::string(::mkdtemp(name)) + "/queue";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = QueueFolder();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  quillan::foundation::TMessageQueue queue;
  std::string error;
  if (!queue.OpenFolder(folder, error)) return 0;
  std::ofstream(folder + "/00000000000000000001-fuzz.msg", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  quillan::foundation::TQueueMessage message;
  if (queue.PeekCurrent(message, 0)) {
    (void)quillan::plugins::gsis::ReadMessageBody(message.Body);
    if (queue.ReceiveCurrent(message)) (void)quillan::plugins::gsis::ReadMessageBody(message.Body);
  }
  return 0;
}
