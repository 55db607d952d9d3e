// A data_source with nothing added, for tests of the base and of the parts that are handed one.
#pragma once

#include "sources/data_source.h"

namespace ulvo::testing {

class plain_source : public data_source {
 public:
  using data_source::data_source;
  using data_source::set_latency;

  source_type get_source_type() const override { return source_type::test; }
};

}  // namespace ulvo::testing
