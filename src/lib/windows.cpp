#include "lib/windows.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "common/version.hpp"
#include "app/app.hpp"
#include "app/bridge.hpp"
#include "term/terminals.hpp"

namespace orvel {

namespace {

// Room left around the main window's first size: its title bar and a little of the desktop.
constexpr double MAIN_WINDOW_MARGIN = 40;

}  // namespace

WindowOptions main_window_options(bool visible, const std::optional<Monitor>& work_area) {
    WindowOptions o;
    o.label = MAIN_WINDOW;
    o.page = "index.html";
    o.title = APP_NAME;
    o.width = 1320;
    o.height = 860;
    o.min_width = 760;
    o.min_height = 520;
    // The first size fits the work area of a small screen, centred in it.
    if (work_area && work_area->scale > 0) {
        const double scale = work_area->scale;
        const double x = work_area->x / scale, y = work_area->y / scale;
        const double w = work_area->width / scale, h = work_area->height / scale;
        o.width = std::max(*o.min_width, std::min(o.width, w - 2 * MAIN_WINDOW_MARGIN));
        o.height = std::max(*o.min_height, std::min(o.height, h - 2 * MAIN_WINDOW_MARGIN));
        // A window larger than the area keeps its title bar inside it.
        o.x = x + std::max(0.0, (w - o.width) / 2);
        o.y = y + std::max(0.0, (h - o.height) / 2);
    }
    o.background = Rgba{246, 241, 232, 255};
    o.visible = visible;
    o.focused = visible;
    o.init_scripts = {bridge_script()};
    return o;
}

std::optional<std::pair<double, double>> quick_window_position(const std::optional<Monitor>& monitor) {
    if (!monitor || monitor->scale <= 0) return std::nullopt;
    double scale = monitor->scale;
    double x = (monitor->width / scale - 640) / 2 + monitor->x / scale;
    double y = monitor->height / scale * 0.2 + monitor->y / scale;
    return std::make_pair(x, y);
}

WindowOptions quick_window_options(const std::optional<Monitor>& monitor) {
    WindowOptions o;
    o.label = QUICK_WINDOW;
    o.page = "__desktop/quick.html";
    o.title = "Ask Qev";
    o.width = 640;
    o.height = 92;
    if (auto pos = quick_window_position(monitor)) {
        o.x = pos->first;
        o.y = pos->second;
    }
    o.resizable = false;
    o.decorated = false;
    o.transparent = true;
    o.shadow = false;
    o.always_on_top = true;
    o.all_workspaces = true;
    o.skip_taskbar = true;
    o.opaque_background = Rgba{255, 252, 247, 255};  // the card's colour
    o.visible = true;
    o.focused = true;
    o.init_scripts = {bridge_script()};
    return o;
}

Status build_main_window(App& app, bool visible) {
    return app.shell().create_window(main_window_options(visible, app.shell().primary_work_area()));
}

void show_main_window(App& app, const std::optional<std::string>& route, EventTime time) {
    Shell& shell = app.shell();
    if (!shell.has_window(MAIN_WINDOW)) {
        Status built = build_main_window(app, true);
        if (!built) {
            std::fprintf(stderr, "couldn't open the main window: %s\n", built.error().c_str());
            return;
        }
    }
    // The route only changes the hash, so the page is not reloaded.
    if (route) shell.eval(MAIN_WINDOW, "location.hash = " + to_text(json(*route)));
    shell.show(MAIN_WINDOW);
    shell.unminimize(MAIN_WINDOW);
    shell.focus(MAIN_WINDOW, time);
}

void toggle_quick_window(App& app, EventTime time) {
    Shell& shell = app.shell();
    if (shell.has_window(QUICK_WINDOW)) {
        if (shell.is_visible(QUICK_WINDOW).value_or(false)) {
            shell.hide(QUICK_WINDOW);
        } else {
            shell.show(QUICK_WINDOW);
            shell.focus(QUICK_WINDOW, time);
        }
        return;
    }
    // A failed build stays silent; the next toggle tries again.
    if (shell.create_window(quick_window_options(shell.primary_monitor()))) shell.focus(QUICK_WINDOW, time);
}

void show_main_window_without_tray(App& app) {
    auto first = std::make_shared<bool>(true);
    app.shell().on_tray_host_change([&app, first](bool shown) {
        // Only the start's answer: a tray that leaves later takes nothing away that was shown.
        if (!std::exchange(*first, false) || shown) return;
        std::fputs("started hidden, but no tray shows the tray icon: showing the main window\n", stderr);
        show_main_window(app, std::nullopt);
    });
}

bool on_window_event(App& app, const std::string& label, WindowEventKind event) {
    // Their output would wait on a page that is gone, and their children with it.
    if (event == WindowEventKind::PageLoaded) {
        close_page_terminals(label);
        return false;
    }
    if (label == MAIN_WINDOW && event == WindowEventKind::CloseRequested) {
        // Without a tray the tray's Quit is out of reach: closing the window quits instead.
        if (!app.shell().tray_host_present()) {
            app.shell().exit(0);
            return true;
        }
        app.shell().hide(MAIN_WINDOW);
        return true;
    }
    if (label == QUICK_WINDOW && event == WindowEventKind::Unfocused) app.shell().hide(QUICK_WINDOW);
    return false;
}

}  // namespace orvel
