// The certificate authority that is trusted beside the system's own, as base64 of its DER encoding.
//
// Its private key was discarded when it was made, so nothing can chain to it. A deployment with an authority of its
// own puts that one here, knowing that it is then trusted for every host.
#pragma once

#include <string_view>

namespace ulvo::tls_verification {

inline constexpr std::string_view built_in_ca_base64 =
    "MIIBuzCCAWGgAwIBAgIUCpQq0XqJLA289Sc70xiXR1Z6qY0wCgYIKoZIzj0EAwIw"
    "KjENMAsGA1UECgwEVWx2bzEZMBcGA1UEAwwQVWx2byBCdWlsdC1pbiBDQTAgFw0y"
    "NjEyMjYxMjAxNTdaGA8yMTI2MTIwMjEyMDE1N1owKjENMAsGA1UECgwEVWx2bzEZ"
    "MBcGA1UEAwwQVWx2byBCdWlsdC1pbiBDQTBZMBMGByqGSM49AgEGCCqGSM49AwEH"
    "A0IABGJmovm0pSLHtzM7ftm2/5QIC7KzLFHmdxKnBWoa1G0A69i/eLI7lFqmoZT3"
    "w/9tKVTxjTWRposHUNwxAMK1njyjYzBhMB0GA1UdDgQWBBRaj+rZ7E6B0C6do9bM"
    "xddTbEMLJzAfBgNVHSMEGDAWgBRaj+rZ7E6B0C6do9bMxddTbEMLJzAPBgNVHRMB"
    "Af8EBTADAQH/MA4GA1UdDwEB/wQEAwIBBjAKBggqhkjOPQQDAgNIADBFAiEA8oyB"
    "U0LwDJW100IyAE8KMBnYauX1hBKkFQxJlIp/tdcCIG0qEA/ET5VKyWJTId+lF1TB"
    "jcaN/IoqGh+NT8dd7t9L";

}  // namespace ulvo::tls_verification
