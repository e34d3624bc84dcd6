#include "relay/overlay_windows.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/bridge.hpp"
#include "common/hotkey_label.hpp"
#include "relay/overlay_address.hpp"

namespace orvel {

namespace {

// The overlay page draws its frame this wide; without a compositor only the frame is kept.
constexpr double BORDER_FRAME = 4;
constexpr double PILL_RIGHT_MARGIN = 16;
constexpr double PILL_BOTTOM_MARGIN = 96;

WindowOptions overlay_window(std::string label, std::string page, std::string title, double x, double y,
                             double width, double height) {
    WindowOptions o;
    o.label = std::move(label);
    o.page = std::move(page);
    o.title = std::move(title);
    o.x = x;
    o.y = y;
    o.width = width;
    o.height = height;
    o.resizable = false;
    o.decorated = false;
    o.transparent = true;
    o.always_on_top = true;
    o.focused = false;
    o.shadow = false;
    o.content_protected = true;
    o.all_workspaces = true;
    o.skip_taskbar = true;
    o.unmanaged = true;
    // The next activity change opens it again.
    o.close_when_page_fails = true;
    return o;
}

}  // namespace

void refresh_overlay(RelayState& relay, std::optional<Activity> activity) {
    std::optional<std::string> stop = relay.app.working_hotkeys().stop;
    OverlayJob job{&relay.app.shell(), std::move(activity), stop ? hotkey_label(*stop) : std::string()};
    relay.app.shell().post([job = std::move(job)] { update_overlay_windows(job); });
}

void refresh_overlay_hotkey(RelayState& relay) {
    // Under the lock that activity changes take, so that a stop queued meanwhile comes after it.
    std::lock_guard lock(relay.link_mutex);
    if (relay.link.activity) refresh_overlay(relay, relay.link.activity);
}

void update_overlay_windows(const OverlayJob& job) {
    Shell& shell = *job.shell;
    if (!job.activity) {
        for (const char* label : {BORDER_LABEL, PILL_LABEL})
            if (shell.has_window(label)) shell.destroy(label);
        return;
    }
    std::optional<Monitor> monitor = shell.primary_monitor();
    if (!monitor || !(monitor->scale > 0)) return;
    // The whole frame of the monitor, work area included, in logical units.
    const double x = monitor->x / monitor->scale, y = monitor->y / monitor->scale;
    const double w = monitor->width / monitor->scale, h = monitor->height / monitor->scale;

    if (!shell.has_window(BORDER_LABEL)) {
        WindowOptions border = overlay_window(BORDER_LABEL, BORDER_ADDRESS, "Orvel Agent border", x, y, w, h);
        border.opaque_frame = BORDER_FRAME;
        if (shell.create_window(border)) (void)shell.set_ignore_cursor(BORDER_LABEL);
    }

    const std::string address = pill_address(*job.activity, job.stop_label);
    if (shell.has_window(PILL_LABEL)) {
        shell.eval(PILL_LABEL, pill_replace_script(address));
        return;
    }
    WindowOptions pill = overlay_window(PILL_LABEL, address, "Orvel Agent pill", x + w - PILL_WIDTH - PILL_RIGHT_MARGIN,
                                        y + h - PILL_HEIGHT - PILL_BOTTOM_MARGIN, PILL_WIDTH, PILL_HEIGHT);
    pill.width_from_page = true;
    pill.min_width = PILL_MIN_WIDTH;
    pill.max_width = std::min(PILL_MAX_WIDTH, w - 2 * PILL_RIGHT_MARGIN);
    pill.init_scripts = {bridge_script()};
    // Without a compositor its rounded corners would show black: square and opaque instead.
    pill.opaque_background = Rgba{31, 27, 23, 255};
    (void)shell.create_window(pill);
}

}  // namespace orvel
