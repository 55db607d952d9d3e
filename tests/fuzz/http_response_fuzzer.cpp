// A server's response, read at once and again in pieces whose size the first byte gives.
#include "fuzz/support/fuzz_target.h"
#include "inputs/tcp/http_response_reader.h"

namespace ulvo::fuzz {
namespace {

using progress = http_response_reader::progress;

struct outcome {
  progress end = progress::in_header;
  std::string body;
};

outcome read_in_pieces(byte_view response, std::size_t piece_size) {
  outcome result;
  http_response_reader reader([&](byte_view bytes) { result.body += as_text(bytes); });
  for (byte_reader in(response); !in.empty();) {
    // A copy, so that a read beyond the piece, or of an earlier one, is seen.
    const byte_view piece = in.block_at_most(piece_size).rest();
    result.end = reader.put(std::vector(piece.begin(), piece.end()));
  }
  require(reader.accepted() || result.body.empty(), "only a successful response has a body");
  return result;
}

}  // namespace

void run(byte_view input) {
  byte_reader in(input);
  const std::size_t piece_size = in.u8() + 1U;
  const outcome whole = read_in_pieces(in.rest(), in.remaining());
  const outcome pieced = read_in_pieces(in.rest(), piece_size);
  if (whole.end == progress::complete && pieced.end == progress::complete) {
    require(whole.body == pieced.body, "the body does not depend on how it arrives");
  }
}

}  // namespace ulvo::fuzz
