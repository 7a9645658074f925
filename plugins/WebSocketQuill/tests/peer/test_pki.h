#pragma once

// Certificates made at test start: a certificate authority and a server certificate it
// signs, all PEM text.

#include <string>
#include <vector>

namespace quillan::plugins::testing {

struct TTestPKI {
  std::string CACertificate;
  std::string ServerCertificate;
  std::string ServerKey;
};

// A new CA and a server certificate for the given names ("DNS:localhost", "IP:127.0.0.1").
TTestPKI MakeTestPKI(const std::vector<std::string>& SubjectAltNames);

}  // namespace quillan::plugins::testing
