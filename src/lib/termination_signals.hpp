// Shutdown that a second termination request cannot cut short.
#pragma once

namespace kestrav {

// Called once the shell has returned and shutdown has begun: from then on a termination request (SIGINT,
// SIGTERM, SIGHUP on Linux) changes nothing, so the workers are joined and the recording is written to its
// end and closed. While the shell runs, it turns the same requests into a close of the main window.
void hold_termination_requests() noexcept;

}  // namespace kestrav
