// qv_fake_cloud: the loopback account service and cloud task API for end-to-end tests.
//   qv_fake_cloud [--tls CERT_OUT_FILE] [--ffmpeg PATH]
// Prints "listening <base-url>" on the first line of standard output (with --tls, the
// certificate to trust is written to CERT_OUT_FILE first) and serves the default account until
// standard input closes. Member data (ledger, payments, subscriptions, messages, the update feed
// at /update/manifest.json) is kept as state, styles and lists have default answers too, and
// the task API answers tasks with media made by FFmpeg (--ffmpeg, else QUORVEL_FFMPEG_DIR, else
// PATH). The control API under /__fake/ is described in docs/fake-cloud.md.
#include <fstream>
#include <iostream>
#include <string>

#include "fake_cloud/fake_cloud.hpp"
#include "fake_cloud/lavfi_media.hpp"
#include "fake_cloud/task_api.hpp"

int main(int argc, char** argv) {
  std::optional<quorvel::testing::TlsMaterial> tls;
  std::optional<std::string> cert_out;
  std::filesystem::path ffmpeg;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tls" && i + 1 < argc && !cert_out) {
      cert_out = argv[++i];
    } else if (arg == "--ffmpeg" && i + 1 < argc && ffmpeg.empty()) {
      ffmpeg = argv[++i];
    } else {
      std::cerr << "usage: qv_fake_cloud [--tls CERT_OUT_FILE] [--ffmpeg PATH]\n";
      return 2;
    }
  }
  if (cert_out) {
    tls = quorvel::testing::make_self_signed_certificate();
    std::ofstream(*cert_out, std::ios::binary) << tls->cert_pem;
  }
  if (ffmpeg.empty()) ffmpeg = quorvel::testing::find_ffmpeg();
  quorvel::testing::FakeCloud cloud(tls);
  cloud.install_default_account();
  cloud.install_default_member_data();
  quorvel::testing::TaskApi tasks(cloud, {ffmpeg});
  std::cout << "listening " << cloud.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
