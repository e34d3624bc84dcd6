#pragma once
// Pseudo-terminals for agents: open at a size, spawn on the terminal side, read, write,
// resize, and end the child with a hang-up first.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.hpp"
#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace orvel {

// An agent's screen is never drawn smaller than this.
inline constexpr std::uint16_t MIN_TERM_COLS = 40;
inline constexpr std::uint16_t MIN_TERM_ROWS = 10;
// The most one read takes, for every terminal.
inline constexpr std::size_t TERM_READ_SIZE = 16'384;

class Pty {
public:
    // Both sides close-on-exec; the size raised to the minimum.
    static Result<Pty> open(std::uint16_t cols, std::uint16_t rows);

    // Starts `cmd` as the leader of a new session with the terminal side as its controlling
    // terminal and its 0, 1 and 2, then closes this process's copy of the terminal side.
    Result<proc::Child> spawn(proc::Command cmd);
    // Descriptors of their own on the master side.
    Result<UniqueFd> clone_reader() const;
    Result<UniqueFd> take_writer() const;
    Status resize(std::uint16_t cols, std::uint16_t rows) const;

private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string slave_path_;
};

// Writes every byte, going on after partial writes and interruptions.
Status write_all(int fd, std::string_view bytes);
// One read of at most TERM_READ_SIZE bytes into `buffer`; 0 at the end of output (EIO,
// once the terminal side has no one left, is that end) and on any failure.
std::size_t read_some(int fd, char* buffer);
// read_some, then what else is there at once without waiting, up to TERM_READ_SIZE in all:
// a flood goes out in full chunks rather than in the small pieces a terminal hands over.
std::size_t read_coalesced(int fd, char* buffer);

// Hang-up first; if the child has not ended after five checks 50 ms apart, SIGKILL.
// Either way it is reaped. Failures are ignored.
void hang_up(proc::Child& child);
// The same for several children at once, within one grace.
void hang_up_all(const std::vector<proc::Child*>& children);
// The same without holding a thread: the grace is a timer.
boost::asio::awaitable<void> async_hang_up(proc::Child& child);

}  // namespace orvel
