// Judges the certificate of a finished handshake and describes it in a certificate_report. These
// functions keep no state, so different connections may use them on different threads.
#pragma once

#include <openssl/types.h>

#include <set>
#include <string>
#include <string_view>

#include "network/tls/certificate_report.h"

namespace ulvo::tls_verification {

// The host names that a certificate is issued for.
using certificate_names = std::set<std::string>;

// Checks the peer's chain, then its names against `expected_host`. Returns the report's status.
certificate_status verify_certificate(std::string_view expected_host, const SSL* connection,
                                      certificate_report& report);

// Describes a server's own certificate; the status is `verified` when it could be read.
void fill_certificate_details_on_server_side(const SSL* connection, certificate_report& report);

// Reads subject, issuer and dates. `names`, when given, receives the common names and the DNS
// alternative names, except those with a zero byte in them.
bool fill_certificate_details(const X509* certificate, certificate_report& report, certificate_names* names = nullptr);
bool fill_certificate_details_from_file(const std::string& pem_path, certificate_report& report,
                                        certificate_names* names = nullptr);

// Case-sensitive. A '*' in the name stands for any run of characters, dots included, but not in the
// last label; a name without a dot matches nothing. These are not the rules of RFC 6125.
[[nodiscard]] bool match_hostname(std::string_view expected_host, std::string_view certificate_name);

// An ASN.1 UTCTime or GeneralizedTime text as YYYY-MM-DD; empty when it is too short.
[[nodiscard]] std::string format_certificate_date(std::string_view asn1_time);

}  // namespace ulvo::tls_verification
