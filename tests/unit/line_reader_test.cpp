// Lines of a child's output: cut at line feeds, a bounded part of each held, and the memory
// of a long one let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/line_reader.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "driver/installer.hpp"
#include "mcp/session.hpp"
#include "voice/voice_output.hpp"

namespace orvel {
namespace {

// Feeds each chunk in turn; the lines handed on.
std::vector<std::string> feed_all(LineSplitter& lines, const std::vector<std::string>& chunks, bool finish = false) {
    std::vector<std::string> got;
    auto take = [&got](std::string_view line) {
        got.emplace_back(line);
        return true;
    };
    for (const auto& chunk : chunks) lines.feed(chunk, take);
    if (finish) lines.finish(take);
    return got;
}

using Lines = std::vector<std::string>;

TEST(LineSplitter, CutsAtLineFeedsAcrossChunks) {
    for (LongLine mode : {LongLine::Cut, LongLine::Split}) {
        LineSplitter lines(VOICE_LINE_BYTES, mode);
        EXPECT_EQ(feed_all(lines, {"one\r"}), Lines{});
        EXPECT_EQ(feed_all(lines, {"\ntw"}), Lines{"one"});
        EXPECT_EQ(feed_all(lines, {"o\n\nthr\ree\r\r\nfour"}), (Lines{"two", "", "thr\ree\r"}));
        EXPECT_EQ(feed_all(lines, {}, true), Lines{"four"});
        EXPECT_EQ(feed_all(lines, {}, true), Lines{});
        EXPECT_EQ(feed_all(lines, {"five\n"}, true), Lines{"five"});
    }
}

TEST(LineSplitter, AnEndlessLineKeepsOnlyItsStartAndHoldsNoMore) {
    LineSplitter lines(VOICE_LINE_BYTES);
    const std::string chunk(5000, 'x');
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(feed_all(lines, {chunk}).empty());
    EXPECT_LE(lines.size(), VOICE_LINE_BYTES);
    EXPECT_EQ(feed_all(lines, {"tail\r\nnext\n"}), (Lines{std::string(VOICE_LINE_BYTES, 'x'), "next"}));
}

TEST(LineSplitter, SplitModeHandsALongLineOnInPiecesNeverInsideACharacter) {
    // Two-byte characters, and a limit that falls inside one of them.
    std::string line;
    for (int i = 0; i < 50; ++i) line += "\u00e9";
    LineSplitter lines(15, LongLine::Split);
    Lines got = feed_all(lines, {line.substr(0, 33), line.substr(33) + "\nafter\n"});
    ASSERT_EQ(got.size(), 9u);
    std::string joined;
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].size(), i + 2 < got.size() ? 14u : 2u);
        EXPECT_TRUE(is_valid_utf8(got[i]));
        joined += got[i];
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(got.back(), "after");
}

TEST(LineSplitter, ALineThatStopsTheReadingEndsTheFeed) {
    LineSplitter lines(WHOLE_LINES);
    Lines got;
    EXPECT_FALSE(lines.feed("a\nstop\nb\n", [&got](std::string_view line) {
        got.emplace_back(line);
        return line != "stop";
    }));
    EXPECT_EQ(got, (Lines{"a", "stop"}));
}

// A driver drawing a progress bar with carriage returns and no line feed: 300 MB of it
// cost the reader no more than the start of the line, and the log gets its first 300
// characters.
TEST(DriverLines, StderrWithoutLineEndsHoldsOnlyTheStartOfTheLine) {
    LineSplitter lines = mcp_stderr_lines();
    std::string chunk;
    for (int percent = 0; chunk.size() < MCP_STDERR_CHUNK; percent = (percent + 1) % 100)
        chunk += "\u2588\u2588\u2591 " + std::to_string(percent) + "%\r";
    Lines got;
    auto take = [&got](std::string_view line) {
        got.emplace_back(line);
        return true;
    };
    std::size_t most = 0;
    for (std::size_t fed = 0; fed < 300u * 1024 * 1024; fed += chunk.size()) {
        lines.feed(chunk, take);
        most = std::max(most, lines.capacity());
    }
    lines.feed("\ndone\n", take);
    EXPECT_LE(most, 4 * DRIVER_STDERR_CHARS + 64);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(cut_chars(utf8_lossy(got[0]), DRIVER_STDERR_CHARS), cut_chars(chunk, DRIVER_STDERR_CHARS));
    EXPECT_EQ(count_chars(cut_chars(utf8_lossy(got[0]), DRIVER_STDERR_CHARS)), DRIVER_STDERR_CHARS);
    EXPECT_EQ(got[1], "done");
}

// An 80 MB junk line on stdout is read whole (the screenshot road refuses it), and its memory
// goes with it; a picture-sized answer's memory stays for the next one.
TEST(DriverLines, StdoutLetsGoOfAnOversizedLineOnceRead) {
    struct Case {
        std::size_t line_bytes;
        bool kept;
    };
    for (const Case& c : {Case{80u * 1024 * 1024, false}, Case{4u * 1024 * 1024, true}}) {
        SCOPED_TRACE(c.line_bytes);
        LineSplitter lines = mcp_stdout_lines();
        const std::string chunk(MCP_READ_CHUNK, 'A');
        std::size_t whole = 0;
        auto take = [&whole](std::string_view line) {
            if (line.size() > 1) whole = line.size();
            return true;
        };
        for (std::size_t fed = 0; fed < c.line_bytes; fed += chunk.size()) lines.feed(chunk, take);
        lines.feed("\n{", take);
        EXPECT_EQ(whole, c.line_bytes);
        EXPECT_EQ(lines.size(), 1u);  // the next line's start
        EXPECT_LE(lines.capacity(), MCP_KEPT_LINE_BYTES);
        EXPECT_EQ(lines.capacity() >= c.line_bytes, c.kept);
    }
}

// Through a real pipe, as the readers read: a writer that never ends its line is read to
// the end of the stream with the reader's buffer at its bound.
TEST(ReadLines, ReadsAPipeToItsEndWithinTheBound) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    std::thread writer([fd = write_end.release()] {
        const std::string chunk(64 * 1024, '#');
        for (int i = 0; i < 256; ++i)
            for (std::size_t done = 0; done < chunk.size();) done += ::write(fd, chunk.data() + done, chunk.size() - done);
        const std::string end = "\r\nlast without a line feed";
        (void)!::write(fd, end.data(), end.size());
        ::close(fd);
    });

    boost::asio::io_context io;
    boost::asio::posix::stream_descriptor stream(io, read_end.release());
    LineSplitter lines(INSTALLER_LINE_LIMIT);
    Lines got;
    auto take = [&got](std::string_view line) {
        got.emplace_back(line);
        return true;
    };
    auto ended = boost::asio::co_spawn(io, read_lines(stream, lines, INSTALLER_READ_CHUNK, take), boost::asio::use_future);
    io.run();
    writer.join();
    EXPECT_TRUE(ended.get());
    EXPECT_LE(lines.capacity(), INSTALLER_LINE_LIMIT + 64);
    lines.finish(take);
    EXPECT_EQ(got, (Lines{std::string(INSTALLER_LINE_LIMIT, '#'), "last without a line feed"}));
}

}  // namespace
}  // namespace orvel
