#include "lib/termination_signals.hpp"

namespace kestrav {

// The Windows program has no console: requests to end reach it as window messages (WM_CLOSE,
// WM_QUERYENDSESSION), which the shell turns into a close of the main window, and none arrives once the
// windows are gone.
void hold_termination_requests() noexcept {}

}  // namespace kestrav
