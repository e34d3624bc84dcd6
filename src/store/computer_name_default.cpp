// default_computer_name with the real sources; kept apart because it runs a program.
#include <cstdlib>

#include "common/process.hpp"
#include "common/text.hpp"
#include "store/settings.hpp"

namespace orvel {

std::string default_computer_name() {
    ComputerNameSources sources;
    if (const char* h = std::getenv("HOSTNAME"); h != nullptr && is_valid_utf8(h)) sources.hostname_env = h;
    sources.run_hostname = []() -> std::optional<std::string> {
        proc::Command cmd;
        cmd.program = "hostname";
        cmd.in = proc::Stdio::Null;
        cmd.out = proc::Stdio::Pipe;
        cmd.err = proc::Stdio::Pipe;
        Result<proc::Output> r = proc::run_capture(std::move(cmd));
        if (!r) return std::nullopt;  // it could not run; its exit status is not looked at
        return std::move(r->out);
    };
    return computer_name_from(sources);
}

}  // namespace orvel
