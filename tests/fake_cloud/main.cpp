// qv_fake_cloud: the loopback account service for end-to-end tests.
//   qv_fake_cloud [--tls CERT_OUT_FILE]
// Prints "listening <base-url>" on the first line of standard output (with --tls, the
// certificate to trust is written to CERT_OUT_FILE first) and serves the default account until
// standard input closes. Member data, styles, orders and lists have default answers too.
#include <fstream>
#include <iostream>
#include <string>

#include "fake_cloud/fake_cloud.hpp"

int main(int argc, char** argv) {
  std::optional<quorvel::testing::TlsMaterial> tls;
  if (argc == 3 && std::string(argv[1]) == "--tls") {
    tls = quorvel::testing::make_self_signed_certificate();
    std::ofstream(argv[2], std::ios::binary) << tls->cert_pem;
  } else if (argc != 1) {
    std::cerr << "usage: qv_fake_cloud [--tls CERT_OUT_FILE]\n";
    return 2;
  }
  quorvel::testing::FakeCloud cloud(tls);
  cloud.install_default_account();
  cloud.install_default_member_data();
  std::cout << "listening " << cloud.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
