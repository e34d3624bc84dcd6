#pragma once
// PNG output whose rows are compressed in bands side by side, each band starting as soon as
// its rows are final, so that the encoding can follow a resize instead of waiting for it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "driver/screenshot.hpp"

namespace orvel::screenshot {

struct PngBand;

class PngBands {
public:
    // `bands`: 0 for as many as pay for the picture and the machine.
    explicit PngBands(unsigned bands = 0);
    ~PngBands();
    PngBands(const PngBands&) = delete;
    PngBands& operator=(const PngBands&) = delete;

    // Starts on `img`, whose rows are to come (its buffer is in place already and stays
    // until finish or abandon; the Image itself may move). `following`: the rows come top
    // to bottom over a while, as a resize makes them, so the bands narrow towards the
    // bottom: the last band waits for the final row, and only its work is left then.
    void start(const Image& img, bool following = false);
    bool started() const { return !bands_.empty(); }
    // The top `rows` rows are final. Called from any one thread.
    void rows_ready(std::uint32_t rows);
    // Nothing more comes: the bands stop and are waited for, and it is as if never started.
    void abandon();
    // Once every row is ready: the file.
    Result<std::vector<std::uint8_t>> finish();

private:
    unsigned wanted_;
    std::uint32_t width_ = 0, height_ = 0;
    int channels_ = 0, depth_ = 8;
    std::size_t stride_ = 0;  // bytes a row
    const std::uint8_t* s8_ = nullptr;
    const std::uint16_t* s16_ = nullptr;
    std::vector<std::unique_ptr<PngBand>> bands_;
    std::vector<std::thread> threads_;
    std::atomic<std::uint32_t> ready_{0};
    std::size_t next_band_ = 0;  // the first band whose rows are not all there yet
    std::atomic<bool> abandoned_{false};

    void run(PngBand& band);
    void join();
};

}  // namespace orvel::screenshot
