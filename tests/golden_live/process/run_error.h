// The error of a run that could not start or could not be waited for.
#pragma once

#include <stdexcept>

namespace golden_live {

/// The child could not be started, or waiting for it failed. what() is the system's description.
class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace golden_live
