#include "inputs/tcp/http_response_reader.h"

#include <limits>
#include <utility>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/status.hpp>

namespace ulvo {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

constexpr std::size_t max_header_bytes = 64 * 1024;

// Once it has asked for more of a last chunk, the parser of Boost 1.74 asserts that the next call brings at least the
// bytes of a whole one, "0\r\n\r\n", and stops a debug build otherwise. So a chunk's line is held back until it has
// that many: a complete last chunk has no fewer, and any other chunk is followed by its data.
constexpr std::size_t shortest_last_chunk = 5;

}  // namespace

// Reads one response. An interim one ends after its header, and a new parser takes the response that follows.
class http_response_reader::parser final : public http::basic_parser</*isRequest=*/false> {
 public:
  explicit parser(const body_handler& on_body) : on_body_(on_body) {
    header_limit(max_header_bytes);
    body_limit(std::numeric_limits<std::uint64_t>::max());  // A live stream has no end.
  }

  int status() const { return status_; }
  bool accepted() const { return accepted_; }
  bool interim() const { return http::to_status_class(status_) == http::status_class::informational; }

 private:
  void on_response_impl(int status, string_view, int, error_code& error) override {
    status_ = status;
    // A server may send interim responses (100 Continue, 103 Early Hints) before the final one, asked for or not. A
    // switch of protocols was not asked for.
    if (interim() && status != static_cast<int>(http::status::switching_protocols)) return;
    if (http::to_status_class(status) != http::status_class::successful) error = http::error::bad_status;
  }

  void on_header_impl(error_code&) override { accepted_ = !interim(); }

  std::size_t on_body_impl(string_view body, error_code&) override {
    on_body_({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    return body.size();
  }

  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& error) override {
    return on_body_impl(body, error);
  }

  void on_request_impl(http::verb, string_view, string_view, int, error_code&) override {}
  void on_field_impl(http::field, string_view, string_view, error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  void on_finish_impl(error_code&) override {}

  const body_handler& on_body_;
  int status_ = 0;
  bool accepted_ = false;
};

http_response_reader::http_response_reader(body_handler on_body)
    : on_body_(std::move(on_body)), parser_(std::make_unique<parser>(on_body_)) {}

http_response_reader::~http_response_reader() = default;

bool http_response_reader::accepted() const { return parser_->accepted(); }

http_response_reader::progress http_response_reader::put(byte_view bytes) {
  if (!unparsed_.empty()) {
    unparsed_.insert(unparsed_.end(), bytes.begin(), bytes.end());
    if (parser_->chunked() && parser_->is_header_done() && unparsed_.size() < shortest_last_chunk) {
      return current_progress();
    }
    bytes = unparsed_;
  }
  const byte_view rest = parse(bytes);
  unparsed_ = std::vector(rest.begin(), rest.end());
  // The parser bounds the header, but neither a chunk's size line nor the trailer.
  if (unparsed_.size() > max_header_bytes) failure_ = "header too long";
  return current_progress();
}

// Gives the bytes that make no sense without more.
byte_view http_response_reader::parse(byte_view bytes) {
  while (!bytes.empty() && failure_.empty() && !parser_->is_done()) {
    error_code error;
    bytes = bytes.subspan(parser_->put(boost::asio::buffer(bytes.data(), bytes.size()), error));
    if (error == http::error::need_more) return bytes;
    if (error) {
      failure_ = error.message() + ", HTTP status " + std::to_string(parser_->status());
    } else if (parser_->is_done() && parser_->interim()) {
      parser_ = std::make_unique<parser>(on_body_);
    }
  }
  return {};
}

http_response_reader::progress http_response_reader::current_progress() const {
  if (!failure_.empty()) return progress::refused;
  if (parser_->is_done()) return progress::complete;
  return accepted() ? progress::in_body : progress::in_header;
}

}  // namespace ulvo
