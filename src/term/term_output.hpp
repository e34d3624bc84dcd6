#pragma once
// A terminal's output on its way to the page. Its reader reads no more while a bounded
// amount is still unacknowledged by the page, so that a flood waits in the agent, blocked
// on its terminal as under any terminal emulator, and not in memory on the way.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orvel {

// The most output sent to the page and not yet acknowledged by it.
inline constexpr std::size_t TERM_UNACKED_LIMIT = 256 * 1024;

class TermOutput {
public:
    // Waits until `bytes` more may be sent; false once closed (at once from then on).
    bool wait_for_room(std::size_t bytes);
    void sent(std::size_t bytes);
    // The page has taken `bytes`; more than is out counts as all of it.
    void taken(std::size_t bytes);
    // No one takes the output any more: nothing waits for room.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t out_ = 0;
    bool closed_ = false;
};

}  // namespace orvel
