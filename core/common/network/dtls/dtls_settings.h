// The settings of DTLS clients and servers.
#pragma once

#include <string>

namespace ulvo {

// A login for SRP authentication (RFC 5054).
struct srp_user {
  std::string name;
  std::string password;
};

struct dtls_client_settings {
  bool verify_certificate = false;  // whether a bad certificate fails the handshake
  std::string expected_host;        // empty waives the host test
  srp_user login;                   // a name switches the client to SRP
  std::string ciphers;              // an OpenSSL cipher list in place of the built-in one
  // Without DTLS the connection may not go on, so a plain datagram cannot mean that the server speaks none.
  bool required = false;
};

struct dtls_server_settings {
  std::string key_file;          // PEM
  std::string certificate_file;  // PEM chain
  std::string pass_phrase;       // of the key file
  std::string ciphers;           // an OpenSSL cipher list in place of the built-in one
};

}  // namespace ulvo
