// Aligns two sequences by dynamic programming (Needleman-Wunsch): as many matches as possible, then as few gaps.
//
// Where several alignments are equally good, the elements on which they disagree are ambiguous: the sequences alone
// do not tell in which order they belong. Where the elements themselves tell it, both sequences' are kept in that
// order; elsewhere only one sequence's are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

namespace ulvo {

class pair_aligner {
 public:
  // Equal symbols stand for equal elements.
  using symbol = std::uint16_t;

  struct step {
    symbol value = 0;
    std::uint16_t position = 0;  // In the sequence that it is taken from.
    bool from_first = false;     // A match is taken from the first.
    bool matched = false;
    bool ambiguous = false;
    // Of an ambiguous step: whether its run keeps the first sequence's share where nothing puts the run in order.
    bool run_keeps_first = false;
  };
  using path = std::vector<step>;

  // Whether `later` can follow right after `earlier`: nothing when the two elements cannot tell. The same type also
  // tells, from weaker signs, whether one lies anywhere before the other.
  using continuity = std::function<std::optional<bool>(const step& earlier, const step& later)>;

  // Whether `first` can come right after what went before both sequences: nothing when it cannot tell.
  using opening = std::function<std::optional<bool>(const step& first)>;

  // Whether `between` may lie between two elements that `later` is told to follow right after `earlier`.
  using fitting = std::function<bool(const step& earlier, const step& between, const step& later)>;

  struct alignment {
    std::int32_t score = 0;
    path merged;
  };

  // The match score has to outweigh all the gaps that two sequences can have.
  explicit pair_aligner(std::int32_t match_score) : match_score_(match_score) {}

  // The first `free_gap` elements of a leading gap cost nothing. Where the sequences disagree on what lies between
  // two neighbours, `continues` may tell in which order their elements go, and where it cannot, `precedes`; before
  // the first match, `opens` may tell which goes first. `came_before` tells, from when they arrived, whether `earlier`
  // came clearly before `later`: too weak to place either by itself, it tells against a way to interleave a run that
  // puts what came later right before the other, and for a seam over what both sequences lost; not where it tells
  // against every way. `fits_between` tells where an element that does not go on from the one before may still lie
  // between that one and another that does. Where the order found puts an element anywhere but right after one that
  // `continues` tells it to follow, a block of one sequence's neighbours told to go right before the next element of
  // the other may follow an element that it does not go on from, where that element's share is told to follow right
  // after the first's element before it, or may run into an element that both hold after the run, also one that the
  // element before the block is told to go right before where the block fits between them, and the order that undoes
  // fewer such seams is taken, over one whose steps a seam alone tells; of two that undo as many, the one that undoes
  // fewer that `precedes` tells too.
  // Where the ends of a run tell the order of its two parts but that order undoes a seam that `precedes` tells too,
  // the one way that undoes fewer seams still is taken. Where the order otherwise taken rests on a seam alone, such a
  // block may also follow a share that opens the sequences. The one way that nothing tells wrong is not taken where it
  // keeps a seam that a counter tells past an element of the earlier's sequence that may lie between the two and that
  // nothing places against the later; nor, where a step is told by a seam alone, either of two ways that undo as many
  // told seams and keep as many inside the run: one sequence's share is kept then. Nor the one way that nothing tells
  // wrong where it opens against what the element before the run is told to go on into, or puts an element after one
  // that `precedes` tells to lie after it; nor a way told by a counter's seam past a gap of the earlier's own sequence
  // that the later could fill, where nothing weaker places the later: one sequence's share is kept then too.
  // `lost_between` tells whether each member lost what lay right between two elements of the two sequences: where the
  // way found is the only one only for a seam that breaks there, and `continues` ties it nowhere where it joins the two
  // sequences, nothing tells the order. Where the one way that nothing tells wrong keeps a counter's seam that may as
  // well be turned over a loss of both members, what it holds before the element that the seam places is kept, with
  // the share of the sequence that holds the elements on either side of that one.
  // `leaves_no_room` tells where an element of one sequence cannot lie between two others of the other, inside a loss
  // of that one, by the times at which its member had the two or by the program's clock: a counter's seam past that
  // loss then stands, and so does one that the other way would turn over a loss of both into that one.
  // Where nothing else does, `counted_into_loss` may still place an element of the share that is not kept between
  // two neighbours of the share that is: see `place_counted_into_losses`.
  alignment align_pair(std::span<const symbol> first, std::span<const symbol> second, std::int32_t free_gap,
                       const continuity& continues = {}, const continuity& precedes = {}, const opening& opens = {},
                       const continuity& came_before = {}, const fitting& fits_between = {},
                       const continuity& lost_between = {}, const fitting& counted_into_loss = {},
                       const fitting& leaves_no_room = {});

  // The scores of the last pair, separated by tabs.
  void dump_matrix(std::ostream& out) const;

 private:
  // Row r and column c stand for the first r elements of one sequence against the first c of the other.
  struct cell {
    std::int32_t score = 0;
    bool from_diagonal = false;
    bool from_above = false;
    bool from_left = false;
    bool on_best_path = false;
  };

  cell& at(std::size_t row, std::size_t column) { return cells_[row * columns_ + column]; }
  void fill_matrix(std::span<const symbol> first, std::span<const symbol> second, std::int32_t free_gap);
  void mark_best_paths();
  path trace(std::span<const symbol> first, std::span<const symbol> second);

  const std::int32_t match_score_;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::vector<cell> cells_;
};

}  // namespace ulvo
