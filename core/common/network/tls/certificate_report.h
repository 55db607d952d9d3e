// What is known about the certificate of a DTLS connection, and whether it passed verification.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvo {

enum class certificate_status : std::int32_t {
  verified = 0,
  bad_connection = 1,
  not_valid = 2,  // unreadable, or never checked
  self_signed = 3,
  no_certificate = 4,
  expired = 5,
  premature = 6,
  invalid_ca = 7,
  verification_failed = 8,
  host_mismatch = 9,
};

struct certificate_report {
  certificate_status status = certificate_status::not_valid;
  std::string issued_to;  // the common name, or the name that matched the expected host
  std::string locality;
  std::string organization;
  std::string country;
  std::string state;
  std::string issued_by;
  std::string cipher_desc;
  std::string valid_since;  // YYYY-MM-DD
  std::string valid_until;
  std::string description;  // a few lines for people, see report_text

  bool operator==(const certificate_report&) const = default;
};

// The report of a connection that has no DTLS peer.
[[nodiscard]] const certificate_report& default_certificate_info();

namespace tls_verification {

[[nodiscard]] std::string_view status_text(certificate_status status);

// Composes the report's description from its other fields.
void report_text(certificate_report& report);

// The report as one line of JSON.
[[nodiscard]] std::string report_dump(const certificate_report& report);

}  // namespace tls_verification
}  // namespace ulvo
