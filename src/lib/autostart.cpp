#include "lib/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/process.hpp"
#include "common/unique_fd.hpp"
#include "common/version.hpp"

namespace orvel {

std::filesystem::path autostart_file() {
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::filesystem::path(home ? home : "") / ".config";
    }
    return config / "autostart" / (std::string(APP_ID) + ".desktop");
}

std::string desktop_exec_quote(std::string_view arg) {
    // Reserved characters force quoting; inside quotes " ` $ \ take a backslash.
    bool needs_quotes = arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
    std::string out;
    if (needs_quotes) out += '"';
    for (char c : arg) {
        if (c == '%') {
            out += "%%";  // field codes start with %
            continue;
        }
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (needs_quotes) out += '"';
    // The Exec value is itself a string value, whose escapes come on top.
    std::string escaped;
    for (char c : out) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '\n') escaped += "\\n";
        else if (c == '\t') escaped += "\\t";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
    }
    return escaped;
}

std::string autostart_entry(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(APP_NAME) + "\n"
           "Comment=The desktop app for Qev\n"
           "Exec=" + desktop_exec_quote(program) + " --hidden\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

namespace {

Result<std::string> own_program() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Err{proc::os_error_text(ec.value())};
    return path.string();
}

}  // namespace

Status set_launch_at_login(bool on) {
    std::filesystem::path file = autostart_file();
    std::error_code ec;
    if (!on) {
        if (!std::filesystem::remove(file, ec) && ec) return Err{proc::os_error_text(ec.value())};
        return ok_status();
    }
    Result<std::string> program = own_program();
    if (!program) return Err{program.error()};
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string text = autostart_entry(*program);
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return Err{proc::os_error_text(errno)};
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Err{proc::os_error_text(errno)};
        done += static_cast<std::size_t>(n);
    }
    fd.reset();
    std::filesystem::rename(tmp, file, ec);
    if (ec) return Err{proc::os_error_text(ec.value())};
    return ok_status();
}

}  // namespace orvel
