#include "network/dtls/srp.h"

#include <openssl/ssl.h>

#include "foundation/log/log.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ulvo {
namespace {

// An unknown user is answered with unknown_psk_identity (115) and a wrong password with bad_record_mac (20); each has
// one of these bits.
constexpr int login_alert_bits = 0x14;

void dtls_client_info_callback(const SSL* connection, int where, int alert) {
  if ((where & SSL_CB_ALERT) == 0 || (alert & login_alert_bits) == 0) return;
  static_cast<std::atomic<bool>*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(connection)))->store(true);
}

}  // namespace

void use_srp_login(SSL_CTX& context, const srp_user& user, std::atomic<bool>& refused) {
  srp_user login = user;  // OpenSSL copies the texts, but does not take them as const.
  SSL_CTX_set_srp_username(&context, login.name.data());
  SSL_CTX_set_srp_password(&context, login.password.data());
  SSL_CTX_set_app_data(&context, &refused);
  SSL_CTX_set_info_callback(&context, dtls_client_info_callback);
}

void srp_authenticator::install(SSL_CTX& context, const void* handler) {
  handler_ = handler;
  SSL_CTX_set_srp_cb_arg(&context, this);
  SSL_CTX_set_srp_username_callback(&context, srpServerCallback);
}

int srp_authenticator::srpServerCallback(SSL* connection, int* alert, void* authenticator) {
  auto& self = *static_cast<srp_authenticator*>(authenticator);
  const char* name = SSL_get_srp_username(connection);  // OpenSSL calls only when there is one.

  const auto user = self.passwords_.find(name);
  if (user == self.passwords_.end()) {
    ULVO_LOG_INFO(log_module::packets) << "dtls_server::srpServerCallback - SRP authentiation failed. user=" << name
                                       << " this=" << self.handler_;
    self.refused_ = true;
    return SSL3_AL_FATAL;
  }
  // Makes a salt and a verifier in the default group, the 8192-bit one.
  if (SSL_set_srp_server_param_pw(connection, name, user->second.c_str(), nullptr) != 1) {
    ULVO_LOG_ERROR(log_module::general) << "dtls_server::init_server_CTX failed to create verifier for " << name;
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL3_AL_FATAL;
  }
  return SSL_ERROR_NONE;
}

}  // namespace ulvo
