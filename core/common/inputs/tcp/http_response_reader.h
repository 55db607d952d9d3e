// Takes the body out of one HTTP response that arrives in pieces of any size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire/byte_reader.h"

namespace ulvo {

class http_response_reader {
 public:
  enum class progress { in_header, in_body, complete, refused };

  // Gets the body's bytes, without chunk framing, and only those of a successful (2xx) response. Interim (1xx)
  // responses before it are passed over.
  using body_handler = std::function<void(byte_view)>;

  explicit http_response_reader(body_handler on_body);
  ~http_response_reader();

  // Once the response is complete or refused, further bytes are ignored.
  progress put(byte_view bytes);

  // Whether the header was that of a successful response, whatever came after it.
  bool accepted() const;

  // Why the response was refused.
  const std::string& failure() const { return failure_; }

 private:
  class parser;

  byte_view parse(byte_view bytes);
  progress current_progress() const;

  body_handler on_body_;  // Each parser refers to it, so the reader is neither copied nor moved.
  std::unique_ptr<parser> parser_;
  std::vector<std::uint8_t> unparsed_;  // The start of a header or of a chunk's size line.
  std::string failure_;
};

}  // namespace ulvo
