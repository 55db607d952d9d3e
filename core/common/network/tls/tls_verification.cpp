#include "network/tls/tls_verification.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <boost/algorithm/string/trim.hpp>

#include "foundation/log/log.h"
#include "network/crypto/openssl_support.h"
#include "network/tls/pattern_matcher.h"

namespace ulvo::tls_verification {
namespace {

constexpr std::size_t longest_name_attribute = 1024;
constexpr std::size_t longest_cipher_description = 256;

std::string_view text_of(const ASN1_STRING* text) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
          static_cast<std::size_t>(ASN1_STRING_length(text))};
}

// Leaves `field` alone when the name lacks the attribute.
void read_attribute(const X509_NAME* name, int attribute, std::string& field) {
  std::array<char, longest_name_attribute> text{};
  if (X509_NAME_get_text_by_NID(name, attribute, text.data(), static_cast<int>(text.size())) > 0) field = text.data();
}

// An authority may sign "good.com\0.evil.com" for the owner of evil.com; it must never pass for good.com.
void add_name(const ASN1_STRING* name, certificate_names& names) {
  const std::string_view text = text_of(name);
  if (!text.empty() && text.find('\0') == std::string_view::npos) names.emplace(text);
}

void collect_names(const X509* certificate, certificate_names& names) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) >= 0;) {
    add_name(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)), names);
  }

  const std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> alternatives(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)),
      GENERAL_NAMES_free);
  for (int i = 0; i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives.get(), i);
    if (name->type == GEN_DNS) add_name(name->d.dNSName, names);
  }
}

std::string describe_cipher(const SSL* connection) {
  const SSL_CIPHER* cipher = SSL_get_current_cipher(connection);
  if (!cipher) return {};
  std::array<char, longest_cipher_description> text{};
  SSL_CIPHER_description(cipher, text.data(), static_cast<int>(text.size()));
  return boost::algorithm::trim_copy(std::string(text.data()));
}

struct chain_verdict {
  certificate_status status;
  const char* reason;
};

chain_verdict verdict_of(long verify_result) {
  switch (verify_result) {
    case X509_V_OK: return {certificate_status::verified, ""};
    case X509_V_ERR_CERT_NOT_YET_VALID: return {certificate_status::premature, "certificate not yet valid"};
    case X509_V_ERR_CERT_HAS_EXPIRED: return {certificate_status::expired, "certificate expired"};
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return {certificate_status::self_signed, "self signed certificate detected"};
    case X509_V_ERR_INVALID_CA: return {certificate_status::invalid_ca, "invalid CA"};
    default: return {certificate_status::verification_failed, "certificate verification failed"};
  }
}

certificate_status judge_peer(std::string_view expected_host, const SSL* connection, certificate_report& report) {
  const auto refuse = [&](certificate_status status, const char* reason) {
    ULVO_LOG_DEBUG(log_module::general) << "tls_verification::verify_certificate - " << reason
                                        << ", expected host: " << expected_host;
    return status;
  };
  if (!connection) return refuse(certificate_status::bad_connection, "no ssl connection");
  report.cipher_desc = describe_cipher(connection);

  const long verify_result = SSL_get_verify_result(connection);
  const chain_verdict chain = verdict_of(verify_result);
  if (chain.status != certificate_status::verified) {
    ULVO_LOG_DEBUG(log_module::general) << "tls_verification::verify_certificate - " << chain.reason
                                        << ", expected host: " << expected_host << " error code: " << verify_result;
  }

  const X509* certificate = SSL_get0_peer_certificate(connection);
  if (!certificate) return refuse(certificate_status::no_certificate, "server did not send any certificate");
  certificate_names names;
  if (!fill_certificate_details(certificate, report, &names))
    return refuse(certificate_status::not_valid, "invalid certificate");
  if (chain.status != certificate_status::verified) return chain.status;

  const auto match =
      std::ranges::find_if(names, [&](const std::string& name) { return match_hostname(expected_host, name); });
  if (match == names.end()) return certificate_status::host_mismatch;
  report.issued_to = *match;
  return certificate_status::verified;
}

}  // namespace

certificate_status verify_certificate(std::string_view expected_host, const SSL* connection,
                                      certificate_report& report) {
  report.status = judge_peer(expected_host, connection, report);
  report_text(report);
  return report.status;
}

void fill_certificate_details_on_server_side(const SSL* connection, certificate_report& report) {
  if (!connection) return;
  report.cipher_desc = describe_cipher(connection);
  if (fill_certificate_details(SSL_get_certificate(connection), report)) {
    report.status = certificate_status::verified;
  } else {
    ULVO_LOG_ERROR(log_module::general)
        << "tls_verification::fill_certificate_details_on_server_side - failed to read local server certificate.";
  }
  report_text(report);
}

bool fill_certificate_details(const X509* certificate, certificate_report& report, certificate_names* names) {
  if (!certificate) return false;
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  if (!subject || !issuer) return false;

  read_attribute(subject, NID_commonName, report.issued_to);
  read_attribute(subject, NID_countryName, report.country);
  read_attribute(subject, NID_organizationName, report.organization);
  read_attribute(subject, NID_stateOrProvinceName, report.state);
  read_attribute(subject, NID_localityName, report.locality);
  read_attribute(issuer, NID_commonName, report.issued_by);
  report.valid_since = format_certificate_date(text_of(X509_get0_notBefore(certificate)));
  report.valid_until = format_certificate_date(text_of(X509_get0_notAfter(certificate)));
  if (names) collect_names(certificate, *names);
  return true;
}

bool fill_certificate_details_from_file(const std::string& pem_path, certificate_report& report,
                                        certificate_names* names) {
  const openssl_ptr<BIO> file(BIO_new_file(pem_path.c_str(), "r"));
  const openssl_ptr<X509> certificate(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  return fill_certificate_details(certificate.get(), report, names);
}

bool match_hostname(std::string_view expected_host, std::string_view certificate_name) {
  const std::size_t last_dot = certificate_name.rfind('.');
  if (last_dot == std::string_view::npos || certificate_name.find('*', last_dot) != std::string_view::npos)
    return false;
  if (expected_host == certificate_name) return true;

  pattern_matcher::token_values captures;
  return pattern_matcher("*").compile_and_match(expected_host, certificate_name, captures) ==
         pattern_matcher::result::matched;
}

std::string format_certificate_date(std::string_view asn1_time) {
  constexpr std::size_t utc_time_length = std::string_view("YYMMDDhhmmssZ").size();
  constexpr std::size_t date_length = std::string_view("YYYYMMDD").size();
  constexpr std::string_view last_short_year = "50";  // 2050

  std::string date(asn1_time);
  if (date.size() <= utc_time_length) date.insert(0, asn1_time.substr(0, 2) > last_short_year ? "19" : "20");
  if (date.size() < date_length) return {};
  return date.substr(0, 4) + '-' + date.substr(4, 2) + '-' + date.substr(6, 2);
}

}  // namespace ulvo::tls_verification
