// Finds the classification method that all the running candidates of a level have in common.
#pragma once

#include "failover/merging/compound_stream_candidate_status.h"

namespace ulvo {

enum class deduction_outcome { decided, undecided, nothing_in_common };

struct deduction {
  deduction_outcome outcome = deduction_outcome::undecided;
  classification_method method = classification_method::none;
  // Told by the running candidates' classifiers alone, it stands as long as they and the candidates do; otherwise it
  // also depends on how long each has been running.
  bool by_classifiers_alone = false;
};

deduction deduce_best_classification_method(const candidate_map& candidates, const failover_settings& settings);

}  // namespace ulvo
