// The certificate authorities that the operating system trusts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulvo {

// The DER encoding of each: on Windows those of the "ROOT" store, elsewhere those of the PEM bundle that SSL_CERT_FILE
// names or the distribution keeps. Nothing when the store cannot be opened.
[[nodiscard]] std::optional<std::vector<std::string>> system_root_certificates();

}  // namespace ulvo
