#include "lib/app_upcalls.hpp"

#include "app/app.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"

namespace orvel {

void install_upcalls(App& app) {
    app.set_upcalls(AppUpcalls{
        [&app] { request_status_refresh(app); },
        [&app] {
            Shell& shell = app.shell();
            return shell.is_visible(MAIN_WINDOW).value_or(false) && shell.is_focused(MAIN_WINDOW).value_or(false);
        },
    });
}

}  // namespace orvel
