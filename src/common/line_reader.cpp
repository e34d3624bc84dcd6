#include "common/line_reader.hpp"

#include <algorithm>
#include <memory>

#include "common/use_tuple.hpp"

namespace orvel {

namespace {

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Where to split a line that has grown past `limit`: not inside a UTF-8 sequence.
std::size_t split_point(std::string_view text, std::size_t limit) {
    std::size_t at = limit;
    for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
    return at > 0 ? at : limit;
}

}  // namespace

bool LineSplitter::feed(std::string_view bytes, const OnLine& on_line) {
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::string_view part = bytes.substr(0, nl);
        if (nl == std::string_view::npos) return hold(part, on_line);
        bytes.remove_prefix(nl + 1);
        // A whole line within these bytes is handed on where it lies, uncopied.
        if (line_.empty() && !cut_ && part.size() <= max_line_) {
            if (!on_line(without_cr(part))) return false;
            continue;
        }
        if (!hold(part, on_line) || !end_line(on_line)) return false;
    }
    return true;
}

void LineSplitter::finish(const OnLine& on_line) {
    if (!line_.empty()) (void)end_line(on_line);
}

bool LineSplitter::hold(std::string_view part, const OnLine& on_line) {
    if (long_line_ == LongLine::Cut) {
        const std::size_t room = max_line_ - std::min(line_.size(), max_line_);
        if (part.size() > room) cut_ = true;
        line_.append(part.substr(0, room));
        return true;
    }
    line_.append(part);
    while (line_.size() > max_line_) {
        const std::size_t at = split_point(line_, max_line_);
        if (!on_line(std::string_view(line_).substr(0, at))) return false;
        line_.erase(0, at);
    }
    return true;
}

bool LineSplitter::end_line(const OnLine& on_line) {
    // A cut line lost its carriage return with its tail.
    const bool go = on_line(cut_ ? std::string_view(line_) : without_cr(line_));
    if (line_.capacity() > kept_bytes_)
        std::string().swap(line_);
    else
        line_.clear();
    cut_ = false;
    return go;
}

boost::asio::awaitable<bool> read_lines(boost::asio::posix::stream_descriptor& stream, LineSplitter& lines,
                                        std::size_t chunk_bytes, OnLine on_line) {
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunk_bytes);
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(boost::asio::buffer(chunk.get(), chunk_bytes), use_tuple);
        if (!lines.feed(std::string_view(chunk.get(), n), on_line)) co_return false;
        if (ec) co_return true;
    }
}

}  // namespace orvel
