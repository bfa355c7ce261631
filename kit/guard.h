// The one place where an exception meets the host boundary: every function
// the host calls runs its body through HostCall, so a failure inside becomes
// that entry's failure answer instead of unwinding into the host.
#pragma once

#include <utility>

namespace orlune::addon {

template <class Result, class Body>
Result HostCall(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// As above, running `undo` (which must not throw) before answering failure.
template <class Result, class Body, class Undo>
Result HostCall(Result failure, Body&& body, Undo&& undo) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    std::forward<Undo>(undo)();
    return failure;
  }
}

// For entries without a result.
template <class Body>
void HostCall(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace orlune::addon
