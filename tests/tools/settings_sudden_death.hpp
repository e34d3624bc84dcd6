#pragma once
// Settings under sudden death: settings-saver saves settings.json again and again and is
// killed with SIGKILL at a random moment. After each kill the file must parse and equal the
// settings of the save before or after the kill, never a mix, and nothing left in the folder
// may be readable by others. Shared by the unit test (a few kills) and the benchmark (many).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "common/process.hpp"
#include "store/settings.hpp"

namespace orvel::sudden_death {

// What save number k writes: every key differs from save to save, and the size varies
// between about 10 and 200 KiB, so a torn or mixed file cannot pass for a whole one.
inline Settings saved_settings(std::uint64_t k) {
    Settings s;
    const std::uint64_t profiles = 1 + k * 7 % 23;
    for (std::uint64_t i = 0; i < profiles; ++i) {
        const std::string n = std::to_string(k) + "-" + std::to_string(i);
        s.profiles.push_back(Profile{"p" + n, "Brain " + n, "https://brain-" + n + ".example",
                                     std::string(4000 + (k + i) * 131 % 4000, static_cast<char>('a' + (k + i) % 26))});
    }
    s.activeProfile = "p" + std::to_string(k) + "-0";
    s.computerId = std::string(32, "0123456789abcdef"[k % 16]);
    s.computerName = "save " + std::to_string(k);
    s.sharing = k % 2 == 1;
    s.askFirst = k % 3 == 0;
    s.driverPath = "/opt/cua-" + std::to_string(k);
    return s;
}

struct Outcome {
    unsigned kills = 0;
    unsigned whole = 0;          // settings.json equalled the save before or after the kill
    unsigned temp_left = 0;      // a settings.json.tmp-* was there: a kill cut a save short
    std::string first_failure;   // empty when every kill passed
    bool passed() const { return first_failure.empty() && whole == kills; }
};

namespace detail {

inline std::optional<std::string> read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ended(const proc::ExitStatus& status) {
    return status.signal ? "signal " + std::to_string(status.signal) : "exit code " + std::to_string(status.code);
}

// Reads the saver's standard output to its end: the number of the last completed save.
inline std::optional<std::uint64_t> last_saved(int fd, std::string& pending, bool until_first) {
    std::optional<std::uint64_t> last;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
            last = std::stoull(pending.substr(0, nl));
        if (until_first && last) break;
    }
    return last;
}

}  // namespace detail

// Runs `kills` rounds in `folder` (which must exist and be empty): each round starts
// `saver`, waits for its first save, lets it save for a random while of up to
// `max_delay`, kills it and checks the folder.
inline Outcome run(const std::filesystem::path& saver, const std::filesystem::path& folder, unsigned kills,
                   std::uint32_t seed, std::chrono::microseconds max_delay = std::chrono::milliseconds(30)) {
    Outcome out;
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, max_delay.count());
    const std::filesystem::path file = folder / "settings.json";
    std::uint64_t next = 1;
    auto fail = [&](std::string why) {
        if (out.first_failure.empty()) out.first_failure = "kill " + std::to_string(out.kills) + ": " + why;
    };
    for (unsigned round = 0; round < kills && out.first_failure.empty(); ++round) {
        proc::Command cmd{.program = saver.string(), .args = {file.string(), std::to_string(next)},
                          .in = proc::Stdio::Null, .out = proc::Stdio::Pipe};
        Result<proc::Child> child = proc::spawn(cmd);
        if (!child) {
            fail("couldn't start the saver: " + child.error());
            break;
        }
        std::string pending;
        std::optional<std::uint64_t> first = detail::last_saved(child->stdout_fd().get(), pending, true);
        if (first) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        (void)child->kill(SIGKILL);
        const proc::ExitStatus status = child->wait();
        std::optional<std::uint64_t> last = detail::last_saved(child->stdout_fd().get(), pending, false);
        if (!last) last = first;
        ++out.kills;
        if (!last) {
            fail("the saver never saved (" + detail::ended(status) + ")");
            break;
        }
        if (status.signal != SIGKILL) fail("the saver ended before the kill (" + detail::ended(status) + ")");

        std::optional<std::string> text = detail::read_all(file);
        SettingsParse parsed = parse_settings(text.value_or(""));
        if (!text || !parsed.settings) {
            fail("settings.json doesn't parse: " + (text ? parsed.error : std::string("missing")));
        } else if (*parsed.settings == saved_settings(*last)) {
            ++out.whole;
            next = *last + 1;
        } else if (*parsed.settings == saved_settings(*last + 1)) {
            ++out.whole;
            next = *last + 2;
        } else {
            fail("settings.json is neither save " + std::to_string(*last) + " nor save " +
                 std::to_string(*last + 1) + " (" + std::to_string(text->size()) + " bytes)");
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0) continue;
            if (entry.path().filename().string().starts_with("settings.json.tmp-")) ++out.temp_left;
            if ((st.st_mode & 077) != 0) {
                char mode[8];
                std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
                fail(entry.path().filename().string() + " is open to others (mode " + mode + ")");
            }
        }
    }
    return out;
}

}  // namespace orvel::sudden_death
