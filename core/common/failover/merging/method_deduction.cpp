#include "failover/merging/method_deduction.h"

#include <algorithm>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::string_view deducing = "compound_stream::deduce_best_classification_method - ";

struct common_support {
  bool rtp = true;
  bool ts_content = true;
  int detected = 0;
  int failed_black_boxes = 0;
  bool all_told = true;  // Each running candidate by a classifier that tells its stream.
};

ULVO_RARELY_RUN deduction conclude(const common_support& common, const std::string& name) {
  if (common.detected == 0 && common.failed_black_boxes == 0) {
    ULVO_LOG_DEBUG(log_module::failover) << deducing << "deduction in progress. id=" << name;
    return {};
  }
  if (common.rtp) return {.outcome = deduction_outcome::decided, .method = classification_method::rtp};
  if (common.ts_content) return {.outcome = deduction_outcome::decided, .method = classification_method::ts_content};
  if (common.failed_black_boxes > 0) {
    ULVO_LOG_WARNING(log_module::failover)
        << deducing << "classifiers failed, proceeding with " << common.failed_black_boxes << " id=" << name;
    return {.outcome = deduction_outcome::decided};
  }
  ULVO_LOG_INFO(log_module::failover) << deducing << "no common classifiers in streams. id=" << name;
  return {.outcome = deduction_outcome::nothing_in_common};
}

// A level whose members have been classified for a latency merges already: one that joins it later, its classifiers
// still looking at its stream, is left out until they have told, rather than leave the others unmerged meanwhile.
bool merges_already(const candidate_map& candidates, const failover_settings& settings) {
  return std::ranges::any_of(candidates, [&](const auto& entry) {
    const compound_stream_candidate& candidate = *entry.second.candidate;
    const classification_support support = candidate.classification_mask();
    return candidate.is_running() && (support.rtp || support.ts_content) &&
           candidate.running_time() >= settings.latency_ms;
  });
}

// A member none of whose classifiers has told yet: false where the deduction has to wait for it.
ULVO_RARELY_RUN bool may_go_on_without(const std::string& id, const compound_stream_candidate& candidate,
                                       const classification_support& support, const candidate_map& candidates,
                                       const failover_settings& settings, common_support& common) {
  if (!support.detecting) {
    ULVO_LOG_WARNING(log_module::failover) << deducing << "all classifiers failed on " << id << " id=" << settings.name;
    if (candidate.is_black_box()) ++common.failed_black_boxes;
    return true;
  }
  if (candidate.running_time() < settings.latency_ms && !merges_already(candidates, settings)) {
    ULVO_LOG_DEBUG(log_module::failover) << deducing << "detection in progress. component id=" << id;
    return false;
  }
  return true;
}

}  // namespace

// Nearly always each member has told already, by the classifier that the others have too, which decides
// as conclude would.
deduction deduce_best_classification_method(const candidate_map& candidates, const failover_settings& settings) {
  common_support common;
  for (const auto& [id, status] : candidates) {
    const compound_stream_candidate& candidate = *status.candidate;
    if (!candidate.is_running()) continue;
    const classification_support support = candidate.classification_mask();
    if (support.rtp || support.ts_content) {
      common.rtp = common.rtp && support.rtp;
      common.ts_content = common.ts_content && support.ts_content;
      ++common.detected;
    } else {
      common.all_told = false;
      if (!may_go_on_without(id, candidate, support, candidates, settings, common)) return {};
    }
  }
  if (common.detected > 0 && common.rtp)
    return {.outcome = deduction_outcome::decided,
            .method = classification_method::rtp,
            .by_classifiers_alone = common.all_told};
  if (common.detected > 0 && common.ts_content)
    return {.outcome = deduction_outcome::decided,
            .method = classification_method::ts_content,
            .by_classifiers_alone = common.all_told};
  return conclude(common, settings.name);
}

}  // namespace ulvo
