// Marks a transport stream in RTP by each datagram's time stamp and sequence number.
#pragma once

#include "failover/classifiers/packet_classifier.h"
#include "foundation/code_layout.h"

namespace ulvo {

class rtp_stream_classifier final : public packet_classifier {
 public:
  using packet_classifier::packet_classifier;

  classification_method classifier_type() const override { return classification_method::rtp; }
  bool read_buffer(saved_buffer& record) override;

 private:
  // Of every datagram of a stream without RTP. False.
  bool refuse(bool too_small);
  ULVO_RARELY_RUN void log_refusal(bool too_small) const;
};

}  // namespace ulvo
