#include "store/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "store/settings_io.hpp"

namespace orvel {

std::optional<UniqueFd> take_instance_lock(const std::filesystem::path& data_dir) {
    store_io::create_private_dirs(data_dir);
    const std::filesystem::path file = data_dir / INSTANCE_LOCK_FILE;
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return UniqueFd{};
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return fd;
    if (errno == EWOULDBLOCK) return std::nullopt;
    return UniqueFd{};
}

}  // namespace orvel
