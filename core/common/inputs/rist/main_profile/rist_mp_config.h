// The settings of a RIST main-profile source.
#pragma once

#include <cstdint>
#include <string>

namespace ulvo {

struct rist_mp_config {
  // The sender that a pull calls.
  std::string host;
  std::uint16_t port = 0;

  bool dtls = false;
  bool no_certificate_check = false;  // a pull accepts a sender whose certificate is not verified
  bool reduced_headers = false;       // ask the peer for two ports in place of whole IP and UDP headers
  bool null_deletion = true;          // tell the peer that it may leave out null packets

  // What we call ourselves and the peer inside the tunnel.
  std::string internal_source_ip = "10.10.0.10";
  std::string internal_dest_ip = "239.0.0.10";
  std::uint16_t internal_source_port = 1010;
  std::uint16_t internal_dest_port = 1000;
  std::uint64_t mac = 0;  // the low six bytes go into keep-alives

  // A pull logs in with these, and a push expects them. An empty user name means no SRP.
  std::string srp_user;
  std::string srp_password;
  std::string ciphers;  // an OpenSSL cipher list in place of the built-in one
};

// What the DTLS server of a push presents. The files are PEM.
struct rist_server_identity {
  std::string private_key_file;
  std::string certificate_file;
  std::string pass_phrase;
};

}  // namespace ulvo
