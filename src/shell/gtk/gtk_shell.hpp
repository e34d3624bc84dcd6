#pragma once
// The desktop shell on GTK 3 and WebKitGTK: windows with web views on our own
// scheme, the page-side API, events, and the application's single-instance loop.
// One file per concern beside this one: gtk_shell.cpp (lifetime, main-thread work),
// windows, page_bridge (page messages and what pages may do), app_scheme, tray,
// hotkeys, dialogs, desktop_services (notifications, the opener), downloads (files pages save),
// page_recovery (a page whose process ended), compositing (transparent windows without a
// compositor), layer_surface (overlays on Wayland).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "assets/assets.hpp"
#include "app/context.hpp"
#include "shell/dbus/notification_sender.hpp"
#include "shell/gtk/portal_shortcuts.hpp"
#include "shell/reload_budget.hpp"
#include "shell/shell.hpp"

namespace orvel {

inline constexpr const char* APP_SCHEME = "orvel";
inline constexpr const char* APP_ORIGIN = "orvel://localhost";

// Scheme and host of a page address, e.g. "orvel://localhost"; empty when it does not parse.
std::string page_origin(const char* uri);
// A blob: address that one of our own pages made.
bool is_own_blob(const char* uri);
// The script that hands an event to a page's listeners.
std::string dispatch_script(const std::string& event, const json& payload);

struct GtkShellHooks {
    std::function<Status()> setup;             // once the loop is ready; an error ends the program
    std::function<void()> second_instance;     // another launch of the program
    std::function<void()> exit;                // the exit path, run once
    // Called in the copy that is to run (the first on its session bus, or one without a bus,
    // where GLib runs any number side by side): copies on other buses or none share the data
    // folder all the same, so the caller keeps them apart too. False ends this launch (exit
    // code 0) before setup. A later launch on the same bus never gets here: it shows the
    // first copy's main window and ends.
    std::function<bool()> sole_copy;
};

class GtkShell : public Shell {
public:
    GtkShell(AppContext context, AssetSet assets, WindowIcon icon, std::filesystem::path web_data_dir);
    ~GtkShell() override;

    // Runs the application loop; returns the exit status.
    int run(GtkShellHooks hooks);
    // Runs the exit path once and ends the loop.
    void quit();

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

    // A primary press (mouse button or first touch) on a page, kept while it is held.
    struct Press {
        GdkDevice* device = nullptr;  // referenced
        guint button = 0;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
    };

    // How a transparent window shows without a compositor: only a frame this wide around its
    // edge (its size given), or painted in a colour with its page told by the class "opaque".
    struct Uncomposited {
        std::optional<int> frame;
        int width = 0, height = 0;
        std::optional<Rgba> background;
    };

    struct Window {
        std::string label;
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        GtkShell* shell = nullptr;
        std::optional<Press> press;  // main thread only, as the rest
        bool moving = false;         // the window manager moves the window with the last press
        unsigned shows = 0;          // times shown: a focus loss from before a show is stale
        // A window whose width follows its page: its limits and the right edge it keeps.
        struct FitWidth {
            double min_width, max_width, right, y;
        };
        std::optional<FitWidth> fit;
        ReloadBudget reloads;
        std::string page_uri;               // the page it was made with
        bool close_when_page_fails = false;
        // A transparent window's look without a compositor, kept up as compositors come and go.
        std::optional<Uncomposited> uncomposited;
        std::optional<bool> composited;  // as last applied
        gulong composited_handler = 0;
        WebKitUserScript* opaque_script = nullptr;  // while painted opaque
        ~Window();
    };

private:
    Status create_window_main(const WindowOptions& options);
    // Keeps a transparent window's look in line with the compositor, now and at every change
    // (compositing.cpp).
    void follow_compositing(Window* window, Uncomposited look);
    void apply_compositing(Window* window);
    static void forget_compositing(Window* window);
    Window* find(const std::string& label);
    void on_main(std::function<void()> work);
    // Runs work on the main thread and waits for its result.
    template <class T>
    T on_main_sync(std::function<T()> work) {
        if (on_main_thread()) return work();
        auto done = std::make_shared<std::promise<T>>();
        auto future = done->get_future();
        post([done, work = std::move(work)] { done->set_value(work()); });
        return future.get();
    }
    void drain();
    void handle_page_message(Window* window, JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_scheme_request(WebKitURISchemeRequest* request);
    bool own_page(WebKitWebView* view);
    void mirror_visible(const std::string& label, std::optional<bool> visible);
    // The user's answer to an open dialog (main thread); closes it.
    void answer_dialog(std::uint64_t id, DialogAnswer answer);

    static void on_activate(GtkApplication* app, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);

    // Window dragging: presses on the page are watched so that the page's request to drag
    // can hand the one still held to the window manager.
    static void watch_presses(Window* window);
    static gboolean on_press(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_release(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_touch(GtkWidget*, GdkEvent*, gpointer);
    // Gives a window whose width follows its page that width, within its limits; false for others.
    static bool fit_width(Window* window, double width);
    // Starts the window manager's move with the held press; false without one.
    static bool start_dragging(Window* window);
    // A focus loss while the window is being moved with a button still down does not count yet.
    static bool moving_with_button_down(Window* window);

    // The page of a window whose web process ended comes back, within a budget.
    static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    // The stopped page's Reload: the window's own page again, with a fresh budget.
    static void reload_page(Window* window);
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
    static gboolean on_exit_signal(gpointer self);
    static void on_hotkey(const char* keystring, void* data);
    static void on_dialog_response(GtkDialog* dialog, gint response, gpointer hook);

    // One shown row of a tray menu; a submenu keeps its own rows.
    struct TrayRow {
        MenuItem model;  // as last shown, children left out
        GtkWidget* widget = nullptr;
        std::vector<TrayRow> children;
    };
    struct Tray {
        AppIndicator* indicator = nullptr;
        GtkWidget* menu = nullptr;
        std::vector<TrayRow> rows;
        std::string icon;                      // its name in our icon folder, or a theme's
        GtkStatusIcon* fallback = nullptr;     // the XEmbed tray's icon, while there is no host
        bool embedded = false;                 // an XEmbed tray shows the fallback icon
    };
    // The indicator library asks for an icon of its own where no StatusNotifierItem host is
    // there, and gives it back when one comes (tray_fallback.cpp).
    AppIndicator* new_indicator(const std::string& id, const std::string& icon);
    static GType indicator_type();
    static GtkStatusIcon* make_fallback_icon(AppIndicator* indicator);
    static void drop_fallback_icon(AppIndicator* indicator, GtkStatusIcon* icon);
    Tray* tray_of(AppIndicator* indicator);
    void set_fallback_image(Tray& tray);
    // Brings a menu's rows to `menu` in place: a row whose kind and id stay keeps its widget,
    // so the ids a tray host holds stay valid (tray_menu.cpp).
    void sync_menu(GtkWidget* shell_menu, std::vector<TrayRow>& rows, const Menu& menu);
    TrayRow new_row(const MenuItem& item);
    void update_row(TrayRow& row, const MenuItem& item);
    void set_row_accelerator(TrayRow& row, const std::optional<std::string>& accelerator);
    static void on_tray_item(GtkMenuItem* item, gpointer self);
    // The icon as a name in our own icon folder, written there once; icon_file gives its path.
    Result<std::string> icon_name(const std::string& png);
    // The same, or a theme's icon when ours cannot be written (a full disk); said once.
    std::string tray_icon_name(const std::string& png);
    bool icon_fallback_said_ = false;
    Result<std::string> icon_file(const std::string& png);
    std::filesystem::path icon_dir() const { return web_data_dir_ / "tray"; }
    void watch_tray_host();
    // Where the tray item shows, from what the bus and the XEmbed tray said (main thread).
    enum class TrayPlace { Unknown, StatusNotifier, XEmbed, None };
    void update_tray_place();
    void wait_for_fallback();
    std::optional<std::string> notification_icon();
    std::unique_ptr<NotificationSender> notifications_;  // made at the first notification, main thread only

    struct Hotkey {
        std::string id;
        std::string gtk_accelerator;
        std::function<void(EventTime)> action;
        bool grabbed = false;  // through keybinder
    };
    // Ends every hotkey: key grabs and the portal session (main thread).
    void clear_hotkeys();
    void grab_hotkeys(const HotkeyOutcomeHandler& on_outcome, std::optional<std::string> no_portal);
    void grab_hotkey(Hotkey& hotkey, const HotkeyOutcomeHandler& on_outcome, const std::optional<std::string>& no_portal);
    bool keybinder_grab(Hotkey& hotkey);

    AppContext context_;
    AssetSet assets_;
    WindowIcon icon_;
    std::filesystem::path web_data_dir_;
    GtkShellHooks hooks_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    bool activated_ = false;
    bool exiting_ = false;
    std::thread::id main_thread_;

    std::map<std::string, std::unique_ptr<Window>> windows_;  // main thread only
    std::mutex mirror_mutex_;
    std::map<std::string, bool> focus_mirror_;    // label -> has the focus, readable from any thread
    std::map<std::string, bool> visible_mirror_;  // label -> visible, readable from any thread

    std::function<bool(const std::string&, WindowEventKind)> window_handler_;
    std::function<void(CommandCall)> command_handler_;
    std::atomic<std::uint64_t> next_listener_{1};
    std::map<std::string, Tray> trays_;  // main thread only
    // Holds the shortcuts the menus show; never attached to a window, so they are labels only.
    GtkAccelGroup* tray_accels_ = nullptr;
    guint tray_host_watch_ = 0;
    std::optional<bool> status_notifier_host_;  // a StatusNotifierWatcher on the bus, once asked
    // The fallback icon has had its time to be embedded by an XEmbed tray, if there is one.
    bool fallback_settled_ = false;
    guint fallback_timer_ = 0;
    TrayPlace tray_place_ = TrayPlace::Unknown;
    std::function<void(bool)> tray_host_handler_;
    std::atomic<bool> tray_host_{true};  // until the desktop says otherwise
    std::mutex tray_ids_mutex_;
    std::set<std::string> tray_ids_;
    std::function<void(const std::string&, EventTime)> tray_handler_;
    std::vector<std::unique_ptr<Hotkey>> hotkeys_;  // main thread only
    std::unique_ptr<PortalShortcuts> portal_;      // the portal session of the current set, if any
    bool keybinder_ready_ = false;
    struct DialogHook {
        GtkShell* shell;
        std::uint64_t id;
    };
    struct Dialog {
        GtkWidget* widget = nullptr;
        std::function<void(DialogAnswer)> on_answer;
    };
    std::map<std::uint64_t, Dialog> dialogs_;  // open dialogs, main thread only
    // Forgets an open dialog and destroys its window (main thread); none when it is gone.
    std::optional<Dialog> take_dialog(std::uint64_t id);
    std::atomic<std::uint64_t> next_dialog_{1};
    int exit_code_ = 0;

    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    bool drain_scheduled_ = false;
};

}  // namespace orvel
