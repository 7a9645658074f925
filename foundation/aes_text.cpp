/*
 * Converts byte strings to encrypted hexadecimal text and back. Both directions derive a 32-byte
 * key with MakeKey, run Transform and wipe the key afterwards; encryption turns bytes into hex
 * last, decryption parses the hex first.
 */
#include "foundation/aes_text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "foundation/hex_text.h"
#include "platform/code_page.h"

namespace quillan::foundation {

namespace {

using TKey = std::array<unsigned char, 32>;

TKey MakeKey(std::string_view keyText, bool keyIsHash) {
  // Zero-filled at the start, which supplies the padding: the key text "abc" gives 3 bytes and 29
  // zeros.
  TKey key{};
  const std::string ansi = platform::Utf8ToAnsi(keyText);
  if (keyIsHash) {
    SHA256(reinterpret_cast<const unsigned char*>(ansi.data()), ansi.size(), key.data());
  } else {
    std::memcpy(key.data(), ansi.data(), std::min(ansi.size(), key.size()));
  }
  return key;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// ECB over whole blocks, then the final partial block XORed with E(0^16): the same
// transform in both directions for the partial block, and encrypt/decrypt for whole ones.
std::string Transform(std::string_view in, const TKey& key, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  std::string out(in.size(), '\0');
  // With 20 bytes of input, 16 go through the block cipher and the last 4 through the XOR below.
  const std::size_t whole = in.size() / 16 * 16;
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const auto* i = reinterpret_cast<const unsigned char*>(in.data());
  if (whole > 0) {
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    // Without this, OpenSSL would add padding or hold back the last block for a final call, which
    // isn't made here.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_CipherUpdate(ctx.get(), o, &len, i, static_cast<int>(whole));
  }
  if (whole < in.size()) {
    unsigned char zero[16] = {};
    unsigned char stream[32] = {};
    // Encrypts even when decrypting, because XOR restores the tail only with the same stream.
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_CipherUpdate(ctx.get(), stream, &len, zero, 16);
    for (std::size_t k = whole; k < in.size(); ++k) o[k] = i[k] ^ stream[k - whole];
    OPENSSL_cleanse(stream, sizeof stream);
  }
  return out;
}

}  // namespace

std::string AESEncryptToHex(std::string_view data, std::string_view key, bool keyIsHash, bool padTo16) {
  if (data.empty()) return {};
  std::string plain(data);
  // Rounds up: 20 bytes become 35 / 16 * 16 = 32.
  if (padTo16 && plain.size() % 16 != 0) plain.resize((plain.size() + 15) / 16 * 16, '\0');
  TKey k = MakeKey(key, keyIsHash);
  const std::string cipher = Transform(plain, k, true);
  OPENSSL_cleanse(k.data(), k.size());
  // Wipes only the local copy; the caller's data is left as it was.
  OPENSSL_cleanse(plain.data(), plain.size());
  return BytesToHex(cipher.data(), cipher.size());
}

std::string AESDecryptFromHex(std::string_view hex, std::string_view key, bool keyIsHash) {
  if (hex.empty()) return {};
  std::string cipher;
  if (!HexToBytes(hex, cipher)) return {};
  TKey k = MakeKey(key, keyIsHash);
  std::string plain = Transform(cipher, k, false);
  OPENSSL_cleanse(k.data(), k.size());
  return plain;
}

}  // namespace quillan::foundation
