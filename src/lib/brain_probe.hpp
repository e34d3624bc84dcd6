#pragma once
// Checks that an address leads to a brain that accepts an access code: a GET of /api/status,
// judged by its status line alone.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "common/json.hpp"

namespace orvel {

inline constexpr std::chrono::milliseconds kBrainProbeLimit{12'000};
inline constexpr int BRAIN_PROBE_REDIRECTS = 5;

// Normalises `url`, then asks "{origin}/api/status" with "Authorization: Bearer {token}".
// Answers, keys sorted:
//   {"ok": true, "url": origin}                      for 2xx
//   {"error": "Wrong access code", "ok": false}       for 401
//   {"error": "The brain answered 404 Not Found", ...} for any other status
// Up to BRAIN_PROBE_REDIRECTS redirects are followed (never from https to plain http; the
// access code only to the host it was written for); one past them, or one that can't be
// followed, is answered by its status like any other.
//   {"error": "Couldn't reach it: {why}", ...}        when no answer came (lookup, refusal, TLS,
//                                                      time-out), or the token holds control
//                                                      characters (then nothing is sent)
//   {"error": "That isn't a valid address", ...}      when the address does not normalise
// `limit` bounds the whole exchange (lookup, connect, TLS, request, status line and headers);
// the body is never read. Never throws; the token never appears in an answer.
boost::asio::awaitable<json> probe_brain(std::string url, std::string token,
                                         std::chrono::milliseconds limit = kBrainProbeLimit);

}  // namespace orvel
