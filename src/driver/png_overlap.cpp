// A fast-road PNG that has to shrink: the resize runs on one or two more threads and follows
// the rows as their filters come off, so the two overlap instead of adding up.
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "driver/png_bands.hpp"
#include "driver/png_fast.hpp"

namespace orvel::screenshot {

std::optional<Fitted> fit_png_overlapped(std::span<const std::uint8_t> file, std::uint32_t bound, PngBands* png_out) {
    // Whether a resize follows, from the header's size (a file whose header is not where
    // it should be is refused by open anyway).
    bool shrink = false;
    if (file.size() >= 24) {
        const auto be32 = [&](std::size_t at) {
            return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                   std::uint32_t(file[at + 2]) << 8 | file[at + 3];
        };
        const std::uint32_t w0 = be32(16), h0 = be32(20);
        shrink = fit_size(w0, h0, bound) != std::pair{w0, h0};
    }
    auto png = FastPng::open(file, !shrink);
    if (!png) return std::nullopt;
    Fitted out{{}, png->width(), png->height()};
    const auto size = fit_size(png->width(), png->height(), bound);
    const std::uint32_t w = size.first, h = size.second;
    if (w == png->width() && h == png->height()) {
        if (!png->unfilter({})) return std::nullopt;
        out.image = std::move(*png).take();
        return out;
    }
    out.image = resize_target8(w, h, png->channels());
    if (png_out) png_out->start(out.image, true);
    // Unless the whole picture is made, the encoding is stopped before the picture goes.
    struct Abandon {
        PngBands* bands;
        ~Abandon() {
            if (bands) bands->abandon();
        }
    } abandon{png_out};
    // Two resizers share the rows out, every other row each, where a core is free for each:
    // one alone falls behind where the filters come off quickly, and trails the decode.
    const unsigned resizers = std::thread::hardware_concurrency() >= 3 ? 2 : 1;
    std::atomic<std::uint32_t> done[2] = {0, 0};
    std::mutex made_mutex;
    std::uint32_t made_rows = 0;
    const auto resize = [&](unsigned which, const RowsWait& wait) {
        RowsWait made;
        if (png_out)
            made = [&, which](std::uint32_t below) {
                done[which].store(below);
                std::uint32_t rows = done[0].load();
                if (resizers == 2) rows = std::min(rows, done[1].load());
                std::lock_guard lock(made_mutex);
                if (rows > made_rows) {
                    made_rows = rows;
                    png_out->rows_ready(rows);
                }
            };
        resize_triangle8_into(png->pixels(), png->width(), png->height(), out.image, wait, made, which, resizers);
    };

    std::atomic<std::uint32_t> ready{0};
    auto release = [&](std::uint32_t rows) {
        ready.store(rows, std::memory_order_release);
        ready.notify_all();
    };
    const RowsWait wait_for_rows = [&](std::uint32_t need) {
        for (std::uint32_t r; (r = ready.load(std::memory_order_acquire)) < need;)
            ready.wait(r, std::memory_order_acquire);
    };
    std::exception_ptr resize_error[2];
    std::thread threads[2];
    unsigned started = 0;
    for (; started < resizers; ++started) {
        try {
            threads[started] = std::thread([&, which = started] {
                try {
                    resize(which, wait_for_rows);
                } catch (...) {
                    resize_error[which] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    const auto join = [&] {
        for (unsigned t = 0; t < started; ++t) threads[t].join();
    };
    bool ok = false;
    try {
        ok = png->unfilter(release);
    } catch (...) {
        release(std::numeric_limits<std::uint32_t>::max());
        join();
        throw;
    }
    // A bad filter type: let the resize run out on what is there, and drop its picture.
    if (!ok) release(std::numeric_limits<std::uint32_t>::max());
    join();
    for (const auto& error : resize_error)
        if (error) std::rethrow_exception(error);
    if (!ok) return std::nullopt;
    // A thread short: its rows now, here.
    for (unsigned t = started; t < resizers; ++t) resize(t, {});
    abandon.bands = nullptr;
    return out;
}

}  // namespace orvel::screenshot
