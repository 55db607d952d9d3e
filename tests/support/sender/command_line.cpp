#include "support/sender/command_line.h"

#include <algorithm>
#include <charconv>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace ulvo::testing::sending {
namespace {

using text = const std::string&;

template <class Number>
Number number(text value) {
  Number result{};
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, result);
  if (error != std::errc() || stop != end || value.starts_with('-')) throw std::invalid_argument("not a usable number");
  return result;
}

double percent(text value) {
  const double share = number<double>(value) / 100;
  if (!(share <= 1)) throw std::invalid_argument("more than 100");
  return share;
}

template <class Choice>
Choice choice(text value, const std::map<std::string, Choice>& choices) {
  const auto found = choices.find(value);
  if (found == choices.end()) throw std::invalid_argument("not one of the choices");
  return found->second;
}

sender_address address(text value) {
  const std::size_t colon = value.rfind(':');
  if (colon == std::string::npos) return {.port = number<std::uint16_t>(value)};
  return {value.substr(0, colon), number<std::uint16_t>(value.substr(colon + 1))};
}

template <class Value>
Value& engaged(std::optional<Value>& value) {
  return value ? *value : value.emplace();
}

void set_cipher(program_options& options, text name) {
  using enum sender_cipher;
  options.sender.media.encryption.cipher =
      choice<sender_cipher>(name, {{"aes128", aes128}, {"aes192", aes192}, {"aes256", aes256}, {"chacha20", chacha20}});
}

// Without a choice, the key's length picks the AES.
void set_key(program_options& options, text hex) {
  constexpr std::size_t bits_per_digit = 4;
  sender_encryption& encryption = options.sender.media.encryption;
  encryption.key = hex;
  if (encryption.cipher == sender_cipher::none)
    set_cipher(options, "aes" + std::to_string(hex.size() * bits_per_digit));
}

void set_fec(program_options& options, text bits) {
  options.sender.media.fec.code =
      choice<sender_fec_code>(bits, {{"8", sender_fec_code::gf8}, {"16", sender_fec_code::gf16}});
}

struct option {
  std::string_view name;
  std::string_view value;
  std::string_view meaning;
  void (*apply)(program_options& options, text value);
};

// clang-format off
const option known_options[] = {
    {"--port", "N", "listen here (default: a free port)",
     [](auto& to, text value) { to.sender.pulls.port = number<std::uint16_t>(value); }},
    {"--name", "TEXT", "serve only this stream name", [](auto& to, text value) { to.stream.name = value; }},
    {"--password", "TEXT", "demand this session id, or push with it",
     [](auto& to, text value) { to.sender.pulls.password = value; }},
    {"--latency", "MS", "impose this latency (default: the receiver's)",
     [](auto& to, text value) { to.sender.pulls.latency_ms = number<std::uint32_t>(value); }},
    {"--bitrate", "BIT/S", "send at this rate (default: the file's own)",
     [](auto& to, text value) { to.stream.bitrate = number<std::uint64_t>(value); }},
    {"--loop", "", "start the file again at its end", [](auto& to, text) { to.stream.loop = true; }},
    {"--on-demand", "", "serve the file for seeking and downloading", [](auto& to, text) { to.stream.on_demand = true; }},
    {"--seek-by-percent", "", "on demand, ask for seeks by percentage",
     [](auto& to, text) { to.stream.seek_by_percent = true; }},
    {"--transfer-bitrate", "BIT/S", "on demand, send at this rate",
     [](auto& to, text value) { to.stream.transfer_bitrate = number<std::uint64_t>(value); }},
    {"--push", "[HOST:]PORT", "push to a listening receiver",
     [](auto& to, text value) { engaged(to.sender.push).target = address(value); }},
    {"--relay", "[HOST:]PORT", "send no file: be a lossy link in front of another program, for PORT and the port above",
     [](auto& to, text value) { to.relay_target = address(value); }},
    {"--loss", "PERCENT", "lose datagrams, both ways", [](auto& to, text value) { to.link.loss = percent(value); }},
    {"--bursts", "PERCENT", "begin a run of losses at this share of datagrams",
     [](auto& to, text value) { to.link.burst_chance = percent(value); }},
    {"--burst-length", "N", "datagrams in such a run",
     [](auto& to, text value) { to.link.burst_length = number<std::uint32_t>(value); }},
    {"--delay", "MS", "delay each way",
     [](auto& to, text value) { to.link.delay = std::chrono::milliseconds(number<std::uint32_t>(value)); }},
    {"--reorder", "PERCENT", "hold datagrams back", [](auto& to, text value) { to.link.reordering = percent(value); }},
    {"--duplicate", "PERCENT", "deliver datagrams twice",
     [](auto& to, text value) { to.link.duplication = percent(value); }},
    {"--seed", "N", "for all of these chances", [](auto& to, text value) { to.link.seed = number<std::uint64_t>(value); }},
    {"--cipher", "NAME", "aes128, aes192, aes256 or chacha20; without --key, an AES key is agreed", set_cipher},
    {"--key", "HEX", "encrypt payloads with this key", set_key},
    {"--dtls", "", "speak DTLS, with a self-signed certificate", [](auto& to, text) { engaged(to.sender.dtls); }},
    {"--certificate", "PEM-FILE", "speak DTLS with this certificate",
     [](auto& to, text value) { engaged(to.sender.dtls).certificate = value; }},
    {"--private-key", "PEM-FILE", "its key", [](auto& to, text value) { engaged(to.sender.dtls).private_key = value; }},
    {"--compress", "", "compress payloads", [](auto& to, text) { to.sender.media.compress = true; }},
    {"--rtp", "", "put an RTP header before each payload", [](auto& to, text) { engaged(to.sender.media.rtp); }},
    {"--fec", "8|16", "add parity of this code, whatever the receiver asks for", set_fec},
    {"--fec-data", "N", "data packets in a block",
     [](auto& to, text value) { to.sender.media.fec.data_packets = number<std::uint32_t>(value); }},
    {"--fec-parity", "N", "parity packets in a block",
     [](auto& to, text value) { to.sender.media.fec.parity_packets = number<std::uint32_t>(value); }},
    {"--no-retransmission", "", "ignore requests for lost packets",
     [](auto& to, text) { to.sender.media.retransmit = false; }},
    {"--once", "", "disconnect and exit once a receiver has had the whole file", [](auto& to, text) { to.once = true; }},
    {"--duration", "SECONDS", "disconnect and exit after this time",
     [](auto& to, text value) { to.duration.emplace(number<double>(value)); }},
    {"--help", "", "show this text", [](auto& to, text) { to.help = true; }},
};
// clang-format on

void apply(const option& known, text value, program_options& options) {
  try {
    known.apply(options, value);
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument(std::string(known.name) + ": " + error.what());
  }
}

}  // namespace

program_options parse_command_line(const std::vector<std::string>& arguments) {
  program_options options;
  for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
    if (!argument->starts_with("--")) {
      options.files.push_back(*argument);
      continue;
    }
    const option* known = std::ranges::find(known_options, *argument, &option::name);
    if (known == std::end(known_options)) throw std::invalid_argument("unknown option " + *argument);
    if (!known->value.empty() && ++argument == arguments.end()) {
      throw std::invalid_argument(std::string(known->name) + " needs a value");
    }
    apply(*known, *argument, options);
  }
  if (!options.help && options.files.empty() != options.relay_target.has_value()) {
    throw std::invalid_argument("give either a file or --relay; see --help");
  }
  return options;
}

std::string usage() {
  constexpr int option_column_width = 28;
  std::ostringstream out;
  out << "Usage: ulvo_test_sender FILE... [OPTION...]\n"
         "Streams a transport-stream file on 127.0.0.1 and prints its UDP port. Several files are the\n"
         "renditions of one adaptive stream. A live stream gets the parity that its receiver asks for.\n\n";
  for (const option& known : known_options) {
    out << "  " << std::left << std::setw(option_column_width)
        << std::string(known.name) + ' ' + std::string(known.value) << known.meaning << '\n';
  }
  return out.str();
}

}  // namespace ulvo::testing::sending
