#pragma once
// The large working buffers of a screenshot are kept for the next one. Every page of fresh
// memory costs a fault the first time it is touched, and a full-size capture touches
// thousands; where faults are dear (virtual machines, sandboxes) that cost more than the
// decode itself. The memory of about one picture stays with the app between screenshots.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::screenshot {

// `size` bytes; what they hold is left over from before, so every byte is to be written
// before it is read.
std::vector<std::uint8_t> take_buffer(std::size_t size);
// Offers a buffer back: kept if it is big enough to be worth it and small enough to hold
// on to; else freed.
void keep_buffer(std::vector<std::uint8_t>&& buffer);

// A taken buffer that is offered back when it goes.
struct KeptBuffer {
    std::vector<std::uint8_t> bytes;

    KeptBuffer() = default;
    explicit KeptBuffer(std::size_t size) : bytes(take_buffer(size)) {}
    KeptBuffer(KeptBuffer&&) noexcept = default;
    KeptBuffer& operator=(KeptBuffer&& other) noexcept {
        if (this != &other) {
            keep_buffer(std::move(bytes));
            bytes = std::move(other.bytes);
        }
        return *this;
    }
    ~KeptBuffer() { keep_buffer(std::move(bytes)); }
};

}  // namespace orvel::screenshot
