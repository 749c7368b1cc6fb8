#pragma once
// Changes that touch several files (creating and renaming a project, re-splitting a script)
// name the points between their steps. A kill at any of them must leave the project as before
// or as after, or let the next open finish the change; tests stop the process at each point in
// turn to prove it.
#include <string_view>

namespace quorvel::projects {

using StepObserver = void (*)(std::string_view step);

// Called between two steps of a multi-file change; does nothing unless a test observes.
void reach_step(std::string_view step);

// The observer runs on the thread that reaches the step; nullptr removes it.
void set_step_observer_for_testing(StepObserver observer);

}  // namespace quorvel::projects
