#include "shell/fake/fake_shell.hpp"

#include <future>

#include "shell/accelerator.hpp"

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

void FakeShell::focus(const std::string& label, EventTime time) {
    std::lock_guard lock(mutex_);
    record("focus " + label);
    if (auto it = windows_.find(label); it != windows_.end()) {
        it->second.focus_time = time;
        if (it->second.visible) it->second.focused = true;
    }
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

std::optional<bool> FakeShell::is_focused(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("is_focused " + label);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.focused;
}

void FakeShell::set_focused(const std::string& label, bool focused) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = focused && it->second.visible;
}

Status FakeShell::notify(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    record("notify");
    notifications_.push_back({title, body});
    changed_.notify_all();
    return ok_status();
}

std::vector<FakeShell::Notification> FakeShell::notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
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

Status FakeShell::set_ignore_cursor(const std::string& label) {
    std::lock_guard lock(mutex_);
    record("ignore cursor " + label);
    auto it = windows_.find(label);
    if (it == windows_.end()) return Err{"no window labelled `" + label + "`"};
    it->second.ignores_cursor = true;
    return ok_status();
}

std::uint64_t FakeShell::show_dialog(const DialogOptions& options, std::function<void(DialogAnswer)> on_answer) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = dialogs_.size() + 1;
    record("dialog " + std::to_string(id));
    dialogs_.push_back(FakeDialog{id, options, true});
    dialog_answers_[id] = std::move(on_answer);
    return id;
}

void FakeShell::close_dialog(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    record("close dialog " + std::to_string(id));
    if (id == 0 || id > dialogs_.size()) return;
    dialogs_[id - 1].open = false;
    dialog_answers_.erase(id);
    changed_.notify_all();
}

std::vector<FakeDialog> FakeShell::dialogs() {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

bool FakeShell::wait_for_dialogs(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return dialogs_.size() >= count; });
}

bool FakeShell::wait_for_dialog_closed(std::uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return id >= 1 && id <= dialogs_.size() && !dialogs_[id - 1].open; });
}

bool FakeShell::answer_dialog(std::uint64_t id, DialogAnswer answer) {
    bool answered = false;
    run_on_main([&] {
        std::function<void(DialogAnswer)> on_answer;
        {
            std::lock_guard lock(mutex_);
            auto it = dialog_answers_.find(id);
            if (it == dialog_answers_.end()) return;
            on_answer = std::move(it->second);
            dialog_answers_.erase(it);
            dialogs_[id - 1].open = false;
            changed_.notify_all();
        }
        answered = true;
        on_answer(answer);
    });
    return answered;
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

std::optional<Monitor> FakeShell::primary_work_area() {
    std::lock_guard lock(mutex_);
    return work_area_ ? work_area_ : monitor_;
}

Status FakeShell::create_tray(const std::string& id, const std::string& tooltip, const std::string& icon_png,
                              const Menu& menu) {
    std::lock_guard lock(mutex_);
    record("create tray " + id);
    if (tray_error_) return Err{*tray_error_};
    trays_[id] = Tray{tooltip, icon_png, menu, 0};
    return ok_status();
}

bool FakeShell::has_tray(const std::string& id) {
    std::lock_guard lock(mutex_);
    return trays_.count(id) > 0;
}

Status FakeShell::set_tray_menu(const std::string& id, const Menu& menu) {
    std::lock_guard lock(mutex_);
    record("tray menu " + id);
    if (tray_error_) return Err{*tray_error_};
    auto it = trays_.find(id);
    if (it == trays_.end()) return Err{"no tray item " + id};
    it->second.menu = menu;
    ++it->second.menu_sets;
    changed_.notify_all();
    return ok_status();
}

Status FakeShell::set_tray_icon(const std::string& id, const std::string& icon_png) {
    std::lock_guard lock(mutex_);
    record("tray icon " + id);
    auto it = trays_.find(id);
    if (it == trays_.end()) return Err{"no tray item " + id};
    it->second.icon_png = icon_png;
    return ok_status();
}

void FakeShell::on_tray_menu_event(std::function<void(const std::string&, EventTime)> handler) {
    std::lock_guard lock(mutex_);
    tray_handler_ = std::move(handler);
}

bool FakeShell::tray_host_present() {
    std::lock_guard lock(mutex_);
    return tray_host_;
}

void FakeShell::on_tray_host_change(std::function<void(bool)> handler) {
    std::lock_guard lock(mutex_);
    tray_host_handler_ = std::move(handler);
}

void FakeShell::set_tray_host(bool present) {
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(mutex_);
        if (tray_host_known_ && tray_host_ == present) return;
        tray_host_known_ = true;
        tray_host_ = present;
        handler = tray_host_handler_;
    }
    if (handler) run_on_main([&] { handler(present); });
}

void FakeShell::set_hotkeys(std::vector<HotkeyRequest> hotkeys, HotkeyOutcomeHandler on_outcome) {
    std::vector<std::function<void()>> now;
    {
        std::lock_guard lock(mutex_);
        record("unregister hotkeys");
        hotkeys_.clear();
        held_outcomes_.clear();  // a replaced set's outcomes never come
        for (auto& hotkey : hotkeys) {
            record("register hotkey " + hotkey.accelerator);
            // The same grammar as the real shell.
            Result<std::string> parsed = to_gtk_accelerator(hotkey.accelerator);
            HotkeyOutcome outcome = std::string("in the test shell");
            if (!parsed)
                outcome = Err{parsed.error()};
            else if (auto it = refused_hotkeys_.find(hotkey.accelerator); it != refused_hotkeys_.end())
                outcome = Err{it->second};
            if (outcome) hotkeys_.emplace_back(hotkey.accelerator, std::move(hotkey.on_press));
            auto give = [on_outcome, id = hotkey.id, outcome] { on_outcome(id, outcome); };
            (hold_outcomes_ ? held_outcomes_ : now).push_back(std::move(give));
        }
    }
    for (auto& give : now) give();
}

void FakeShell::hold_hotkey_outcomes() {
    std::lock_guard lock(mutex_);
    hold_outcomes_ = true;
}

bool FakeShell::answer_hotkeys() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        held = std::exchange(held_outcomes_, {});
    }
    if (held.empty()) return false;
    run_on_main([&] {
        for (auto& give : held) give();
    });
    return true;
}

Status FakeShell::open_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    record("open " + url);
    if (open_error_) return Err{*open_error_};
    opened_urls_.push_back(url);
    return ok_status();
}

void FakeShell::exit(int code) {
    std::lock_guard lock(mutex_);
    record("exit " + std::to_string(code));
    exit_code_ = code;
}

std::optional<FakeShell::Tray> FakeShell::tray(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    if (it == trays_.end()) return std::nullopt;
    return it->second;
}

void FakeShell::fail_tray(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    tray_error_ = std::move(error);
}

void FakeShell::choose_tray_item(const std::string& item_id, EventTime time) {
    std::function<void(const std::string&, EventTime)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = tray_handler_;
    }
    if (handler) run_on_main([&] { handler(item_id, time); });
}

std::vector<std::string> FakeShell::hotkeys() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [accelerator, action] : hotkeys_) out.push_back(accelerator);
    return out;
}

void FakeShell::refuse_hotkey(const std::string& accelerator, std::string error) {
    std::lock_guard lock(mutex_);
    refused_hotkeys_[accelerator] = std::move(error);
}

bool FakeShell::press_hotkey(const std::string& accelerator, EventTime time) {
    std::function<void(EventTime)> action;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [a, f] : hotkeys_)
            if (a == accelerator) action = f;
    }
    if (!action) return false;
    run_on_main([&] { action(time); });
    return true;
}

std::vector<std::string> FakeShell::opened_urls() {
    std::lock_guard lock(mutex_);
    return opened_urls_;
}

void FakeShell::fail_open_url(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
}

std::optional<int> FakeShell::exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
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

void FakeShell::set_work_area(std::optional<Monitor> area) {
    std::lock_guard lock(mutex_);
    work_area_ = area;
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

Result<ordered_json> FakeShell::call(const std::string& name, const json& args, const std::string& window,
                             std::chrono::milliseconds timeout) {
    std::function<void(CommandCall)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = command_handler_;
    }
    if (!handler) return Err{"no command handler"};
    auto answer = std::make_shared<std::promise<Result<ordered_json>>>();
    auto future = answer->get_future();
    post([=] {
        handler(CommandCall{name, args, window, [answer](Result<ordered_json> r) { answer->set_value(std::move(r)); }});
    });
    if (future.wait_for(timeout) != std::future_status::ready) return Err{"no answer from " + name};
    return future.get();
}

}  // namespace orvel
