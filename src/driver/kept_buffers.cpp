#include "driver/kept_buffers.hpp"

#include <algorithm>
#include <mutex>

namespace orvel::screenshot {

namespace {

// Two: a shrunk picture needs its decoded rows and its target at once.
constexpr std::size_t KEPT_COUNT = 2;
// Below this a buffer takes few faults; above it (a 6K display's rows and beyond) holding on
// costs more memory than it saves time.
constexpr std::size_t KEPT_MIN_BYTES = std::size_t(1) << 20;
constexpr std::size_t KEPT_MAX_BYTES = std::size_t(64) << 20;

std::mutex kept_mutex;
std::vector<std::vector<std::uint8_t>> kept;

}  // namespace

std::vector<std::uint8_t> take_buffer(std::size_t size) {
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard lock(kept_mutex);
        // The smallest that holds `size` without growing.
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->capacity() >= size && (best == kept.end() || it->capacity() < best->capacity())) best = it;
        if (best != kept.end()) {
            buffer = std::move(*best);
            kept.erase(best);
        }
    }
    buffer.resize(size);
    return buffer;
}

void keep_buffer(std::vector<std::uint8_t>&& buffer) {
    std::vector<std::uint8_t> dropped = std::move(buffer);  // freed outside the lock
    const std::size_t capacity = dropped.capacity();
    if (capacity < KEPT_MIN_BYTES || capacity > KEPT_MAX_BYTES) return;
    std::lock_guard lock(kept_mutex);
    if (kept.size() < KEPT_COUNT) {
        kept.push_back(std::move(dropped));
        return;
    }
    auto smallest = std::min_element(kept.begin(), kept.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() < capacity) std::swap(*smallest, dropped);
}

}  // namespace orvel::screenshot
