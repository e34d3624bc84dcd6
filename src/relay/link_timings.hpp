#pragma once
// The link's timings; tests shorten them.
#include <chrono>
#include <cstddef>

namespace orvel {

// A brain socket that brings nothing at all for this long is taken for dead (the link
// and the events stream).
inline constexpr std::chrono::milliseconds BRAIN_SILENCE_LIMIT{75'000};

struct LinkTimings {
    std::chrono::milliseconds connect_limit{15'000};  // lookup, TCP, TLS and the handshake together
    std::chrono::milliseconds first_backoff{1'000};   // also the pause after a connection that was up
    std::chrono::milliseconds max_backoff{30'000};
    std::chrono::milliseconds keepalive{25'000};
    std::chrono::milliseconds silence_limit{BRAIN_SILENCE_LIMIT};
};

// The largest message the brain may send on the link.
inline constexpr std::size_t LINK_MESSAGE_LIMIT = 16 * 1024 * 1024;

}  // namespace orvel
