// One text through every parser of addresses.
#include "client/address/address_text.h"
#include "client/address/path_tokens.h"
#include "client/address/receiver_address.h"
#include "client/address/stream_address.h"
#include "client/address/stream_list.h"
#include "foundation/text/base64.h"
#include "foundation/text/url.h"
#include "fuzz/support/fuzz_target.h"

namespace ulvo::fuzz {

void run(byte_view input) {
  const std::string_view text = as_text(input);

  for (const address_form form : {address_form::native, address_form::rist}) {
    const auto address = ulvo_parse_url(text, form);
    // A null address is a refusal, which is a valid outcome for either form.
    require(!address || address->streams.size() <= max_streams_in_address, "an address names few streams");
  }
  if (const auto address = parse_receiver_url(text)) {
    require((address->host + address->path).find_first_of("\r\n") == std::string::npos,
            "an address adds no line to the HTTP request");
  }
  // The results of these calls are dropped: they only have to get through the text without a
  // fault.
  parse_url_path_tokens(text);
  address_text::without_secrets(text);

  url_parts parts;
  split_url(text, parts);
  encode_url_path(text);
  url_decode(text);
  base64_decode(text);
  // This holds in one direction only. Decoding drops a malformed escape such as %zz, so encoding a
  // decoded text need not give back the input.
  require(url_decode(url_encode(text)) == text, "percent-encoding loses nothing");
}

}  // namespace ulvo::fuzz
