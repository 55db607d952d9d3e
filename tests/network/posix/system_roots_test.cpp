/*
 * Checks that the roots come from the PEM bundle named by SSL_CERT_FILE, as DER and in file order,
 * and that a missing bundle gives nullopt.
 */
#include "platform/system_roots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/certificates.h"
#include "support/posix/child_process.h"

namespace ulvo::testing {
namespace {

TEST(SystemRoots, ComeFromTheBundleThatTheEnvironmentNames) {
  const temporary_folder folder;
  std::string bundle;
  std::vector<std::string> expected;
  for (const certificate& root : {certificate::authority(), certificate::authority()}) {
    // Text between the PEM blocks must be skipped, not taken for the end of the bundle.
    bundle += "# A comment\n" + root.chain_pem();
    expected.push_back(run({"openssl", "x509", "-outform", "DER"}, root.chain_pem()));
  }
  write_file(folder / "bundle.pem", bytes_of(bundle));

  setenv("SSL_CERT_FILE", (folder / "bundle.pem").c_str(), 1);
  EXPECT_EQ(system_root_certificates(), expected);
  setenv("SSL_CERT_FILE", (folder / "missing.pem").c_str(), 1);
  EXPECT_EQ(system_root_certificates(), std::nullopt);
  // The environment belongs to the whole process, so a leftover value would reach later tests.
  unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace ulvo::testing
