#include "shell/fake/fake_shell.hpp"

#include <future>

namespace orvel {

FakeShell::FakeShell() : main_([this] { main_loop(); }) {}

FakeShell::~FakeShell() {
    {
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    main_.join();
}

void FakeShell::main_loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

void FakeShell::record(std::string call) {
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

Status FakeShell::create_window(const WindowOptions& options) {
    std::lock_guard lock(mutex_);
    record("create " + options.label);
    if (creation_error_) return Err{*creation_error_};
    if (windows_.count(options.label)) return Err{"a window labelled `" + options.label + "` already exists"};
    FakeWindow w;
    w.options = options;
    w.visible = options.visible;
    w.focused = options.visible && options.focused;
    w.width = options.width;
    w.height = options.height;
    windows_[options.label] = w;
    return ok_status();
}

bool FakeShell::has_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
}

void FakeShell::show(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("show " + label);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.visible = true;
}

void FakeShell::hide(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("hide " + label);
    if (auto it = windows_.find(label); it != windows_.end()) {
        it->second.visible = false;
        it->second.focused = false;
    }
}

void FakeShell::focus(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("focus " + label);
    if (auto it = windows_.find(label); it != windows_.end() && it->second.visible) it->second.focused = true;
}

void FakeShell::unminimize(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("unminimize " + label);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.minimized = false;
}

std::optional<bool> FakeShell::is_visible(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.visible;
}

void FakeShell::set_size(const std::string& label, double width, double height) {
    std::lock_guard lock(mutex_);
    record("size " + label);
    if (auto it = windows_.find(label); it != windows_.end()) {
        it->second.width = width;
        it->second.height = height;
    }
}

void FakeShell::eval(const std::string& label, const std::string& script) {
    std::lock_guard lock(mutex_);
    record("eval " + label);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.evals.push_back(script);
}

void FakeShell::destroy(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("destroy " + label);
    windows_.erase(label);
}

void FakeShell::on_window_event(std::function<bool(const std::string&, WindowEventKind)> handler) {
    std::lock_guard lock(mutex_);
    window_handler_ = std::move(handler);
}

void FakeShell::on_command(std::function<void(CommandCall)> handler) {
    std::lock_guard lock(mutex_);
    command_handler_ = std::move(handler);
}

Status FakeShell::emit(const std::string& event, const json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload, std::chrono::steady_clock::now()});
    changed_.notify_all();
    return ok_status();
}

std::optional<Monitor> FakeShell::primary_monitor() {
    std::lock_guard lock(mutex_);
    return monitor_;
}

void FakeShell::post(std::function<void()> work) {
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(work));
    }
    queue_cv_.notify_one();
}

bool FakeShell::on_main_thread() { return std::this_thread::get_id() == main_.get_id(); }

std::optional<FakeWindow> FakeShell::window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FakeShell::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<EmittedEvent> FakeShell::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

bool FakeShell::wait_for_events(const std::string& event, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& e : events_)
            if (e.event == event) ++n;
        return n >= count;
    });
}

void FakeShell::set_monitor(std::optional<Monitor> monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
}

void FakeShell::fail_window_creation(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    creation_error_ = std::move(error);
}

void FakeShell::run_on_main(const std::function<void()>& work) {
    std::promise<void> done;
    post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool FakeShell::send_window_event(const std::string& label, WindowEventKind event) {
    std::function<bool(const std::string&, WindowEventKind)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = window_handler_;
        if (event == WindowEventKind::Unfocused)
            if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = false;
    }
    bool prevented = false;
    run_on_main([&] { prevented = handler && handler(label, event); });
    if (event == WindowEventKind::CloseRequested && !prevented) destroy(label);
    return prevented;
}

Result<json> FakeShell::call(const std::string& name, const json& args, const std::string& window,
                             std::chrono::milliseconds timeout) {
    std::function<void(CommandCall)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = command_handler_;
    }
    if (!handler) return Err{"no command handler"};
    auto answer = std::make_shared<std::promise<Result<json>>>();
    auto future = answer->get_future();
    post([=] {
        handler(CommandCall{name, args, window, [answer](Result<json> r) { answer->set_value(std::move(r)); }});
    });
    if (future.wait_for(timeout) != std::future_status::ready) return Err{"no answer from " + name};
    return future.get();
}

}  // namespace orvel
