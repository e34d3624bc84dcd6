#pragma once
// Shared by the process_*.cpp files; not part of the process API.
#include "common/process.hpp"

namespace orvel::proc::detail {

ExitStatus decode_wait_status(int wstatus);

// Off makes spawn skip pidfd_open, so that tests can run the path taken on
// kernels without pidfd (kill(2) and a polling async_wait).
void set_use_pidfd(bool on);
bool use_pidfd();

}  // namespace orvel::proc::detail
