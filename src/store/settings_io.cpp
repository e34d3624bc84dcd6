#include "store/settings_io.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/unique_fd.hpp"

namespace orvel::store_io {

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file) {
    auto failed = [] { return Err{std::strerror(errno)}; };
    // O_NONBLOCK so that a FIFO in its place cannot hang the start-up.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return failed();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed();
    if (!S_ISREG(st.st_mode)) return Err{"not a regular file"};
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed();
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>{std::move(out)};
}

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
    auto read = read_file_if_present(file);
    return read ? std::move(*read) : std::nullopt;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool write_private_file(const std::filesystem::path& file, std::string_view data) {
    int raw;
    do {
        raw = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return false;
    UniqueFd fd(raw);
    int rc;
    do {
        rc = ::fchmod(fd.get(), 0600);
    } while (rc != 0 && errno == EINTR);
    if (!write_all(fd.get(), data)) return false;
    while (::fsync(fd.get()) != 0 && errno == EINTR) {
    }
    // close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
    if (::close(fd.release()) != 0 && errno != EINTR) return false;
    return true;
}

std::optional<std::filesystem::path> write_private_temp(const std::filesystem::path& file, std::string_view data) {
    std::string name = file.string() + ".tmp-XXXXXX";
    int raw;
    do {
        raw = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return std::nullopt;
    UniqueFd fd(raw);
    bool written = write_all(fd.get(), data);
    if (written) {
        while (::fsync(fd.get()) != 0 && errno == EINTR) {
        }
    }
    // close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
    if (::close(fd.release()) != 0 && errno != EINTR) written = false;
    if (!written) {
        ::unlink(name.c_str());
        return std::nullopt;
    }
    return std::filesystem::path(name);
}

void create_private_dirs(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    std::filesystem::path p = dir;
    while (!p.empty()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 || errno != ENOENT) break;
        missing.push_back(p);
        std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), 0700);
}

}  // namespace orvel::store_io
