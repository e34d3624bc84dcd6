// A window whose web process ended would stay blank until the application restarts: its
// page comes back by itself, a few times a minute at most (see ReloadBudget). Then the
// window gives up: it says that it stopped working, with a Reload, or it closes.
#include "shell/gtk/gtk_shell.hpp"

#include <cstdio>

namespace orvel {
namespace {

const char* ending_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "out of memory";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            break;
    }
    return "ended by the app";
}

}  // namespace

void GtkShell::on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->shell->exiting_) return;
    w->moving = false;
    const PageRecovery recovery = w->reloads.on_process_ended(ReloadBudget::Clock::now());
    // The label only: the page's address may carry brain text.
    std::fprintf(stderr, "%s: web process ended (%s); %s\n", w->label.c_str(), ending_text(reason),
                 recovery_text(recovery, w->close_when_page_fails));
    std::fflush(stderr);
    switch (recovery) {
        case PageRecovery::Reload:
            webkit_web_view_reload(view);
            break;
        case PageRecovery::GiveUp:
            if (w->close_when_page_fails) {
                // Not from inside the view's own signal.
                w->shell->post([shell = w->shell, label = w->label] { shell->destroy(label); });
            } else {
                const std::string stopped = std::string(APP_ORIGIN) + "/__desktop/stopped.html";
                webkit_web_view_load_uri(view, stopped.c_str());
            }
            break;
        case PageRecovery::Leave:
            break;
    }
}

void GtkShell::reload_page(Window* w) {
    w->reloads.reset();
    webkit_web_view_load_uri(w->view, w->page_uri.c_str());
}

}  // namespace orvel
