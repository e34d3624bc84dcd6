#include "common/blocking_job.hpp"

#include <atomic>

namespace orvel::detail {

std::uint64_t next_job_number() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace orvel::detail
