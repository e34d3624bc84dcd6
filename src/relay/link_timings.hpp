#pragma once
// The link's timings; tests shorten them.
#include <chrono>
#include <cstddef>

namespace orvel {

struct LinkTimings {
    std::chrono::milliseconds connect_limit{15'000};  // lookup, TCP, TLS and the handshake together
    std::chrono::milliseconds first_backoff{1'000};   // also the pause after a connection that was up
    std::chrono::milliseconds max_backoff{30'000};
    std::chrono::milliseconds keepalive{25'000};
    std::chrono::milliseconds silence_limit{75'000};
};

// The largest message the brain may send on the link.
inline constexpr std::size_t LINK_MESSAGE_LIMIT = 16 * 1024 * 1024;

}  // namespace orvel
