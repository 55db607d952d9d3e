/*
 * Fills a score matrix for two sequences, marks backwards the cells that lie on a best path, then
 * builds forwards one merged path in which the steps that equally good ways disagree on are
 * ambiguous. Ambiguous runs are then put in order where the caller's callbacks tell it, and what
 * stays ambiguous is dropped at the end. The matrix is kept as a member and refilled for each
 * pair, so one aligner serves one pair at a time.
 */
#include "failover/stitching/pair_aligner.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "failover/stitching/ambiguous_paths.h"
#include "failover/stitching/run_order.h"

namespace ulvo {
namespace {

using path = pair_aligner::path;
using step = pair_aligner::step;

constexpr std::int32_t mismatch_cost = 1;
constexpr std::int32_t gap_cost = 1;

// Only what goes beyond the free part costs: with 3 free, a gap of 2 scores 0 and one of 5 scores
// -2.
std::int32_t leading_gap_score(std::size_t length, std::int32_t free_gap) {
  return std::min(0, free_gap - static_cast<std::int32_t>(length)) * gap_cost;
}

// Builds the path of one cell from the paths of its predecessors.
class path_builder {
 public:
  path_builder(path& result, path& scratch) : result_(result), scratch_(scratch) { result_.clear(); }

  // An empty result means that no way was added yet, as each way ends in a step of its own. The
  // first is built in place; later ones go through the scratch path and are merged in, which is
  // where disagreement shows.
  void add_way(const path& predecessor, step last) {
    const bool is_first_way = result_.empty();
    path& way = is_first_way ? result_ : scratch_;
    way = predecessor;
    way.push_back(last);
    if (!is_first_way) combine(result_, scratch_);
  }

 private:
  path& result_;
  path& scratch_;
};

step take(std::span<const pair_aligner::symbol> sequence, std::size_t position, bool from_first, bool matched = false) {
  // Positions have 16 bits, so a sequence may hold no more than 65536 elements.
  return {.value = sequence[position],
          .position = static_cast<std::uint16_t>(position),
          .from_first = from_first,
          .matched = matched};
}

}  // namespace

pair_aligner::alignment pair_aligner::align_pair(std::span<const symbol> first, std::span<const symbol> second,
                                                 std::int32_t free_gap, const continuity& continues,
                                                 const continuity& precedes, const opening& opens,
                                                 const continuity& came_before, const fitting& fits_between,
                                                 const continuity& lost_between, const fitting& counted_into_loss,
                                                 const fitting& leaves_no_room) {
  fill_matrix(first, second, free_gap);
  mark_best_paths();
  path merged = trace(first, second);
  // Chosen before any run is put in order, so that the runs left alone keep the side that they had.
  choose_kept_shares(merged);
  // An empty callback turns the ordering off; the ambiguous runs then go straight to the drop
  // below.
  if (continues)
    order_ambiguous_runs(merged, {.continues = continues,
                                  .precedes = precedes,
                                  .opens = opens,
                                  .came_before = came_before,
                                  .fits_between = fits_between,
                                  .lost_between = lost_between,
                                  .leaves_no_room = leaves_no_room});
  if (continues && precedes && counted_into_loss)
    place_counted_into_losses(merged, {.continues = continues,
                                       .precedes = precedes,
                                       .came_before = came_before,
                                       .counted_into_loss = counted_into_loss});
  drop_ambiguous(merged);
  // The score is that of the matrix's last cell, which the ordering and dropping of runs leave as
  // it was.
  return {.score = cells_.back().score, .merged = std::move(merged)};
}

void pair_aligner::fill_matrix(std::span<const symbol> first, std::span<const symbol> second, std::int32_t free_gap) {
  rows_ = first.size() + 1;
  columns_ = second.size() + 1;
  // Resets the flags too: a best-path mark left from the last pair would lead the trace astray.
  cells_.assign(rows_ * columns_, cell{});
  for (std::size_t column = 1; column < columns_; ++column) {
    at(0, column) = {.score = leading_gap_score(column, free_gap), .from_left = true};
  }
  for (std::size_t row = 1; row < rows_; ++row) {
    at(row, 0) = {.score = leading_gap_score(row, free_gap), .from_above = true};
    for (std::size_t column = 1; column < columns_; ++column) {
      const bool equal = first[row - 1] == second[column - 1];
      const std::int32_t cost = equal ? 0 : mismatch_cost;
      const std::int32_t diagonal = at(row - 1, column - 1).score + match_score_;
      const std::int32_t above = at(row - 1, column).score - cost;
      const std::int32_t left = at(row, column - 1).score - cost;
      // Unequal elements have no diagonal way; both go into the path, one after the other. For one
      // element against another with no free gap, above and left both score -2, so both orders
      // stay open and the two steps are ambiguous.
      const std::int32_t best = equal ? std::max({diagonal, above, left}) : std::max(above, left);
      at(row, column) = {.score = best,
                         .from_diagonal = equal && diagonal == best,
                         .from_above = above == best,
                         .from_left = left == best};
    }
  }
}

// For copies of one stream these are a thin band, and no other cell needs a path.
void pair_aligner::mark_best_paths() {
  cells_.back().on_best_path = true;
  // Runs from the last cell back, so that a cell has got its mark from below, from the right or
  // from the diagonal before it is looked at.
  for (std::size_t row = rows_; row-- > 0;) {
    for (std::size_t column = columns_; column-- > 0;) {
      const cell& here = at(row, column);
      if (!here.on_best_path) continue;
      if (here.from_diagonal) at(row - 1, column - 1).on_best_path = true;
      if (here.from_above) at(row - 1, column).on_best_path = true;
      if (here.from_left) at(row, column - 1).on_best_path = true;
    }
  }
}

// Holds the paths of two rows only: one for every cell could take gigabytes.
pair_aligner::path pair_aligner::trace(std::span<const symbol> first, std::span<const symbol> second) {
  std::vector<path> row_above(columns_);
  std::vector<path> this_row(columns_);
  path scratch;
  for (std::size_t row = 0; row < rows_; ++row) {
    // The row just done becomes the one above. Its old paths may stay in the vector: the builder
    // clears a cell before filling it, and the predecessors of a marked cell are marked
    // themselves, so no stale path is read.
    this_row.swap(row_above);
    for (std::size_t column = 0; column < columns_; ++column) {
      const cell& here = at(row, column);
      if (!here.on_best_path) continue;
      path_builder builder(this_row[column], scratch);
      if (here.from_diagonal) builder.add_way(row_above[column - 1], take(first, row - 1, true, true));
      if (here.from_above) builder.add_way(row_above[column], take(first, row - 1, true));
      // Needs the cell to the left in this same row, which is why columns go from left to right.
      if (here.from_left) builder.add_way(this_row[column - 1], take(second, column - 1, false));
    }
  }
  // The last cell starts the marking, so its path is built for any pair. For two empty sequences
  // it is empty.
  return std::move(this_row.back());
}

void pair_aligner::dump_matrix(std::ostream& out) const {
  // Before the first pair there are no cells, so the loop does not divide by a column count of
  // zero.
  for (std::size_t i = 0; i < cells_.size(); ++i) out << cells_[i].score << ((i + 1) % columns_ == 0 ? '\n' : '\t');
}

}  // namespace ulvo
