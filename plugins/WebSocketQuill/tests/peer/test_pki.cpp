/*
 * Makes a throwaway certificate authority and a server certificate signed by it, using OpenSSL,
 * and returns them with the server's key as PEM text. Each certificate passes through the same
 * steps: key, NewCert for the basic fields, AddExtension, then Sign. Signing has to come last
 * because the signature covers everything before it. The authority's own key is not returned, so
 * no further certificates can be signed once MakeTestPKI is done.
 */
#include "plugins/WebSocketQuill/tests/peer/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quillan::plugins::testing {

namespace {

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCert = std::unique_ptr<X509, decltype(&X509_free)>;

TKey NewKey() {
  TKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("EVP_EC_gen failed");
  return key;
}

// Needs the subject's public key already set, as NewCert does: the "hash" value of the key
// identifier is computed from it through the context. Value uses OpenSSL's configuration syntax,
// and text it can't parse throws.
void AddExtension(X509* Cert, X509* Issuer, int Nid, const std::string& Value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, Issuer, Cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value.c_str());
  if (ext == nullptr) throw std::runtime_error("bad extension " + Value);
  // Adds a copy at the end (-1), so the extension made here still has to be freed.
  X509_add_ext(Cert, ext, -1);
  X509_EXTENSION_free(ext);
}

TCert NewCert(EVP_PKEY* Key, const std::string& CommonName, X509* Issuer, EVP_PKEY* IssuerKey, long Serial) {
  TCert cert(X509_new(), X509_free);
  // The field counts from 0, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), Serial);
  // Valid from an hour ago, which tolerates a client clock slightly behind, until seven days
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), Key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1,
                             -1, 0);
  // Without an issuer the certificate names itself, which makes it a self-signed root.
  X509_set_issuer_name(cert.get(), Issuer != nullptr ? X509_get_subject_name(Issuer) : name);
  return cert;
}

void Sign(X509* Cert, EVP_PKEY* Key) {
  if (X509_sign(Cert, Key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
}

template <class Write>
std::string Pem(Write&& W) {
  BIO* bio = BIO_new(BIO_s_mem());
  W(bio);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data pointer leads into the BIO's own buffer, so the text is copied before BIO_free.
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

}  // namespace

TTestPKI MakeTestPKI(const std::vector<std::string>& SubjectAltNames) {
  // Counts on across calls, so certificates from one process differ in serial number: 1 and 2 for
  // the first call, 3 and 4 for the next.
  static long serial = 1;
  TKey caKey = NewKey();
  TCert ca = NewCert(caKey.get(), "Quillan Test CA", nullptr, nullptr, serial++);
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Sign(ca.get(), caKey.get());

  TKey serverKey = NewKey();
  TCert server = NewCert(serverKey.get(), "Quillan Test Server", ca.get(), caKey.get(), serial++);
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  std::string san;
  // Joins the names with commas, as in "DNS:a,DNS:b"; an empty list leaves the extension out.
  for (const auto& name : SubjectAltNames) san += (san.empty() ? "" : ",") + name;
  if (!san.empty()) AddExtension(server.get(), ca.get(), NID_subject_alt_name, san);
  Sign(server.get(), caKey.get());

  TTestPKI pki;
  pki.CACertificate = Pem([&](BIO* b) { PEM_write_bio_X509(b, ca.get()); });
  pki.ServerCertificate = Pem([&](BIO* b) { PEM_write_bio_X509(b, server.get()); });
  pki.ServerKey = Pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return pki;
}

}  // namespace quillan::plugins::testing
