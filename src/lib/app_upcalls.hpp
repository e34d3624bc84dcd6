#pragma once
// What the application layer offers the subsystems below it, through the App handle.

namespace orvel {

class App;

// Installs the status refresh and the main window's state into `app`; once, before setup.
void install_upcalls(App& app);

}  // namespace orvel
