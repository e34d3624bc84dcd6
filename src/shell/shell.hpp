#pragma once
// What the core needs from the desktop. The GTK/WebKitGTK implementation backs the
// application; the in-memory fake backs the tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace orvel {

struct Rgba {
    unsigned char r = 0, g = 0, b = 0, a = 255;
};

// One window with its web view. Sizes and positions are logical points.
struct WindowOptions {
    std::string label;
    std::string page;  // path inside the app scheme, e.g. "index.html" or "__desktop/quick.html"
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> x, y;
    bool resizable = true;
    bool decorated = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool all_workspaces = false;
    bool visible = true;
    bool focused = true;
    // Kept out of the taskbar and the window switcher, as overlays are.
    bool skip_taskbar = false;
    // Left out of the window manager's hands where the platform allows (X11; on Wayland a
    // layer surface where the compositor offers them, held at the monitor's edges, above every
    // window and never given the keyboard): placed exactly at x, y, whatever panels and work
    // areas the manager keeps free.
    bool unmanaged = false;
    // Asks that screen capture leave the window out, where the platform can.
    bool content_protected = false;
    // Without a compositor a transparent window shows black: keep only a frame
    // this many points wide around its edge instead, for as long as there is none.
    std::optional<double> opaque_frame;
    // Without a compositor, a transparent window is painted in this colour instead and its
    // page's root element gets the class "opaque", so that it can fill the window; translucent
    // again when a compositor comes.
    std::optional<Rgba> opaque_background;
    std::optional<Rgba> background;
    // When its page keeps failing, the window closes for its owner to open it again, rather
    // than showing an opaque page that says it stopped working.
    bool close_when_page_fails = false;
    // The page sets the window's width (the page API's fitWidth), up to max_width; the
    // window keeps its right edge where it was put.
    bool width_from_page = false;
    std::optional<double> max_width;
    // Run at document start in the top frame only, after the shell's page API.
    std::vector<std::string> init_scripts;
};

// PageLoaded: a page took the window's view (its first, a reload, a recovery after its web
// process ended); what the page before it had open belongs to no one now.
enum class WindowEventKind { CloseRequested, Focused, Unfocused, PageLoaded };

// A native message dialog with two buttons and no parent window.
struct DialogOptions {
    std::string title;
    std::string message;      // plain text, never markup
    std::string affirmative;  // the button that says yes; never the default
    std::string cancel;
};

// Cancel also stands for the dialog closed without a button.
enum class DialogAnswer { Affirmative, Cancel };

struct Monitor {
    double x = 0, y = 0;           // physical pixels
    double width = 0, height = 0;  // physical pixels
    double scale = 1;
};

// A menu described as data, built whole and rendered by the shell.
struct MenuItem {
    enum class Kind { Item, Check, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string id;  // reported when chosen; empty for lines that are never chosen
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> accelerator;  // shown next to the text where the platform can
    std::vector<MenuItem> children;          // for a submenu
    bool operator==(const MenuItem&) const = default;
};

using Menu = std::vector<MenuItem>;

// The time stamp of the user input behind a request (a key press, a menu click), in the
// display server's clock. Window managers that prevent focus stealing give the keyboard
// to a window presented with the time of the input that asked for it.
using EventTime = std::uint32_t;
inline constexpr EventTime NO_EVENT_TIME = 0;

// One system-wide hotkey; `id` and `description` name it to a desktop that lists hotkeys.
struct HotkeyRequest {
    std::string id;
    std::string description;
    std::string accelerator;  // as in the settings, e.g. "CommandOrControl+Shift+Space"
    std::function<void(EventTime time)> on_press;
};

// How a hotkey works (e.g. "as an X11 key grab") or why it does not.
using HotkeyOutcome = Result<std::string>;
using HotkeyOutcomeHandler = std::function<void(const std::string& id, const HotkeyOutcome& outcome)>;

// The answer to one page command: a JSON value or an error text.
// Results keep the key order they were built with: records in declared order, others sorted.
using CommandReply = std::function<void(Result<ordered_json>)>;

// A page's call of one command, as the shell hands it over.
struct CommandCall {
    std::string name;
    json args;            // the argument object (any JSON value the page sent)
    std::string window;   // label of the calling page's window
    CommandReply reply;   // may be called once, from any thread
};

class Shell {
public:
    virtual ~Shell() = default;

    // Windows, by label; at most one per label. Operations may be called from any
    // thread: they run on the main thread. Their errors are ignored by callers.
    virtual Status create_window(const WindowOptions& options) = 0;
    virtual bool has_window(const std::string& label) = 0;
    virtual void show(const std::string& label) = 0;
    virtual void hide(const std::string& label) = 0;
    // Raises the window and gives it the keyboard; `time` is that of the user input that
    // asked for it, NO_EVENT_TIME when none did.
    virtual void focus(const std::string& label, EventTime time) = 0;
    void focus(const std::string& label) { focus(label, NO_EVENT_TIME); }
    virtual void unminimize(const std::string& label) = 0;
    virtual std::optional<bool> is_visible(const std::string& label) = 0;
    // Whether the window has the keyboard focus; none when there is no such window.
    virtual std::optional<bool> is_focused(const std::string& label) = 0;
    virtual void set_size(const std::string& label, double width, double height) = 0;
    virtual void eval(const std::string& label, const std::string& script) = 0;
    virtual void destroy(const std::string& label) = 0;
    // Mouse events pass through the window to what lies beneath.
    virtual Status set_ignore_cursor(const std::string& label) = 0;

    // Handlers installed once by the application before the loop runs.
    // The window-event handler returns true to prevent the default action (a close).
    virtual void on_window_event(std::function<bool(const std::string& label, WindowEventKind)> handler) = 0;
    virtual void on_command(std::function<void(CommandCall)> handler) = 0;

    // Delivers an event to every page that listens to it.
    virtual Status emit(const std::string& event, const json& payload) = 0;

    // The primary monitor, or the first one when none is marked primary.
    virtual std::optional<Monitor> primary_monitor() = 0;
    // The part of the primary monitor that panels leave free, in the same units.
    virtual std::optional<Monitor> primary_work_area() = 0;

    // Shows a dialog, not modal and kept above; several may be open at once. It appears
    // without taking the keyboard focus and has no default button, so that keys meant
    // for another window never answer it. The answer comes once, on the main thread,
    // unless close_dialog came first.
    // Returns the dialog's id.
    virtual std::uint64_t show_dialog(const DialogOptions& options, std::function<void(DialogAnswer)> on_answer) = 0;
    // Closes a dialog without an answer; an id already answered or closed is ignored.
    virtual void close_dialog(std::uint64_t id) = 0;

    // The tray item, by id; the menu is always given whole, and the shell keeps the rows that
    // stay (their ids, as a tray host knows them). The icon is PNG data.
    virtual Status create_tray(const std::string& id, const std::string& tooltip, const std::string& icon_png,
                               const Menu& menu) = 0;
    virtual bool has_tray(const std::string& id) = 0;
    virtual Status set_tray_menu(const std::string& id, const Menu& menu) = 0;
    virtual Status set_tray_icon(const std::string& id, const std::string& icon_png) = 0;
    // Called on the main thread with the id of the chosen menu item and the time of the choice.
    virtual void on_tray_menu_event(std::function<void(const std::string& item_id, EventTime time)> handler) = 0;
    // Whether a tray shows the tray item: a StatusNotifierItem host, or an XEmbed tray through
    // the fallback icon. True until the shell knows; without one the tray's Quit is out of reach.
    virtual bool tray_host_present() = 0;
    // Called on the main thread once the shell knows whether a tray shows the tray item, then
    // at each change, with the answer.
    virtual void on_tray_host_change(std::function<void(bool shown)> handler) = 0;

    // System-wide hotkeys. Replaces every hotkey with these (main thread only). Each one's
    // outcome comes once, on the main thread: at once, or later where the desktop answers
    // later (a portal may first ask the user); outcomes of a replaced set never come.
    // Actions run on the main thread, on key press only, with the press's time.
    virtual void set_hotkeys(std::vector<HotkeyRequest> hotkeys, HotkeyOutcomeHandler on_outcome) = 0;

    // A desktop notification of plain texts, with the application's icon: the shell
    // escapes the body for a server that reads it as markup (shell/notification_text.hpp).
    virtual Status notify(const std::string& title, const std::string& body) = 0;

    // Opens a web address with the user's default application.
    virtual Status open_url(const std::string& url) = 0;

    // Ends the application with an exit code, through the exit path.
    virtual void exit(int code) = 0;

    // Runs work on the main thread, in the order posted.
    virtual void post(std::function<void()> work) = 0;
    virtual bool on_main_thread() = 0;
};

}  // namespace orvel
