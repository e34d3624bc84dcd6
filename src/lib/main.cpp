// Program entry: safe standard descriptors, no SIGPIPE, then the application.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "assets/assets.hpp"
#include "common/version.hpp"
#include "app/app.hpp"
#include "lib/app_upcalls.hpp"
#include "lib/commands.hpp"
#include "app/context.hpp"
#include "lib/lifecycle.hpp"
#include "lib/tray.hpp"
#include "lib/windows.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "store/instance_lock.hpp"

namespace {

// A closed 0, 1 or 2 would be reused by the next open and receive stray output.
void reopen_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd == -1) std::abort();
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// The context is built on a thread of its own with an 8 MiB stack.
orvel::AppContext build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    struct Job {
        orvel::AppContext context;
        bool ok = false;
    } job;
    pthread_t thread;
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->context = orvel::build_app_context();
            j->ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "couldn't build the application context: %s\n", e.what());
        }
        return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &job) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (!job.ok) std::exit(101);
    return std::move(job.context);
}

int run(int argc, char** argv) {
    using namespace orvel;
    AppConfig config;
    config.args.assign(argv, argv + argc);
    auto data_dir = app_data_dir();
    if (data_dir) config.data_dir = *data_dir;

    AppContext context = build_context_on_thread();
    std::filesystem::path web_data = data_dir ? *data_dir / "webview" : std::filesystem::path("/tmp");
    GtkShell shell(std::move(context), AssetSet(embedded_asset_entries()), default_window_icon(), web_data);
    Runtime runtime;
    App app(shell, runtime, config);
    install_upcalls(app);

    shell.on_command([&app](CommandCall call) { invoke_handler(app, std::move(call)); });
    shell.on_tray_menu_event(
        [&app](const std::string& id, EventTime time) { on_tray_menu_event(app, id, time); });
    shell.on_window_event(
        [&app](const std::string& label, WindowEventKind event) { return on_window_event(app, label, event); });
    std::optional<UniqueFd> instance_lock;
    int status = shell.run(GtkShellHooks{
        [&app] { return setup(app); },
        [&app] { on_second_instance(app); },
        [&app] { on_exit(app); },
        // Every copy that is to run holds the lock of its data folder, with a session bus or
        // without: a copy on another bus, or none, uses the same files.
        [&] {
            if (!data_dir) return true;  // setup reports the missing folder
            instance_lock = take_instance_lock(*data_dir);
            if (instance_lock) return true;
            std::fprintf(stderr, "%s is already running\n", APP_NAME);
            return false;
        },
    });
    // Tasks and timers are abandoned at exit, not drained.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    reopen_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv);
}
