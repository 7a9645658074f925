/*
 * Computes MD5 digests through OpenSSL's EVP calls, either piece by piece on a context or in one
 * call over a buffer. The constructor already runs MD5Init, so a new context takes MD5Update
 * straight away.
 */
#include "foundation/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "foundation/hex_text.h"
#include "platform/code_page.h"

namespace quillan::foundation {

namespace {
EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

TMD5Context::TMD5Context() : FCtx(EVP_MD_CTX_new()) {
  if (FCtx == nullptr) throw std::bad_alloc();
  MD5Init(*this);
}

TMD5Context::~TMD5Context() { EVP_MD_CTX_free(Ctx(FCtx)); }

void MD5Init(TMD5Context& context) { EVP_DigestInit_ex(Ctx(context.FCtx), EVP_md5(), nullptr); }

void MD5Update(TMD5Context& context, const void* buffer, std::size_t length) {
  EVP_DigestUpdate(Ctx(context.FCtx), buffer, length);
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) {
  unsigned int len = 0;
  EVP_DigestFinal_ex(Ctx(context.FCtx), digest.data(), &len);
  // The reset drops the chosen algorithm too, so MD5Init must come before the next MD5Update.
  EVP_MD_CTX_reset(Ctx(context.FCtx));
}

std::string MD5OfBuffer(const void* buffer, std::size_t length) {
  TMD5Digest digest{};
  unsigned int len = 0;
  EVP_Digest(buffer, length, digest.data(), &len, EVP_md5(), nullptr);
  return BytesToHex(digest.data(), digest.size());
}

std::string MD5OfString(std::string_view bytes) { return MD5OfBuffer(bytes.data(), bytes.size()); }

std::string MD5OfText(std::string_view utf8) {
  if (utf8.empty()) return {};
  // An ASCII character becomes two bytes: "A" is hashed as 41 00, so the result differs from
  // MD5OfString.
  const std::string wide = platform::Utf8ToUtf16LE(utf8);
  return MD5OfBuffer(wide.data(), wide.size());
}

}  // namespace quillan::foundation
