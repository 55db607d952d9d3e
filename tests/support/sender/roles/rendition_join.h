// The passage from a running pull to a second pull of another rendition: the first ends just before
// a key frame, and the second begins with it.
#pragma once

#include <memory>
#include <optional>

#include "support/sender/roles/stream_session.h"

namespace ulvo::testing::sending {

class rendition_join {
 public:
  /// Cuts the running stream. Empty when no common key frame lies ahead.
  static std::optional<rendition_join> begin(const std::shared_ptr<stream_session>& running, const stream_content& next,
                                             const seen_pull& pull);

  const splice_point& point() const { return point_; }
  bool reached() const;

  /// A receiver that steps down drops the old stream as soon as the new pull is answered, so that
  /// answer waits for the cut. Otherwise it waits for the old stream's last packet to be named.
  bool may_answer() const { return !switches_at_once_ || reached(); }

  /// The receiver gave up the second pull: the first goes on, if it is still there.
  void abandon();

 private:
  rendition_join(std::weak_ptr<stream_session> running, splice_point point, bool switches_at_once);

  std::weak_ptr<stream_session> running_;
  splice_point point_;
  bool switches_at_once_;
};

}  // namespace ulvo::testing::sending
