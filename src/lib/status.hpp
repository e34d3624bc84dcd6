#pragma once
// The status model: one picture of the computer and the voice client for the pages.
#include <functional>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace orvel {

class App;

// Asks for "computer:status" and "voice:status" to be sent; bursts are merged into one.
void request_status_refresh(App& app);
// A callable for the driver and voice objects, which don't know the application.
std::shared_ptr<const std::function<void()>> status_refresh_callback(App& app);

json computer_status_json(App& app);
json voice_status_json(App& app);

// The one way an event reaches the pages.
Status emit_to_pages(App& app, const std::string& event, const json& payload);

}  // namespace orvel
