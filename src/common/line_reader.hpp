#pragma once
// Reading a child's output one line at a time, holding a bounded part of each line.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace orvel {

// No bound on a line: the whole of it is held, however long.
inline constexpr std::size_t WHOLE_LINES = std::numeric_limits<std::size_t>::max();

// What becomes of a line past its bound.
enum class LongLine {
    Cut,    // its start is kept and the rest dropped as it comes, up to the line feed
    Split,  // it is handed on in pieces of at most the bound, never inside a UTF-8 character
};

// Takes a line (its line feed, and a carriage return before that, removed); false stops
// the reading.
using OnLine = std::function<bool(std::string_view line)>;

// Cuts a byte stream into lines at line feeds. Of the line in progress it holds at most
// `max_line` bytes, so that a child that never ends its line (a progress bar redrawn with
// \r) costs no more than that; and at a line's end it lets go of memory beyond
// `kept_bytes`, so that one huge line does not stay reserved for the lines after it.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line, LongLine long_line = LongLine::Cut,
                          std::size_t kept_bytes = 64 * 1024)
        : max_line_(max_line), long_line_(long_line), kept_bytes_(kept_bytes) {}

    // Hands on every line that `bytes` completes; false once `on_line` has asked to stop.
    bool feed(std::string_view bytes, const OnLine& on_line);
    // At the end of the stream: hands on the unterminated last line, if any.
    void finish(const OnLine& on_line);

    // Bytes held of the line in progress, and the memory reserved for them.
    std::size_t size() const { return line_.size(); }
    std::size_t capacity() const { return line_.capacity(); }

private:
    bool hold(std::string_view part, const OnLine& on_line);
    bool end_line(const OnLine& on_line);

    const std::size_t max_line_;
    const LongLine long_line_;
    const std::size_t kept_bytes_;
    std::string line_;
    bool cut_ = false;  // the line in progress has lost its tail
};

// Reads `stream` through `chunk_bytes` at a time into `lines` until the stream ends or a
// read fails (true) or `on_line` stops it (false). The unterminated last line is left in
// `lines` for the caller to finish or drop.
boost::asio::awaitable<bool> read_lines(boost::asio::posix::stream_descriptor& stream, LineSplitter& lines,
                                        std::size_t chunk_bytes, OnLine on_line);

}  // namespace orvel
