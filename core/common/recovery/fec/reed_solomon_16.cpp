#include "recovery/fec/reed_solomon_16.h"

#include "recovery/fec/galois_field.h"

namespace ulvo::reed_solomon_16 {
namespace {

constexpr int field_bits = 16;
constexpr uint32_t modulus = gf16::order;

using position_table = std::array<uint16_t, positions>;

// Reduces a sum of two residues by the end-around carry. The modulus itself may stand for 0.
uint16_t fold(uint32_t sum) { return static_cast<uint16_t>((sum & modulus) + (sum >> field_bits)); }

void walsh_transform(position_table& table) {
  uint16_t* values = table.data();
  for (size_t half = 1; half < positions; half *= 2) {
    for (size_t block = 0; block < positions; block += 2 * half) {
      for (size_t i = block; i < block + half; ++i) {
        const uint32_t low = values[i];
        const uint32_t high = values[i + half];
        values[i] = fold(low + high);
        values[i + half] = fold(low + modulus - high);
      }
    }
  }
}

const position_table& transformed_logarithms() {
  static const position_table table = [] {
    position_table logarithms{};
    for (uint32_t x = 0; x < positions; ++x) logarithms[x] = gf16::instance().log(x);
    walsh_transform(logarithms);
    return logarithms;
  }();
  return table;
}

}  // namespace

// The sum of log(x XOR l) over the known l is an XOR convolution of the logarithms with the set of known
// positions. Two Walsh-Hadamard transforms give it for every x at once, where k^2 steps would be needed.
void coefficients::compute_log_products(std::span<const int> known) {
  for (const int position : known) log_products_[static_cast<size_t>(position)] = 1;
  walsh_transform(log_products_);
  const position_table& logarithms = transformed_logarithms();
  for (size_t x = 0; x < positions; ++x) {
    log_products_[x] = static_cast<uint16_t>(uint32_t{log_products_[x]} * logarithms[x] % modulus);
  }
  walsh_transform(log_products_);
  // Since 2^16 is 1 modulo 65535, this shift divides by the number of positions.
  for (uint16_t& value : log_products_) {
    value = static_cast<uint16_t>((uint32_t{value} << (field_bits - position_bits)) % modulus);
  }
}

uint32_t coefficients::exponent(int wanted, int known) const {
  const uint32_t log_distance = gf16::instance().log(static_cast<uint32_t>(wanted ^ known));
  const uint32_t numerator = log_products_[static_cast<size_t>(wanted)] + 2 * modulus;
  return (numerator - log_distance - log_products_[static_cast<size_t>(known)]) % modulus;
}

void mul_add(uint32_t exponent, const uint8_t* source, std::span<uint16_t> sum) {
  const gf16& field = gf16::instance();
  for (uint16_t& element : sum) {
    const auto symbol = static_cast<uint32_t>(source[0] | source[1] << 8);
    source += sizeof(uint16_t);
    if (symbol != 0) element ^= field.exp(exponent + symbol);
  }
}

void to_log(std::span<const uint16_t> elements, uint8_t* symbols) {
  const gf16& field = gf16::instance();
  for (const uint16_t element : elements) {
    const uint16_t symbol = field.log(element);
    *symbols++ = static_cast<uint8_t>(symbol);
    *symbols++ = static_cast<uint8_t>(symbol >> 8);
  }
}

}  // namespace ulvo::reed_solomon_16
