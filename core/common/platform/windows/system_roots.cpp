#include "platform/system_roots.h"

#include <windows.h>
// It needs the types of windows.h.
#include <wincrypt.h>

namespace ulvo {

std::optional<std::vector<std::string>> system_root_certificates() {
  HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
  if (store == nullptr) return std::nullopt;

  std::vector<std::string> certificates;
  // Each call frees the entry that it is given.
  PCCERT_CONTEXT entry = nullptr;
  while ((entry = CertEnumCertificatesInStore(store, entry)) != nullptr) {
    if (entry->dwCertEncodingType == X509_ASN_ENCODING || entry->dwCertEncodingType == X509_NDR_ENCODING) {
      certificates.emplace_back(entry->pbCertEncoded, entry->pbCertEncoded + entry->cbCertEncoded);
    }
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace ulvo
