// Merges copies of one sequence, each with gaps of its own, into one that holds every element once and in order.
// It aligns progressively: the two copies that agree best become one, until one is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "failover/stitching/pair_aligner.h"

namespace ulvo {

struct sequence_and_index {
  std::uint16_t sequence = 0;  // Which input.
  std::uint16_t index = 0;     // The position in it.

  bool operator==(const sequence_and_index&) const = default;
};

class sequence_alignment {
 public:
  using sequence = std::vector<std::uint64_t>;
  using merged_sequence = std::vector<sequence_and_index>;

  static constexpr std::size_t max_inputs = 30;

  // Elements equal to `null_value` are stuffing. They all look alike, so they are taken out before aligning and
  // put back behind the element that they followed. `max_length` is at most 2000.
  explicit sequence_alignment(std::size_t max_length, std::optional<std::uint64_t> null_value = std::nullopt);

  std::size_t max_length() const { return max_length_; }

  // Whether the element `later` can follow right after `earlier`: nothing when the two cannot tell.
  using continuity = std::function<std::optional<bool>(sequence_and_index earlier, sequence_and_index later)>;
  // Whether the element can come right after what went before all inputs: nothing when it cannot tell.
  using opening = std::function<std::optional<bool>(sequence_and_index first)>;
  // Whether `between` may lie between two elements that `later` is told to follow right after `earlier`.
  using fitting = std::function<bool(sequence_and_index earlier, sequence_and_index between, sequence_and_index later)>;

  // Nothing for too many inputs, or when one is as long as max_length. Of two that have fewer than `min_matches`
  // elements in common only the longer is kept. Where the order of some elements is ambiguous, `continues` may tell
  // it, and where it cannot, `precedes` (whether `earlier` lies anywhere before `later`); otherwise only one input's
  // share of them is kept. Before the first element that they share, `opens` may tell which goes first. Where the
  // order is told only as the one way that nothing tells wrong, `came_before` (whether `earlier` came clearly before
  // `later`) tells against more ways. Where an element does not go on from the one before and another does,
  // `fits_between` tells whether it may still lie between the two. `lost_between` tells whether the members of two
  // elements of different inputs each lost what lay right between them. `counted_into_loss` tells whether the
  // counters put `between` into the one loss that the input of `earlier` shows from it on to `later`, and
  // `leaves_no_room` whether `between` cannot lie in that loss at all, as the times at which its member had the two
  // tell.
  std::optional<merged_sequence> align(std::span<const sequence> inputs, std::int32_t free_gap = 0,
                                       std::int32_t min_matches = 0, const continuity& continues = {},
                                       const continuity& precedes = {}, const opening& opens = {},
                                       const continuity& came_before = {}, const fitting& fits_between = {},
                                       const continuity& lost_between = {}, const fitting& counted_into_loss = {},
                                       const fitting& leaves_no_room = {});

 private:
  // A bit for each input that has gone into a group.
  using group_mask = std::uint32_t;
  using group_pair = std::pair<group_mask, group_mask>;

  struct merge_result {
    std::int32_t score = 0;
    merged_sequence merged;
  };

  // What one call of align works on.
  struct work {
    std::span<const sequence> inputs;
    std::int32_t free_gap = 0;
    std::int32_t min_matches = 0;
    continuity continues;
    continuity precedes;
    opening opens;
    continuity came_before;
    fitting fits_between;
    continuity lost_between;
    fitting counted_into_loss;
    fitting leaves_no_room;
    std::map<group_mask, merged_sequence> groups;
    std::map<group_pair, merge_result> aligned_pairs;
    // Merged first, in place of the best pair.
    std::optional<group_pair> first_pair;
  };

  std::optional<merged_sequence> align_from(work& state);
  // With the stuffing put back.
  std::optional<merged_sequence> finished(std::optional<merged_sequence> merged,
                                          std::span<const sequence> inputs) const;
  merged_sequence without_nulls(const sequence& input, std::size_t number) const;
  merged_sequence with_nulls(const merged_sequence& merged, std::span<const sequence> inputs) const;
  group_pair find_best_pair(work& state);
  void merge_pair(work& state, group_pair pair) const;
  merge_result align_pair(const work& state, group_pair pair);

  const std::size_t max_length_;
  const std::optional<std::uint64_t> null_value_;
  const std::int32_t match_score_;
  pair_aligner aligner_;
};

}  // namespace ulvo
