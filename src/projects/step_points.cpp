/*
 * Keeps one process-wide observer, which reach_step calls directly, so the step waits until it
 * returns.
 */
#include "projects/step_points.hpp"

#include <atomic>

namespace quorvel::projects {
namespace {

std::atomic<StepObserver> observer{nullptr};

}  // namespace

void reach_step(std::string_view step) {
  // Loaded once, so a concurrent reset cannot slip a null between test and call.
  if (const StepObserver current = observer.load(std::memory_order_acquire)) current(step);
}

void set_step_observer_for_testing(StepObserver next) { observer.store(next, std::memory_order_release); }

}  // namespace quorvel::projects
