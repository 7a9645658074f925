/*
 * Turns a text into a printable encrypted form and back, using AES-256-GCM from OpenSSL. Both
 * directions fetch the key through UserKey, which reads it from a file once and then keeps it in
 * memory for the process. The raw form is nonce, cipher text and tag in that order, written as
 * hexadecimal behind a prefix that tells it from plain values. Failures are reported by an empty
 * string or false, never by partial text.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/paths.h"

namespace quillan::platform {
namespace {

constexpr std::string_view kPrefix = "dp1:";
// Sizes in bytes. They fix the raw layout, so changing either makes stored values unreadable.
constexpr std::size_t kNonce = 12, kTag = 16;
using TKey = std::array<unsigned char, 32>;

bool ReadAll(int Fd, unsigned char* Data, std::size_t Size) {
  std::size_t got = 0;
  while (got < Size) {
    const ssize_t n = ::read(Fd, Data + got, Size - got);
    // Zero means the file ended early and counts as failure, just as an error does; a short read
    // merely continues the loop.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The user's key, made once: created exclusively so two processes agree on one key.
bool UserKey(TKey& Key) {
  static std::mutex lock;
  static bool have = false;
  static TKey key{};
  // Held during the whole first call, including the waiting below, so other threads find the key
  // ready instead of racing for the file.
  std::lock_guard guard(lock);
  if (have) {
    Key = key;
    return true;
  }
  const std::string folder = CommonAppDataPath() + "/Quillan";
  ::mkdir(CommonAppDataPath().c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  const std::string file = folder + "/data_protection.key";
  // O_EXCL lets one process create the file; for the others open fails and they go on to read what
  // the winner wrote.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    TKey fresh{};
    const bool ok = RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) == 1 &&
                    ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
    ::close(fd);
    // A partly written file would block every later call, because it could be neither created anew
    // nor read as a full key.
    if (!ok) {
      ::unlink(file.c_str());
      return false;
    }
  }
  // Up to 50 tries with 10 ms between them, about half a second. The process that made the file
  // reads it back here as well.
  for (int attempt = 0; attempt < 50; ++attempt) {  // another process may be writing it
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A size other than 32 bytes means the writer has not finished. A failed read may leave part
    // of a key in the static, which is harmless to callers because have stays false.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(key.size()) && ReadAll(fd, key.data(), key.size());
    ::close(fd);
    if (ok) {
      have = true;
      Key = key;
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

std::string Hex(const unsigned char* Data, std::size_t Size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < Size; ++i) {
    out.push_back(digits[Data[i] >> 4]);
    out.push_back(digits[Data[i] & 15]);
  }
  return out;
}

// Accepts both letter cases although Hex writes capitals: "AF" gives 10 * 16 + 15 = 175. On false,
// Out may hold the bytes decoded so far.
bool Unhex(std::string_view Text, std::string& Out) {
  if (Text.size() % 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Out.clear();
  for (std::size_t i = 0; i < Text.size(); i += 2) {
    const int a = nibble(Text[i]), b = nibble(Text[i + 1]);
    if (a < 0 || b < 0) return false;
    Out.push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

using TCipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string ProtectData(std::string_view Plain) {
  TKey key;
  if (!UserKey(key)) return {};
  // Five plain bytes make 12 + 5 + 16 = 33 raw bytes, thus 66 digits and 70 characters with the
  // prefix.
  std::string out(kNonce + Plain.size() + kTag, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  // A fresh nonce for each call, since GCM must not use one twice under the same key. Equal texts
  // therefore give different results.
  if (RAND_bytes(bytes, kNonce) != 1) return {};
  TCipher ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes + kNonce, &length, reinterpret_cast<const unsigned char*>(Plain.data()),
                        static_cast<int>(Plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes + kNonce + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, bytes + kNonce + Plain.size()) != 1)
    return {};
  return std::string(kPrefix) + Hex(bytes, out.size());
}

bool IsProtectedData(std::string_view Text) {
  std::string raw;
  // The prefix test must come first: it fails for texts shorter than the prefix, for which the
  // second substr would throw.
  return Text.substr(0, kPrefix.size()) == kPrefix && Unhex(Text.substr(kPrefix.size()), raw) &&
         raw.size() >= kNonce + kTag;
}

bool UnprotectData(std::string_view Text, std::string& Plain) {
  if (!IsProtectedData(Text)) return false;
  std::string raw;
  Unhex(Text.substr(kPrefix.size()), raw);
  TKey key;
  if (!UserKey(key)) return false;
  auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
  // Cannot wrap below zero, because IsProtectedData has required at least 28 raw bytes.
  const std::size_t size = raw.size() - kNonce - kTag;
  std::string out(size, '\0');
  TCipher ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, bytes + kNonce,
                        static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, bytes + kNonce + size) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &length) != 1)
    return false;
  // Reached after DecryptFinal has verified the tag. With a wrong key or altered bytes it fails,
  // and the caller's Plain stays untouched.
  Plain = std::move(out);
  return true;
}

}  // namespace quillan::platform
