#include "support/sender/codec/reed_solomon.h"

#include <cstdint>

namespace ulvo::testing::sending {
namespace {

struct galois_field {
  galois_field(int bits, std::uint32_t polynomial)
      : order((std::uint32_t{1} << bits) - 1), power(2 * order), logarithm(order + 1) {
    std::uint32_t element = 1;
    for (std::uint32_t exponent = 0; exponent < order; ++exponent) {
      power[exponent] = power[exponent + order] = static_cast<std::uint16_t>(element);
      logarithm[element] = static_cast<std::uint16_t>(exponent);
      element <<= 1;
      if (element > order) element ^= polynomial;
    }
  }

  std::uint32_t order;
  std::vector<std::uint16_t> power;  // Twice over, so that a sum of two logarithms needs no reduction.
  std::vector<std::uint16_t> logarithm;
};

// Bytes are field elements; the points are 0 and then the powers of two.
struct gf8_code {
  static constexpr std::size_t symbol_size = 1;

  static const galois_field& field() {
    static const galois_field instance(8, 0x11D);
    return instance;
  }

  static std::uint32_t point(std::size_t position) { return position == 0 ? 0 : field().power[position - 1]; }

  static void add_multiple(const octets& row, std::uint32_t factor_log, std::vector<std::uint16_t>& sum) {
    const std::uint16_t* product = field().power.data() + factor_log;
    const std::uint16_t* logarithm = field().logarithm.data();
    for (std::size_t i = 0; i < sum.size(); ++i) {
      if (row[i] != 0) sum[i] ^= product[logarithm[row[i]]];
    }
  }

  static void append_symbol(std::uint16_t element, octets& row) { row.push_back(static_cast<std::uint8_t>(element)); }
};

// Little-endian words are logarithms, except that 0 stands for zero and 65535 for one; the points
// are the positions themselves.
struct gf16_code {
  static constexpr std::size_t symbol_size = 2;

  static const galois_field& field() {
    static const galois_field instance(16, 0x1100B);
    return instance;
  }

  static std::uint32_t point(std::size_t position) { return static_cast<std::uint32_t>(position); }

  static void add_multiple(const octets& row, std::uint32_t factor_log, std::vector<std::uint16_t>& sum) {
    const std::uint16_t* product = field().power.data() + factor_log;
    for (std::size_t i = 0; i < sum.size(); ++i) {
      const int symbol = row[2 * i] | row[2 * i + 1] << 8;
      if (symbol != 0) sum[i] ^= product[symbol];
    }
  }

  static void append_symbol(std::uint16_t element, octets& row) {
    const std::uint32_t symbol = element == 1 ? field().order : field().logarithm[element];
    row.insert(row.end(), {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(symbol >> 8)});
  }
};

// The logarithm of the product of the distances from one position's point to the other data points.
template <class Code>
std::uint32_t distances_log(std::size_t position, std::size_t data_count) {
  std::uint32_t sum = 0;
  for (std::size_t other = 0; other < data_count; ++other) {
    if (other != position) sum += Code::field().logarithm[Code::point(position) ^ Code::point(other)];
  }
  return sum % Code::field().order;
}

template <class Code>
std::vector<octets> interpolate(const std::vector<octets>& rows, std::size_t count) {
  const galois_field& field = Code::field();
  std::vector<std::uint32_t> denominators;
  for (std::size_t i = 0; i < rows.size(); ++i) denominators.push_back(distances_log<Code>(i, rows.size()));

  std::vector<octets> parity;
  for (std::size_t position = rows.size(); parity.size() < count; ++position) {
    const std::uint32_t numerator = distances_log<Code>(position, rows.size());
    std::vector<std::uint16_t> sum(rows.front().size() / Code::symbol_size);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint32_t own_distance = field.logarithm[Code::point(position) ^ Code::point(i)];
      Code::add_multiple(rows[i], (numerator + 2 * field.order - own_distance - denominators[i]) % field.order, sum);
    }
    octets& row = parity.emplace_back();
    for (const std::uint16_t element : sum) Code::append_symbol(element, row);
  }
  return parity;
}

}  // namespace

std::vector<octets> parity_rows(sender_fec_code code, const std::vector<octets>& rows, std::size_t count) {
  return code == sender_fec_code::gf8 ? interpolate<gf8_code>(rows, count) : interpolate<gf16_code>(rows, count);
}

}  // namespace ulvo::testing::sending
