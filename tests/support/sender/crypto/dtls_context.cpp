/*
 * Sets up the OpenSSL context from which DTLS sessions are made. The constructor loads a given
 * certificate for either role; without one, a server signs its own and a client goes without. SRP
 * is added last if there is a login. A failing step throws through require. On a server with SRP,
 * handshakes read the login that this object owns, so it must outlive them.
 */
#include "support/sender/crypto/dtls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // SRP

namespace ulvo::testing::sending {
namespace {

using certificate = openssl_handle<X509, X509_free>;
using private_key = openssl_handle<EVP_PKEY, EVP_PKEY_free>;

// The argument counts as PEM text if the marker occurs anywhere in it, otherwise as a path. A
// memory BIO reads the string in place, so the string must outlive the handle.
openssl_handle<BIO, BIO_free_all> open_pem(const std::string& text_or_path) {
  const bool is_text = text_or_path.find("-----BEGIN") != std::string::npos;
  BIO* source = is_text ? BIO_new_mem_buf(text_or_path.c_str(), -1) : BIO_new_file(text_or_path.c_str(), "rb");
  require(source != nullptr, "open the certificate or its key");
  return openssl_handle<BIO, BIO_free_all>(source);
}

certificate read_certificate(BIO* source) { return certificate(PEM_read_bio_X509(source, nullptr, nullptr, nullptr)); }

// Computes the verifier during the handshake from the name the client sent and the stored
// password. Any name will do, but the password has to match.
int accept_any_user(SSL* connection, int* /*alert*/, void* login) {
  const char* password = static_cast<const sender_login*>(login)->password.c_str();
  const bool ready = SSL_set_srp_server_param_pw(connection, SSL_get_srp_username(connection), password, "2048") == 1;
  return ready ? SSL_ERROR_NONE : SSL3_AL_FATAL;
}

}  // namespace

dtls_context::dtls_context(dtls_role role, const sender_dtls& credentials)
    : role_(role), context_(SSL_CTX_new(DTLS_method())) {
  require(context_ != nullptr, "set up DTLS");
  // Sessions set the MTU themselves, and their output BIO answers no MTU query.
  SSL_CTX_set_options(handle(), SSL_OP_NO_QUERY_MTU);
  if (!credentials.certificate.empty()) {
    load(credentials);
  } else if (role == dtls_role::server) {
    // The cipher suite that use_srp selects needs an RSA certificate on the server; without SRP
    // the key is on P-256.
    make_self_signed(/*rsa=*/credentials.srp.has_value());
  }
  if (credentials.srp) use_srp(*credentials.srp);
}

void dtls_context::use_srp(const sender_login& login) {
  // A copy, because accept_any_user reads it in later handshakes, when the caller's credentials
  // may be gone.
  login_ = std::make_unique<sender_login>(login);
  require(SSL_CTX_set_cipher_list(handle(), "SRP-RSA-AES-256-CBC-SHA") == 1, "use SRP");
  if (role_ == dtls_role::server) {
    SSL_CTX_set_srp_cb_arg(handle(), login_.get());
    SSL_CTX_set_srp_username_callback(handle(), accept_any_user);
  } else {
    SSL_CTX_set_srp_username(handle(), login_->user.data());
    SSL_CTX_set_srp_password(handle(), login_->password.data());
  }
}

void dtls_context::load(const sender_dtls& credentials) {
  const auto chain = open_pem(credentials.certificate);
  const certificate leaf = read_certificate(chain.get());
  // The first certificate in the input must be the own one, with its issuers after it. It is set
  // before the loop because OpenSSL attaches chain certificates to the current certificate.
  require(leaf && SSL_CTX_use_certificate(handle(), leaf.get()) == 1, "use the certificate");
  while (const certificate issuer = read_certificate(chain.get())) {
    // This call takes its own reference, so the handle can release the issuer at the end of each
    // turn.
    require(SSL_CTX_add1_chain_cert(handle(), issuer.get()) == 1, "use the certificate chain");
  }
  ERR_clear_error();  // The end of the chain counts as one.

  const private_key key(PEM_read_bio_PrivateKey(open_pem(credentials.private_key).get(), nullptr, nullptr, nullptr));
  // With the certificate already set, OpenSSL also compares the two, so a key that does not belong
  // to it throws here.
  require(key && SSL_CTX_use_PrivateKey(handle(), key.get()) == 1, "use the private key");
}

void dtls_context::make_self_signed(bool rsa) {
  constexpr long seconds_per_day = 24 * 60 * 60;
  constexpr std::size_t rsa_bits = 2048;
  constexpr unsigned char common_name[] = "localhost";
  const private_key key(rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", rsa_bits)
                            : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  const certificate own(X509_new());
  require(key && own, "make a certificate");
  X509_NAME* name = X509_get_subject_name(own.get());
  // The signature covers the fields as they stand, so X509_sign has to follow all the setters.
  // Validity starts a day in the past, so a peer whose clock is a few hours slow still finds the
  // certificate valid.
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common_name, -1, -1, 0) == 1 &&
              X509_set_issuer_name(own.get(), name) == 1 && X509_set_pubkey(own.get(), key.get()) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(own.get()), -seconds_per_day) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(own.get()), 365 * seconds_per_day) != nullptr &&
              X509_sign(own.get(), key.get(), EVP_sha256()) > 0 && SSL_CTX_use_certificate(handle(), own.get()) == 1 &&
              SSL_CTX_use_PrivateKey(handle(), key.get()) == 1,
          "sign the certificate");
}

}  // namespace ulvo::testing::sending
