#include "failover/stitching/sequence_alignment.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

using merged_sequence = sequence_alignment::merged_sequence;
using input_list = std::span<const sequence_alignment::sequence>;

constexpr std::int32_t min_match_score = 1000;

sequence_and_index element_at(std::size_t sequence, std::size_t index) {
  return {.sequence = static_cast<std::uint16_t>(sequence), .index = static_cast<std::uint16_t>(index)};
}

std::string values_in_hex(const merged_sequence& elements, input_list inputs) {
  std::ostringstream text;
  for (const auto [sequence, index] : elements) text << std::hex << inputs[sequence][index] << ' ';
  return text.str();
}

void print(std::string_view name, const merged_sequence& elements, input_list inputs) {
  ULVO_LOG_DEBUG(log_module::failover) << "sequence_alignment::print " << name << "=" << values_in_hex(elements, inputs)
                                       << " size=" << elements.size();
}

// Numbers the distinct values, which keeps the aligner's paths small.
class symbol_table {
 public:
  std::vector<pair_aligner::symbol> encode(const merged_sequence& elements, input_list inputs) {
    std::vector<pair_aligner::symbol> encoded;
    encoded.reserve(elements.size());
    for (const auto [sequence, index] : elements) {
      const auto unused = static_cast<pair_aligner::symbol>(symbols_.size());
      encoded.push_back(symbols_.try_emplace(inputs[sequence][index], unused).first->second);
    }
    return encoded;
  }

 private:
  tsl::robin_map<std::uint64_t, pair_aligner::symbol> symbols_;
};

// Whether every input's elements come in the merged sequence in the input's own order, as far as the merged sequence
// holds them, stuffing aside. Two inputs that agree on nothing about some elements may be merged in an order that a
// third one, merged later, contradicts; the pair cannot be taken apart again then.
bool keeps_every_input_order(const merged_sequence& merged, input_list inputs,
                             std::optional<std::uint64_t> null_value) {
  tsl::robin_map<std::uint64_t, std::vector<std::size_t>> places;
  for (std::size_t at = 0; at < merged.size(); ++at)
    places[inputs[merged[at].sequence][merged[at].index]].push_back(at);
  for (const sequence_alignment::sequence& input : inputs) {
    std::size_t after = 0;
    for (const std::uint64_t value : input) {
      if (value == null_value) continue;
      const auto found = places.find(value);
      if (found == places.end()) continue;
      const std::vector<std::size_t>& at = found->second;
      const auto next = std::ranges::lower_bound(at, after);
      if (next == at.end()) return false;
      after = *next + 1;
    }
  }
  return true;
}

// The seams of the merged order between two inputs' elements where one is told not to go on into the other. Of those,
// the misplaced ones are where it is told to go right before another one near it: as where the two inputs merged
// first each hold a datagram that the other lost, with nothing between them that tells their order, and a third
// input's copies, merged later, tell it otherwise. What one input holds in a row is as it came, whatever it lost
// between.
struct broken_seams {
  std::size_t misplaced = 0;
  std::size_t broken = 0;

  // Fewer misplaced, then fewer broken.
  bool fewer_than(const broken_seams& other) const {
    return misplaced != other.misplaced ? misplaced < other.misplaced : broken < other.broken;
  }
  bool any() const { return broken > 0; }
};

broken_seams seams_told_broken(const merged_sequence& merged, const sequence_alignment::continuity& continues) {
  constexpr std::size_t looked_around = 8;
  broken_seams seams;
  for (std::size_t at = 0; at + 1 < merged.size(); ++at) {
    const sequence_and_index next = merged[at + 1];
    if (next.sequence == merged[at].sequence && next.index == merged[at].index + 1) continue;
    if (continues(merged[at], next) != false) continue;
    ++seams.broken;
    const std::size_t from = at > looked_around ? at - looked_around : 0;
    const std::size_t to = std::min(merged.size(), at + 2 + looked_around);
    for (std::size_t other = from; other < to; ++other) {
      if (other == at || other == at + 1 || continues(merged[at], merged[other]) != true) continue;
      ++seams.misplaced;
      break;
    }
  }
  return seams;
}

}  // namespace

sequence_alignment::sequence_alignment(std::size_t max_length, std::optional<std::uint64_t> null_value)
    : max_length_(max_length),
      null_value_(null_value),
      match_score_(std::max(min_match_score, 2 * static_cast<std::int32_t>(max_length) - 1)),
      aligner_(match_score_) {}

std::optional<merged_sequence> sequence_alignment::align(
    input_list inputs, std::int32_t free_gap, std::int32_t min_matches, const continuity& continues,
    const continuity& precedes, const opening& opens, const continuity& came_before, const fitting& fits_between,
    const continuity& lost_between, const fitting& counted_into_loss, const fitting& leaves_no_room) {
  if (inputs.size() > max_inputs) return std::nullopt;
  work state{.inputs = inputs,
             .free_gap = free_gap,
             .min_matches = min_matches,
             .continues = continues,
             .precedes = precedes,
             .opens = opens,
             .came_before = came_before,
             .fits_between = fits_between,
             .lost_between = lost_between,
             .counted_into_loss = counted_into_loss,
             .leaves_no_room = leaves_no_room,
             .groups = {},
             .aligned_pairs = {}};
  for (std::size_t number = 0; number < inputs.size(); ++number) {
    merged_sequence elements = without_nulls(inputs[number], number);
    if (elements.size() >= max_length_) return std::nullopt;
    if (std::ssize(elements) >= min_matches) state.groups[group_mask{1} << number] = std::move(elements);
  }

  const std::map<group_mask, merged_sequence> inputs_as_groups = state.groups;
  std::optional<merged_sequence> merged = align_from(state);
  if (!merged || inputs_as_groups.size() <= 2) return finished(std::move(merged), inputs);
  // Other pairs to start from, the best first.
  std::vector<std::pair<std::int32_t, group_pair>> pairs;
  for (const auto& [pair, result] : state.aligned_pairs) {
    if (inputs_as_groups.contains(pair.first) && inputs_as_groups.contains(pair.second))
      pairs.emplace_back(result.score, pair);
  }
  std::ranges::stable_sort(pairs, std::greater{}, [](const auto& scored) { return scored.first; });
  const auto merged_from = [&](group_pair pair) {
    work again = state;
    again.groups = inputs_as_groups;
    again.aligned_pairs.clear();  // Merging took their sequences.
    again.first_pair = pair;
    std::optional<merged_sequence> other = align_from(again);
    if (other && !keeps_every_input_order(*other, inputs, null_value_)) other.reset();
    return other;
  };
  if (!keeps_every_input_order(*merged, inputs, null_value_)) {
    // Until an order that every input keeps comes out.
    for (const auto& [score, pair] : pairs) {
      std::optional<merged_sequence> other = merged_from(pair);
      if (!other) continue;
      ULVO_LOG_DEBUG(log_module::failover) << "sequence_alignment::align an input's order was broken, merged again";
      merged = std::move(other);
      break;
    }
  }
  // Where the order misplaces an element that the continuity tells where to go, another pair merged first may place it
  // and keep all the rest. So it may where the order puts an element right after one that it is told not to go on
  // from: the pair merged first may have guessed the order of what each of the two held alone, where another pair's
  // order keeps every element in a row that the continuity ties.
  broken_seams seams = continues ? seams_told_broken(*merged, continues) : broken_seams{};
  for (auto pair = pairs.begin(); seams.any() && pair != pairs.end(); ++pair) {
    std::optional<merged_sequence> other = merged_from(pair->second);
    if (!other || other->size() < merged->size()) continue;
    const broken_seams other_seams = seams_told_broken(*other, continues);
    if (!other_seams.fewer_than(seams)) continue;
    ULVO_LOG_DEBUG(log_module::failover) << "sequence_alignment::align an element was misplaced, merged again";
    merged = std::move(other);
    seams = other_seams;
  }
  return finished(std::move(merged), inputs);
}

std::optional<merged_sequence> sequence_alignment::finished(std::optional<merged_sequence> merged,
                                                            input_list inputs) const {
  if (!merged) return std::nullopt;
  print("final", *merged, inputs);
  if (!null_value_) return merged;
  if (merged->empty()) return std::nullopt;
  merged_sequence result = with_nulls(*merged, inputs);
  print("with_nulls", result, inputs);
  return result;
}

std::optional<merged_sequence> sequence_alignment::align_from(work& state) {
  if (state.first_pair) {
    if (!state.aligned_pairs.contains(*state.first_pair))
      state.aligned_pairs[*state.first_pair] = align_pair(state, *state.first_pair);
    merge_pair(state, *state.first_pair);
  }
  while (state.groups.size() > 1) merge_pair(state, find_best_pair(state));
  if (state.groups.empty()) return std::nullopt;
  return std::move(state.groups.begin()->second);
}

merged_sequence sequence_alignment::without_nulls(const sequence& input, std::size_t number) const {
  merged_sequence elements;
  for (std::size_t index = 0; index < input.size(); ++index) {
    if (input[index] != null_value_) elements.push_back(element_at(number, index));
  }
  return elements;
}

merged_sequence sequence_alignment::with_nulls(const merged_sequence& merged, input_list inputs) const {
  merged_sequence result;
  const auto append_nulls_from = [&](std::size_t number, std::size_t index) {
    const sequence& input = inputs[number];
    for (; index < input.size() && input[index] == null_value_; ++index) result.push_back(element_at(number, index));
  };

  // The nulls at the start of an input count only when they lead right up to the first element.
  append_nulls_from(merged.front().sequence, 0);
  if (result.size() != merged.front().index) result.clear();

  for (const sequence_and_index element : merged) {
    result.push_back(element);
    append_nulls_from(element.sequence, element.index + std::size_t{1});
  }
  return result;
}

sequence_alignment::group_pair sequence_alignment::find_best_pair(work& state) {
  group_pair best_pair;
  std::int32_t best_score = std::numeric_limits<std::int32_t>::min();
  for (auto first = state.groups.begin(); first != state.groups.end(); ++first) {
    for (auto second = std::next(first); second != state.groups.end(); ++second) {
      const group_pair pair{first->first, second->first};
      if (!state.aligned_pairs.contains(pair)) state.aligned_pairs[pair] = align_pair(state, pair);
      const merge_result& result = state.aligned_pairs[pair];
      if (result.score <= best_score) continue;
      ULVO_LOG_DEBUG(log_module::failover)
          << "sequence_alignment::align new best match. size=" << result.merged.size() << " matches=" << result.score;
      best_score = result.score;
      best_pair = pair;
    }
  }
  return best_pair;
}

void sequence_alignment::merge_pair(work& state, group_pair pair) const {
  auto& [score, merged] = state.aligned_pairs.at(pair);
  if (score + match_score_ / 2 < std::int64_t{state.min_matches} * match_score_) {
    const std::size_t first_size = state.groups[pair.first].size();
    const std::size_t second_size = state.groups[pair.second].size();
    ULVO_LOG_DEBUG(log_module::failover) << "sequence_alignment::align unsuccessful merge. matches=" << score
                                         << " returning longer sequence. size0=" << first_size
                                         << " size1=" << second_size;
    state.groups.erase(second_size < first_size ? pair.second : pair.first);
    return;
  }

  if (merged.size() >= max_length_) {
    ULVO_LOG_DEBUG(log_module::failover) << "sequence_alignment::align merge too long.  size=" << merged.size()
                                         << " matches=" << score << " truncating to " << max_length_;
    merged.resize(max_length_);
  } else {
    ULVO_LOG_DEBUG(log_module::failover) << "sequence_alignment::align successful merge.  size=" << merged.size()
                                         << " matches=" << score;
  }
  print("best", merged, state.inputs);
  state.groups.erase(pair.first);
  state.groups.erase(pair.second);
  state.groups[pair.first | pair.second] = std::move(merged);
}

sequence_alignment::merge_result sequence_alignment::align_pair(const work& state, group_pair pair) {
  const merged_sequence& first = state.groups.at(pair.first);
  const merged_sequence& second = state.groups.at(pair.second);
  print("seq1", first, state.inputs);
  print("seq2", second, state.inputs);

  const auto element_of = [&](const pair_aligner::step& step) {
    return (step.from_first ? first : second)[step.position];
  };
  const auto of_elements = [&](const continuity& told) {
    pair_aligner::continuity of_steps;
    if (told) {
      of_steps = [&](const pair_aligner::step& earlier, const pair_aligner::step& later) {
        return told(element_of(earlier), element_of(later));
      };
    }
    return of_steps;
  };
  const pair_aligner::continuity continues = of_elements(state.continues);
  const pair_aligner::continuity precedes = of_elements(state.precedes);
  const pair_aligner::continuity came_before = of_elements(state.came_before);
  const pair_aligner::continuity lost_between = of_elements(state.lost_between);
  pair_aligner::opening opens;
  if (state.opens) opens = [&](const pair_aligner::step& step) { return state.opens(element_of(step)); };
  const auto of_element_triples = [&](const fitting& told) {
    pair_aligner::fitting of_steps;
    if (told) {
      of_steps = [&](const pair_aligner::step& earlier, const pair_aligner::step& between,
                     const pair_aligner::step& later) {
        return told(element_of(earlier), element_of(between), element_of(later));
      };
    }
    return of_steps;
  };
  const pair_aligner::fitting fits_between = of_element_triples(state.fits_between);
  const pair_aligner::fitting counted_into_loss = of_element_triples(state.counted_into_loss);
  const pair_aligner::fitting leaves_no_room = of_element_triples(state.leaves_no_room);
  symbol_table symbols;
  const pair_aligner::alignment aligned = aligner_.align_pair(
      symbols.encode(first, state.inputs), symbols.encode(second, state.inputs), state.free_gap, continues, precedes,
      opens, came_before, fits_between, lost_between, counted_into_loss, leaves_no_room);
  merge_result result{.score = aligned.score, .merged = {}};
  for (const pair_aligner::step& step : aligned.merged) result.merged.push_back(element_of(step));
  print("out", result.merged, state.inputs);
  return result;
}

}  // namespace ulvo
