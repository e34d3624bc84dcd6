// The "claude_transcript" op: the end of a session's transcript file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "code/claude.hpp"
#include "code/code_ops.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"

namespace orvel {

namespace {

namespace fs = std::filesystem;

// The last TRANSCRIPT_TAIL_BYTES of a file and its whole size; only the tail is read.
Result<std::pair<std::string, std::uint64_t>> read_tail(const fs::path& file) {
    // Non-blocking, so that a FIFO in the way cannot hold the task.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return Err{proc::os_error_text(errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Err{proc::os_error_text(errno)};
    if (S_ISDIR(st.st_mode)) return Err{proc::os_error_text(EISDIR)};
    if (!S_ISREG(st.st_mode)) return std::pair<std::string, std::uint64_t>{};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string tail(std::min<std::uint64_t>(size, TRANSCRIPT_TAIL_BYTES), '\0');
    std::size_t have = 0;
    const auto start = static_cast<off_t>(size - tail.size());
    while (have < tail.size()) {
        ssize_t n = ::pread(fd.get(), tail.data() + have, tail.size() - have, start + static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Err{proc::os_error_text(errno)};
        if (n == 0) break;  // cut short while we read
        have += static_cast<std::size_t>(n);
    }
    tail.resize(have);
    return std::pair{std::move(tail), size};
}

}  // namespace

std::string transcript_text(std::string_view tail, std::uint64_t size) {
    std::string text = utf8_lossy(tail);
    if (size <= TRANSCRIPT_TAIL_BYTES) return text;
    auto line_feed = text.find('\n');
    return line_feed == std::string::npos ? std::string() : text.substr(line_feed + 1);
}

Result<json> claude_transcript_op(const json& message) {
    const std::string* given = text_member(message, "session_id");
    const std::string session = given ? *given : "";
    if (session.size() != 36 || !is_agent_id(session)) return Err{"Not a session id"};

    std::error_code ec;
    fs::directory_iterator it(under_home(".claude/projects"), ec);
    if (ec) return Err{proc::os_error_text(ec.value())};
    std::optional<fs::path> transcript;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        fs::path candidate = it->path() / (session + ".jsonl");
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) {
            transcript = std::move(candidate);
            break;
        }
    }
    if (!transcript) return Err{"No transcript for that session yet"};
    auto tail = read_tail(*transcript);
    if (!tail) return Err{tail.error()};
    return json{{"text", transcript_text(tail->first, tail->second)}};
}

}  // namespace orvel
