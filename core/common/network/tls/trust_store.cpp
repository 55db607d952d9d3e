#include "network/tls/trust_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <set>
#include <string>

#include "foundation/log/log.h"
#include "foundation/text/base64.h"
#include "network/crypto/openssl_support.h"
#include "network/tls/built_in_ca.h"
#include "platform/system_roots.h"

namespace ulvo::tls_verification {
namespace {

// DER encodings, each once.
std::set<std::string> trusted_certificates() {
  std::set<std::string> certificates{base64_decode(built_in_ca_base64)};
  if (const auto roots = system_root_certificates()) {
    certificates.insert(roots->begin(), roots->end());
  } else {
    ULVO_LOG_ERROR(log_module::general)
        << "windows_certificates_cahce - failed to acquire windows root certificates store";
  }
  return certificates;
}

bool add_certificate(X509_STORE& store, const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const openssl_ptr<X509> certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
  if (certificate && X509_STORE_add_cert(&store, certificate.get()) == 1) return true;

  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (certificate) {
    ULVO_LOG_DEBUG(log_module::general) << "tls_verification::init_cert_store - failed to add certificate. error="
                                        << openssl_error_text(code) << " code=" << code;
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "tls_verification::init_cert_store - failed to decode certificate";
  }
  return false;
}

// The library's own reference to the store. Every context holds another, so the store outlives them all.
class store_holder {
 public:
  store_holder() {
    const setup_status result = init_cert_store();
    if (result != setup_status::ok) {
      ULVO_LOG_ERROR(log_module::general)
          << "tls_verification::init_cert_store failed. res=" << static_cast<int>(result);
    }
  }

  [[nodiscard]] X509_STORE* store() const { return store_.get(); }

 private:
  setup_status init_cert_store() {
    store_.reset(X509_STORE_new());
    if (!store_) {
      ULVO_LOG_DEBUG(log_module::general)
          << "tls_verification::init_cert_store - failed to acquire context certificates store";
      return setup_status::no_trusted_certificates;
    }
    bool any_added = false;
    for (const std::string& der : trusted_certificates()) any_added |= add_certificate(*store_, der);
    return any_added ? setup_status::ok : setup_status::setup_failed;
  }

  openssl_ptr<X509_STORE> store_;
};

X509_STORE* shared_store() {
  // Exit handlers run in reverse, so OpenSSL must register its own clean-up before the holder does.
  OPENSSL_init_ssl(0, nullptr);
  static const store_holder holder;
  return holder.store();
}

}  // namespace

std::string_view setup_status_text(setup_status status) {
  switch (status) {
    case setup_status::ok: return "ok";
    case setup_status::invalid_parameter: return "invalid parameter";
    case setup_status::no_trusted_certificates: return "failed to access local trusted certificates";
    case setup_status::setup_failed: return "context setup failed";
  }
  return "Unknown";
}

setup_status setup_ssl_ctx(SSL_CTX* context) {
  X509_STORE* store = shared_store();
  if (!context) {
    ULVO_LOG_DEBUG(log_module::general) << "tls_verification::setup_ssl_ctx - no context";
    return setup_status::invalid_parameter;
  }
  if (!store) {
    ULVO_LOG_DEBUG(log_module::general)
        << "tls_verification::setup_ssl_ctx - failed to acquire context certificates store";
    return setup_status::no_trusted_certificates;
  }
  SSL_CTX_set1_cert_store(context, store);
  return setup_status::ok;
}

}  // namespace ulvo::tls_verification
