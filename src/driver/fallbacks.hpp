#pragma once
// Arguments that some drivers refuse, and what goes out in their place once a
// driver has refused them: "scope" for a "target" it does not accept, no
// "max_image_dimension" where it has no such argument, and the pointer's place
// for a scroll that it cannot do without one. Each is learnt from the driver's
// first such refusal and kept for the life of the process.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

// Applies to `arguments` of `tool` what the driver is already known to need.
boost::asio::awaitable<Status> apply_known_fallbacks(std::shared_ptr<DriverState> driver, const std::string& tool,
                                                     json& arguments);

// When `result` is a refusal that a fallback answers, learns it and applies it to
// `arguments`: true when the call should go out once more. An error when the
// fallback could not be applied (the pointer could not be read).
boost::asio::awaitable<Result<bool>> learn_fallback(std::shared_ptr<DriverState> driver, const std::string& tool,
                                                    json& arguments, const json& result);

}  // namespace orvel
