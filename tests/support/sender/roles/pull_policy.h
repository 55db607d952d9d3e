// Decides what a pull gets: a scripted answer, a refusal, the ladder, or one of the streams.
#pragma once

#include <cstddef>

#include "support/sender/codec/setup_messages.h"
#include "support/sender/media/flow_plan.h"
#include "support/sender/sender_context.h"

namespace ulvo::testing::sending {

struct pull_verdict {
  pull_answer answer{};
  const stream_content* content = nullptr;
};

class pull_policy {
 public:
  explicit pull_policy(const sender_context& context) : context_(context) {}

  /// Uses up one of the scripted answers.
  pull_verdict judge(const seen_pull& pull);

  /// For a verdict with another status than "ok".
  pull_reply refusal(const pull_answer& answer) const;

  /// All but the keys.
  flow_plan plan(const seen_pull& pull, const stream_content& content) const;

 private:
  pull_answer next_answer();
  const stream_content* find_rendition(const std::string& name) const;

  const sender_context& context_;
  std::size_t answers_given_ = 0;
};

}  // namespace ulvo::testing::sending
