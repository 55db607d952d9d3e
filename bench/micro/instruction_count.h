// Counts the instructions that this thread runs in user space around chosen work, which unlike its CPU time does not
// change with the load of the machine: where the work is the same from run to run (as on a simulated clock), two
// builds compare by it to the instruction. The processor's counter is used where the kernel lends it. Under
// callgrind, started with --collect-atstart=no, the same calls switch callgrind's collection on and off instead, and
// each dump_instructions writes what was collected since the last into a file of its own with that name.
// Linux only, like the rest of the micro benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace ulvo::bench {

class instruction_counter {
 public:
  instruction_counter();
  ~instruction_counter();
  instruction_counter(const instruction_counter&) = delete;
  instruction_counter& operator=(const instruction_counter&) = delete;

  // False where neither the processor's counter nor callgrind counts.
  bool counts() const { return descriptor_ >= 0 || under_callgrind(); }
  // Whether instructions() tells anything; under callgrind the counts are in its files.
  bool reads() const { return descriptor_ >= 0; }

  void start();
  void stop();
  // Between starts and stops since the counter was made.
  std::uint64_t instructions() const;

  static bool under_callgrind();

 private:
  int descriptor_ = -1;
};

// Under callgrind, writes what was collected since the last dump, under that name. Elsewhere nothing.
void dump_instructions(const std::string& name);

}  // namespace ulvo::bench
