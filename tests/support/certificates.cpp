/*
 * Makes X.509 certificates in memory with OpenSSL, so that tests can play both ends of a TLS
 * connection. The constructor does the work: it makes a key, fills in the certificate and signs
 * it, with its own key or with the issuer's. The result can be written out as PEM files, presented
 * by an SSL context or trusted by one. Objects share the certificates of their chains through
 * shared pointers, so an issued certificate does not need its issuer to stay alive.
 */
#include "support/certificates.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "support/fixtures.h"

namespace ulvo::testing {
namespace {

constexpr std::size_t rsa_key_bits = 2048;

// Turns a failed OpenSSL call into an exception that names the step, so a test ends there and not
// later in a puzzling handshake.
void require(bool succeeded, const char* step) {
  if (!succeeded) throw std::runtime_error(std::string("test certificate: cannot ") + step);
}

long next_serial_number() {
  // Atomic, so that certificates made on several threads of one process still get different
  // numbers. The first is 1.
  static std::atomic<long> last = 0;
  return ++last;
}

void add_attribute(X509_NAME* name, int attribute, std::string_view text) {
  // The -1 appends the entry at the end of the name, and the 0 makes it a component of its own.
  require(X509_NAME_add_entry_by_NID(name, attribute, V_ASN1_UTF8STRING,
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                                     -1, 0) == 1,
          "add a name attribute");
}

void set_subject(X509* certificate, const std::string& common_name) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  add_attribute(subject, NID_countryName, "NZ");
  add_attribute(subject, NID_stateOrProvinceName, "Otago");
  add_attribute(subject, NID_localityName, "Dunedin");
  add_attribute(subject, NID_organizationName, "Ulvo Tests");
  if (!common_name.empty()) add_attribute(subject, NID_commonName, common_name);
}

void add_basic_constraints(X509* certificate, bool is_authority) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints,
                                                  is_authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  require(X509_add_ext(certificate, extension, -1) == 1, "add the basic constraints");
  // X509_add_ext() has put a copy into the certificate, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

void add_alternative_names(X509* certificate, const certificate_options& options) {
  // Ownership passes inwards: a value goes to its name and a name to this list, so freeing the
  // list frees them all.
  const std::shared_ptr<GENERAL_NAMES> names(GENERAL_NAMES_new(), GENERAL_NAMES_free);
  const auto add = [&](int kind, ASN1_STRING* value) {
    GENERAL_NAME* name = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(name, kind, value);
    sk_GENERAL_NAME_push(names.get(), name);
  };
  for (const std::string& host : options.dns_names) {
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    ASN1_STRING_set(text, host.data(), static_cast<int>(host.size()));
    add(GEN_DNS, text);
  }
  // The address goes in as raw bytes, four for IPv4 and sixteen for IPv6, not as text.
  for (const std::string& address : options.ip_addresses) add(GEN_IPADD, a2i_IPADDRESS(address.c_str()));
  // Without any names the certificate gets no such extension at all, rather than an empty one.
  if (sk_GENERAL_NAME_num(names.get()) == 0) return;
  require(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "add the alternative names");
}

// A negative offset gives a time in the past, which is how an expired certificate is made.
void set_time(ASN1_TIME* time, std::chrono::seconds from_now) {
  require(X509_gmtime_adj(time, static_cast<long>(from_now.count())) != nullptr, "set a date");
}

std::string pem_text(const std::function<int(BIO*)>& write) {
  const std::shared_ptr<BIO> memory(BIO_new(BIO_s_mem()), BIO_free);
  require(write(memory.get()) == 1, "write PEM");
  char* text = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &text);
  // `text` points into the memory BIO, so the string is copied out here, before the BIO is freed.
  return {text, static_cast<std::size_t>(length)};
}

}  // namespace

certificate::certificate(const certificate_options& options, const certificate* issuer)
    : key_(options.rsa ? EVP_RSA_gen(rsa_key_bits) : EVP_EC_gen("P-256"), EVP_PKEY_free),
      chain_{std::shared_ptr<X509>(X509_new(), X509_free)},
      self_signed_(issuer == nullptr) {
  X509* own = chain_.front().get();
  require(key_ && own, "make a key");
  // Extensions, which are added below, exist only in version 3.
  X509_set_version(own, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(own), next_serial_number());
  X509_set_pubkey(own, key_.get());
  set_subject(own, options.common_name);
  set_time(X509_getm_notBefore(own), options.valid_from);
  set_time(X509_getm_notAfter(own), options.valid_until);
  add_basic_constraints(own, options.is_authority);
  add_alternative_names(own, options);

  // A self-signed certificate is its own signer, so its key and subject must be in place before
  // this point.
  const certificate& signer = issuer ? *issuer : *this;
  X509_set_issuer_name(own, X509_get_subject_name(signer.chain_.front().get()));
  // The signature covers all the fields and extensions, so nothing may be changed after it.
  require(X509_sign(own, signer.key_.get(), EVP_sha256()) > 0, "sign");
  // A self-signed signer is left out, as the peer must already have it to trust it. With root,
  // intermediate and leaf, the leaf's chain is leaf and intermediate; a leaf issued by the root
  // has just itself.
  if (!signer.self_signed_) chain_.insert(chain_.end(), signer.chain_.begin(), signer.chain_.end());
}

certificate certificate::self_signed(const certificate_options& options) { return {options, nullptr}; }

certificate certificate::authority() {
  // The number in the name keeps two roots apart, since an issuer is looked up by its name. The
  // certificate's serial number is a separate, later one.
  return self_signed({.common_name = "Test Root " + std::to_string(next_serial_number()), .is_authority = true});
}

certificate certificate::issue(const certificate_options& options) const { return {options, this}; }

std::string certificate::chain_pem() const {
  std::string text;
  // The own certificate comes first and its issuers follow, the order in which TLS servers load a
  // chain file.
  for (const auto& link : chain_) text += pem_text([&](BIO* out) { return PEM_write_bio_X509(out, link.get()); });
  return text;
}

std::string certificate::key_pem(const std::string& pass_phrase) const {
  return pem_text([&](BIO* out) {
    // An empty pass phrase means no cipher, and the key is written unencrypted; otherwise it is
    // encrypted with AES-128-CBC.
    return PEM_write_bio_PKCS8PrivateKey(out, key_.get(), pass_phrase.empty() ? nullptr : EVP_aes_128_cbc(),
                                         pass_phrase.data(), static_cast<int>(pass_phrase.size()), nullptr, nullptr);
  });
}

certificate::files certificate::write(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& pass_phrase) const {
  files written{.certificate_file = (folder / (name + ".pem")).string(),
                .key_file = (folder / (name + ".key")).string()};
  write_file(written.certificate_file, bytes_of(chain_pem()));
  write_file(written.key_file, bytes_of(key_pem(pass_phrase)));
  return written;
}

void certificate::present_in(SSL_CTX* context) const {
  require(
      SSL_CTX_use_certificate(context, chain_.front().get()) == 1 && SSL_CTX_use_PrivateKey(context, key_.get()) == 1,
      "use the certificate");
  // Starts at 1, as the own certificate is already set. The context takes its own references, so
  // this object may go before it.
  for (std::size_t i = 1; i < chain_.size(); ++i)
    require(SSL_CTX_add1_chain_cert(context, chain_[i].get()) == 1, "use the chain");
}

void certificate::trust_in(SSL_CTX* context) const {
  // Adds the first link of the chain, so for a root this is the root itself.
  require(X509_STORE_add_cert(SSL_CTX_get_cert_store(context), chain_.front().get()) == 1, "trust the certificate");
}

}  // namespace ulvo::testing
