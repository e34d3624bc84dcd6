#pragma once
// An in-memory shell for tests: records every call, keeps window state, and runs a
// main thread of its own so that threading rules hold as in the application.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/shell.hpp"

namespace orvel {

struct FakeWindow {
    WindowOptions options;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    EventTime focus_time = NO_EVENT_TIME;  // of the last focus request
    double width = 0, height = 0;
    bool ignores_cursor = false;
    std::vector<std::string> evals;
};

struct FakeDialog {
    std::uint64_t id = 0;
    DialogOptions options;
    bool open = true;
};

struct EmittedEvent {
    std::string event;
    json payload;
    std::chrono::steady_clock::time_point at;
};

class FakeShell : public Shell {
public:
    FakeShell();
    ~FakeShell() override;

    Status create_window(const WindowOptions& options) override;
    bool has_window(const std::string& label) override;
    void show(const std::string& label) override;
    void hide(const std::string& label) override;
    using Shell::focus;
    void focus(const std::string& label, EventTime time) override;
    void unminimize(const std::string& label) override;
    std::optional<bool> is_visible(const std::string& label) override;
    std::optional<bool> is_focused(const std::string& label) override;
    void set_size(const std::string& label, double width, double height) override;
    void eval(const std::string& label, const std::string& script) override;
    void destroy(const std::string& label) override;
    Status set_ignore_cursor(const std::string& label) override;
    void on_window_event(std::function<bool(const std::string&, WindowEventKind)> handler) override;
    void on_command(std::function<void(CommandCall)> handler) override;
    Status emit(const std::string& event, const json& payload) override;
    std::optional<Monitor> primary_monitor() override;
    std::optional<Monitor> primary_work_area() override;
    std::uint64_t show_dialog(const DialogOptions& options, std::function<void(DialogAnswer)> on_answer) override;
    void close_dialog(std::uint64_t id) override;
    Status notify(const std::string& title, const std::string& body) override;
    Status create_tray(const std::string& id, const std::string& tooltip, const std::string& icon_png,
                       const Menu& menu) override;
    bool has_tray(const std::string& id) override;
    Status set_tray_menu(const std::string& id, const Menu& menu) override;
    Status set_tray_icon(const std::string& id, const std::string& icon_png) override;
    void on_tray_menu_event(std::function<void(const std::string&, EventTime)> handler) override;
    bool tray_host_present() override;
    void on_tray_host_change(std::function<void(bool shown)> handler) override;
    void set_hotkeys(std::vector<HotkeyRequest> hotkeys, HotkeyOutcomeHandler on_outcome) override;
    Status open_url(const std::string& url) override;
    void exit(int code) override;
    void post(std::function<void()> work) override;
    bool on_main_thread() override;

    // Test controls.
    struct Tray {
        std::string tooltip;
        std::string icon_png;
        Menu menu;
        int menu_sets = 0;  // how often the menu was replaced after creation
    };
    std::optional<Tray> tray(const std::string& id);
    void fail_tray(std::optional<std::string> error);
    // Whether a tray shows the tray item, as the desktop answered: the handler hears it (on the
    // main thread) the first time and at each change. Until then the tray counts as shown.
    void set_tray_host(bool present);
    // Chooses a tray menu item as the user would (on the main thread), at `time`.
    void choose_tray_item(const std::string& item_id, EventTime time = NO_EVENT_TIME);
    std::vector<std::string> hotkeys();  // registered accelerators, in order
    void refuse_hotkey(const std::string& accelerator, std::string error);
    // Outcomes of later registrations wait for answer_hotkeys, as a desktop that asks the user does.
    void hold_hotkey_outcomes();
    // Gives the held outcomes (on the main thread); false when none are held.
    bool answer_hotkeys();
    // Presses a registered hotkey at `time`; false when none is registered for it.
    bool press_hotkey(const std::string& accelerator, EventTime time = NO_EVENT_TIME);
    std::vector<std::string> opened_urls();
    void fail_open_url(std::optional<std::string> error);
    std::optional<int> exit_code();
    std::optional<FakeWindow> window(const std::string& label);
    std::vector<std::string> calls();  // "show main", "eval main", ... in order
    std::vector<EmittedEvent> events();
    // Waits until `count` events named `event` were emitted (or the timeout passes).
    bool wait_for_events(const std::string& event, std::size_t count, std::chrono::milliseconds timeout);
    void set_monitor(std::optional<Monitor> monitor);
    // Without one, the work area is the whole monitor.
    void set_work_area(std::optional<Monitor> area);
    // The focus moves to another application (false) or back to the window (true).
    void set_focused(const std::string& label, bool focused);
    struct Notification {
        std::string title, body;
        bool operator==(const Notification&) const = default;
    };
    std::vector<Notification> notifications();
    void fail_window_creation(std::optional<std::string> error);
    std::vector<FakeDialog> dialogs();  // every dialog shown, in order, open or not
    // Waits until `count` dialogs were shown (or the timeout passes).
    bool wait_for_dialogs(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until the dialog is no longer open.
    bool wait_for_dialog_closed(std::uint64_t id, std::chrono::milliseconds timeout);
    // Clicks a button of an open dialog, as the user would (on the main thread);
    // false when the dialog is not open.
    bool answer_dialog(std::uint64_t id, DialogAnswer answer);
    // Sends a window event as the platform would (on the main thread); returns whether it was prevented.
    bool send_window_event(const std::string& label, WindowEventKind event);
    // Calls a page command from a window's page and waits for the answer.
    Result<ordered_json> call(const std::string& name, const json& args, const std::string& window = "main",
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs work on the main thread and waits for it.
    void run_on_main(const std::function<void()>& work);

private:
    void record(std::string call);
    void main_loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<std::string> calls_;
    std::vector<EmittedEvent> events_;
    std::optional<Monitor> monitor_;
    std::optional<Monitor> work_area_;
    std::vector<Notification> notifications_;
    std::optional<std::string> creation_error_;
    std::vector<FakeDialog> dialogs_;
    std::map<std::uint64_t, std::function<void(DialogAnswer)>> dialog_answers_;
    std::function<bool(const std::string&, WindowEventKind)> window_handler_;
    std::function<void(CommandCall)> command_handler_;
    std::map<std::string, Tray> trays_;
    std::optional<std::string> tray_error_;
    bool tray_host_ = true;
    bool tray_host_known_ = false;
    std::function<void(bool)> tray_host_handler_;
    std::function<void(const std::string&, EventTime)> tray_handler_;
    std::vector<std::pair<std::string, std::function<void(EventTime)>>> hotkeys_;
    std::map<std::string, std::string> refused_hotkeys_;
    bool hold_outcomes_ = false;
    std::vector<std::function<void()>> held_outcomes_;
    std::vector<std::string> opened_urls_;
    std::optional<std::string> open_error_;
    std::optional<int> exit_code_;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread main_;
};

}  // namespace orvel
