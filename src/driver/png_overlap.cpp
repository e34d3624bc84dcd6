// A fast-road PNG that has to shrink: the resize runs on a second thread and follows the
// rows as their filters come off, so the two overlap instead of adding up; a PNG encoding
// can follow the resize in turn. (A second resizer, sharing the rows, was slower on a real
// capture: the decode sets the pace.)
#include <atomic>
#include <exception>
#include <limits>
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
    if (png_out) png_out->start(out.image);
    // Unless the whole picture is made, the encoding is stopped before the picture goes.
    struct Abandon {
        PngBands* bands;
        ~Abandon() {
            if (bands) bands->abandon();
        }
    } abandon{png_out};
    RowsWait made;
    if (png_out) made = [png_out](std::uint32_t rows) { png_out->rows_ready(rows); };
    const auto resize = [&](const RowsWait& wait) {
        resize_triangle8_into(png->pixels(), png->width(), png->height(), out.image, wait, made);
    };

    std::atomic<std::uint32_t> ready{0};
    auto release = [&](std::uint32_t rows) {
        ready.store(rows, std::memory_order_release);
        ready.notify_all();
    };
    std::exception_ptr resize_error;
    std::thread resizer;
    try {
        resizer = std::thread([&] {
            try {
                resize([&](std::uint32_t need) {
                    for (std::uint32_t r; (r = ready.load(std::memory_order_acquire)) < need;)
                        ready.wait(r, std::memory_order_acquire);
                });
            } catch (...) {
                resize_error = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other.
        if (!png->unfilter({})) return std::nullopt;
        resize({});
        abandon.bands = nullptr;
        return out;
    }
    bool ok = false;
    try {
        ok = png->unfilter(release);
    } catch (...) {
        release(std::numeric_limits<std::uint32_t>::max());
        resizer.join();
        throw;
    }
    // A bad filter type: let the resize run out on what is there, and drop its picture.
    if (!ok) release(std::numeric_limits<std::uint32_t>::max());
    resizer.join();
    if (resize_error) std::rethrow_exception(resize_error);
    if (!ok) return std::nullopt;
    abandon.bands = nullptr;
    return out;
}

}  // namespace orvel::screenshot
