/*
 * Puts a certificate_report into words, as text stored in its description and as a JSON string
 * handed back. Both take the wording of the status from status_text and copy the other fields as
 * they stand, so the report has to be filled in beforehand.
 */
#include "network/tls/certificate_report.h"

#include <sstream>

#include "foundation/text/data_dumping.h"

namespace ulvo {

// One object for the whole process, made at the first call; the reference stays valid until static
// objects are destroyed at exit.
const certificate_report& default_certificate_info() {
  static const certificate_report unchecked;
  return unchecked;
}

namespace tls_verification {

std::string_view status_text(certificate_status status) {
  switch (status) {
    case certificate_status::verified: return "verified";
    case certificate_status::bad_connection: return "bad ssl connection";
    case certificate_status::not_valid: return "certificate is not valid";
    case certificate_status::self_signed: return "self signed certificate";
    case certificate_status::no_certificate: return "no certificate received";
    case certificate_status::expired: return "certificate expired";
    case certificate_status::premature: return "premature certificate";
    case certificate_status::invalid_ca: return "invalid CA in certificate";
    case certificate_status::verification_failed: return "certificate verification failed";
    case certificate_status::host_mismatch: return "certificate does not match hostname";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer. There is
  // no default case, so a compiler can warn when a new status lacks its text.
  return "Unknown";
}

// Replaces any earlier description, so it can be called again after the status changes.
void report_text(certificate_report& report) {
  report.description = "Status: " + std::string(status_text(report.status));
  // These two statuses end the text after its first line: a missing certificate gives just
  // "Status: no certificate received".
  if (report.status == certificate_status::bad_connection || report.status == certificate_status::no_certificate)
    return;
  report.description += "\nName: " + report.issued_to + "\nIssuer: " + report.issued_by +
                        "\nValid from: " + report.valid_since + " to: " + report.valid_until +
                        "\nCipher: " + report.cipher_desc;
}

std::string report_dump(const certificate_report& report) {
  using data_dumping::make_property;
  // The status goes out twice, as its number and as its text. The description is left out, so
  // report_text need not have run.
  const data_dumping::node_list properties{
      make_property("error_code", static_cast<std::int32_t>(report.status)),
      make_property("error_desc", std::string(status_text(report.status))),
      make_property("issued_to", report.issued_to),
      make_property("locality", report.locality),
      make_property("organization", report.organization),
      make_property("country", report.country),
      make_property("issued_by", report.issued_by),
      make_property("cipher_desc", report.cipher_desc),
      make_property("valid_since", report.valid_since),
      make_property("valid_until", report.valid_until),
  };
  std::ostringstream json;
  data_dumping::dump_json(properties, json, /*pretty=*/false);
  return json.str();
}

}  // namespace tls_verification
}  // namespace ulvo
