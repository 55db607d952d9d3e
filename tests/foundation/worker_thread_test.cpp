/*
 * Checks what a worker runs, in which order, and how it stops and starts again. The WorkerPass
 * tests use a worker without a thread: they call run_one themselves, move a manual clock, and read
 * the order of the jobs from the marks these leave. The WorkerThread tests let resume start a real
 * thread and look at exit jobs, thread ids and races between stop, restart and resume, two of them
 * in rounds until a deadline. The last test lets a worker outlive its owner's reference.
 */
#include "foundation/thread/worker_thread.h"

#include <gmock/gmock.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "foundation/thread/pass_pacer.h"
#include "platform/asio.h"
#include "platform/thread.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

// Passes are made by hand, against a clock that stands still.
class WorkerPass : public ::testing::Test {
 protected:
  WorkerPass() { worker->resume(); }
  ~WorkerPass() override { worker->stop(); }

  counted_job note(char mark, int work = 0) {
    return [this, mark, work] {
      marks += mark;
      return work;
    };
  }
  void post_handler(char mark) { asio::post(worker->io_context(), note(mark)); }
  std::string pass() {
    worker->run_one();
    return std::exchange(marks, {});
  }

  // The clock and the marks come before the worker, so they are there when it is made and outlive
  // the reference to it; jobs write to the marks.
  manual_clock clock;
  std::string marks;
  const std::shared_ptr<worker_thread> worker = std::make_shared<worker_thread>(worker_settings{.no_thread = true});
};

TEST_F(WorkerPass, RunsTimedLoopPostedAndIoWorkInThatOrder) {
  post_handler('h');
  worker->add_job(note('1', 100));
  worker->add_job(note('2'));
  worker->add_loop_job(note('l', 3));
  worker->add_delayed_job(0, note('d', 2));
  worker->add_periodic_job(0, note('p', 1));
  // The periodic, delayed and loop jobs add the work they report, 1 + 2 + 3. The two posted jobs
  // and the handler count one each, whatever they return, so the 100 is ignored and the sum is 9.
  EXPECT_EQ(worker->run_one(), 9U);
  EXPECT_EQ(std::exchange(marks, {}), "pdl12h");
  EXPECT_EQ(pass(), "pl");
}

TEST_F(WorkerPass, PeriodCountsFromThePassThatRanTheJob) {
  worker->add_periodic_job(50, note('p'));
  worker->add_delayed_job(200, note('d'));
  // The passes fall at 49, 150, 199, 200 and 700 ms. The job due at 50 runs late at 150, so its
  // next turn is at 200, not 100. At 700 several periods have gone by, yet it runs once: missed
  // turns are not made up.
  for (const auto& [step_ms, ran] : {std::pair{49, ""}, {101, "p"}, {49, ""}, {1, "pd"}, {500, "p"}}) {
    clock.advance_ms(step_ms);
    EXPECT_EQ(pass(), ran);
  }
}

TEST_F(WorkerPass, PollsWhenTheIntervalIsOverOnRequestAndInBusyPollMode) {
  // A worker's first pass polls at once, so it is spent before the handler is posted.
  pass();
  post_handler('a');
  clock.advance_ms(100);
  EXPECT_EQ(pass(), "");
  clock.advance_ms(1);
  EXPECT_EQ(pass(), "a");

  post_handler('b');
  worker->request_poll();
  EXPECT_EQ(pass(), "b");

  post_handler('c');
  EXPECT_EQ(pass(), "");
  worker->set_busy_poll(true);
  EXPECT_EQ(pass(), "c");
}

TEST_F(WorkerPass, HandlersFillAPassUpToTwentyUnitsButOneAlwaysRuns) {
  worker->set_busy_poll(true);
  for (int i = 0; i < 30; ++i) post_handler('h');
  EXPECT_EQ(pass(), std::string(20, 'h'));
  // Ten handlers are left. The loop job alone reports more than the twenty units, and still one
  // handler gets its turn, so a busy loop cannot starve them.
  worker->add_loop_job(note('l', 100));
  EXPECT_EQ(pass(), "lh");
}

TEST_F(WorkerPass, WhatThrowsIsLoggedAndDoesNotStopTheNext) {
  const captured_log log(log_level::error);
  const auto fail = []() -> int { throw std::runtime_error("broken"); };
  worker->add_periodic_job(0, fail);
  worker->add_loop_job(fail);
  worker->add_job([] { throw 1; });
  worker->add_job(note('j'));
  asio::post(worker->io_context(), fail);
  post_handler('h');
  EXPECT_EQ(pass(), "jh");
  EXPECT_EQ(log.count("worker_thread::run_one - caught exception broken"), 3);
  EXPECT_EQ(log.count("worker_thread::run_one - caught unknown exception."), 1);
}

TEST_F(WorkerPass, PauseKeepsJobsAndStopDropsThemButRunsLeftoverHandlers) {
  worker->add_periodic_job(0, [this] {
    if (marks.empty()) worker->pause();
    return 0;
  });
  worker->add_periodic_job(0, note('p'));
  worker->add_loop_job(note('l'));
  EXPECT_EQ(pass(), "");
  worker->resume();
  // The marks are also the switch: the first job pauses the worker only while they are empty.
  marks = "-";
  EXPECT_EQ(pass(), "-pl");

  post_handler('h');
  worker->add_periodic_job(0, [this] {
    worker->restart();
    return note('r')();
  });
  marks = "-";
  // The timed jobs run before any poll, so h is still waiting when the job calls restart. Restart
  // runs it before returning, hence h before r, and drops the loop job, which leaves no l.
  EXPECT_EQ(pass(), "-phr");
  EXPECT_EQ(pass(), "");
}

TEST_F(WorkerPass, DroppedJobMayPostFromItsDestructor) {
  // A shared_ptr made with a deleter calls it even for a null pointer, so dropping the job posts
  // d. That new job must survive the clearing that caused it.
  worker->add_job([posts = std::shared_ptr<void>(nullptr, [this](void*) { worker->add_job(note('d')); })] {});
  worker->restart();
  EXPECT_EQ(pass(), "d");
}

TEST(PassPacer, BusyPollingRestsOnlyWhenIdleAndAfterFiveThousandPasses) {
  pass_pacer pacer;
  EXPECT_EQ(pacer.sleep_after_pass_ms(false, false), 5);
  EXPECT_EQ(pacer.sleep_after_pass_ms(true, false), 1);
  EXPECT_EQ(pacer.sleep_after_pass_ms(true, true), 0);
  EXPECT_EQ(pacer.sleep_after_pass_ms(false, true), 1);
  // Starts at one to count the call that ends the loop: 4999 zeros and one rest. The rest just
  // above began a new count, or the busy pass before it would shorten this one.
  int passes = 1;
  while (pacer.sleep_after_pass_ms(true, true) == 0) ++passes;
  EXPECT_EQ(passes, 5000);
}

class WorkerThread : public ::testing::Test {
 protected:
  // Thousands of rounds on an idle machine, and still only seconds on a busy one.
  bool has_time_for_a_round() const { return std::chrono::steady_clock::now() < deadline; }

  ~WorkerThread() override {
    worker->stop();
    // A running thread holds a reference to its worker, so a count above one after stop means that
    // it has not ended.
    EXPECT_EQ(worker.use_count(), 1) << "a thread is left";
  }

  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const std::shared_ptr<worker_thread> worker = std::make_shared<worker_thread>(worker_settings{.busy_poll = true});
};

TEST_F(WorkerThread, RunsEveryExitJobOnItsOwnThreadEachTimeItEnds) {
  std::vector<int> exit_threads;
  worker->add_exit_job([] { throw std::runtime_error("broken"); });
  worker->add_exit_job([&] { exit_threads.push_back(platform::current_thread_id()); });
  EXPECT_TRUE(worker->is_done());
  EXPECT_EQ(worker->thread_id_number(), 0);

  worker->resume();
  worker->resume();
  EXPECT_FALSE(worker->is_done());
  worker->restart();
  EXPECT_FALSE(worker->is_done());
  worker->stop();
  worker->stop();
  // Two entries for two endings, by restart and by the first stop: the repeated resume and stop
  // add none. The id of the last thread can still be read after it has ended.
  EXPECT_THAT(exit_threads,
              ::testing::ElementsAre(::testing::Ne(platform::current_thread_id()), worker->thread_id_number()));
}

TEST_F(WorkerThread, ResumingAfterASelfStopNeverOverlapsTheEndingThread) {
  // Not atomic, so that the thread sanitizer sees an overlap too.
  int stops = 0;
  int exits = 0;
  worker->add_exit_job([&] {
    std::this_thread::yield();
    ++exits;
  });
  do {
    // The job shares the promise, as set_value may still be returning when the wait below is over
    // and this round's locals go.
    const auto stopped = std::make_shared<std::promise<void>>();
    const std::future<void> has_stopped = stopped->get_future();
    worker->add_job([&, stopped] {
      // Each earlier stop must have finished its exit job by now: in the third round both counts
      // are 2.
      EXPECT_EQ(exits, stops++);
      worker->stop();
      stopped->set_value();
    });
    // From the second round on, the thread that stopped itself may still be in its exit job here.
    worker->resume();
    ASSERT_EQ(has_stopped.wait_for(patience), std::future_status::ready);
  } while (has_time_for_a_round());
  worker->stop();
  EXPECT_EQ(exits, stops);
}

TEST_F(WorkerThread, SelfRestartRunsTheExitJobsAndCarriesOnWithoutItsOldJobs) {
  std::atomic<int> restarted_on{0};
  std::atomic<int> carried_on{0};
  worker->add_exit_job([&] { worker->add_job([&] { carried_on = platform::current_thread_id(); }); });
  worker->add_loop_job([&] {
    // The exchange gives 0 only the first time, so a loop job that survived the restart would fail
    // here.
    EXPECT_EQ(restarted_on.exchange(platform::current_thread_id()), 0);
    worker->restart();
    return 0;
  });
  worker->resume();
  EXPECT_TRUE(wait_until([&] { return carried_on != 0; }));
  EXPECT_EQ(carried_on, restarted_on);
  EXPECT_FALSE(worker->is_done());
  worker->stop();
}

TEST_F(WorkerThread, StopFromOutsideOverrulesASelfRestartAtAnyMoment) {
  std::atomic<int> restarts{0};
  const auto restart = [&] {
    ++restarts;
    worker->restart();
  };
  // Each restart runs this exit job, which posts the next restart. The worker thus keeps
  // restarting itself, and the stop below can land at any point of the cycle.
  worker->add_exit_job([&] { worker->add_job(restart); });
  do {
    const int before = restarts;
    worker->add_job(restart);
    worker->resume();
    EXPECT_TRUE(wait_until([&] { return restarts != before; }));
    worker->stop();
    ASSERT_TRUE(worker->is_done());
  } while (has_time_for_a_round());
}

TEST_F(WorkerThread, EveryOutsideStopWaitsForTheExitJobs) {
  for (int round = 0; round < 50; ++round) {
    const auto own = std::make_shared<worker_thread>(worker_settings{});
    std::atomic<bool> exited{false};
    own->add_exit_job([&] { exited = true; });
    own->resume();
    const auto stop = [&] {
      own->stop();
      EXPECT_TRUE(exited);
    };
    // Declared last, so it joins first at the end of the round, while the flag and the worker it
    // uses still exist.
    const std::jthread other(stop);
    stop();
  }
}

TEST(AbandonedWorker, IsDestroyedByItsOwnThreadAfterASelfStop) {
  auto worker = std::make_shared<worker_thread>(worker_settings{});
  auto destroyed = std::make_shared<int>();
  const std::weak_ptr<int> watch = destroyed;
  // The exit job owns the only strong reference, so the watch expires when the worker lets go of
  // its exit jobs.
  worker->add_exit_job([held = std::move(destroyed)] {});
  worker->resume();
  const std::shared_ptr<asio::io_context> io = worker->shared_io_context();
  // A bare pointer, since a handler that owned the worker would keep it alive. The thread's own
  // reference is then the last.
  asio::post(*io, [running = std::exchange(worker, nullptr).get()] { running->stop(); });
  EXPECT_TRUE(wait_until([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace ulvo::testing
