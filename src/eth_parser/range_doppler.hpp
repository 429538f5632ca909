#pragma once

#include "eth_parser/parse_configs.hpp"
#include "platform/json.hpp"

#include <cstdint>
#include <memory>
#include <vector>

// The range-Doppler map of a whole frame: for the first chirp of every loop, each range bin's
// samples across the loops, Hann-windowed and transformed, their magnitudes summed over the
// receive antennas, in dB. Doppler bins run from -maxVelocity up to just below +maxVelocity,
// zero velocity in the middle. The transform is planned once, when the map is made for a
// configuration; making and running maps on different threads is safe.
class RangeDopplerMap {
  public:
    // Throws std::invalid_argument with the reason when the configuration gives no map.
    RangeDopplerMap(const ConfigParams& params, ChirpPattern pattern);
    ~RangeDopplerMap();
    RangeDopplerMap(const RangeDopplerMap&) = delete;
    RangeDopplerMap& operator=(const RangeDopplerMap&) = delete;

    std::int64_t rangeBins() const { return rangeBins_; }
    std::int64_t dopplerBins() const { return loops_; }
    // Decompressed values (imaginary, real per sample) a frame must hold.
    std::int64_t valuesPerFrame() const { return samplesPerChirp_ * 2 * chirpsPerFrame_; }
    double rangeOf(std::int64_t rangeBin) const;
    double velocityOf(std::int64_t dopplerBin) const;

    // The map of one frame, range bin after range bin, each a row of dopplerBins() values in
    // dB rounded to a tenth; `values` holds valuesPerFrame() values.
    const std::vector<double>& compute(const std::int16_t* values);

    // The map with its axes, as the page draws it: {"range": [m], "velocity": [m/s],
    // "dB": [[row of range bin 0], ...]}.
    Json message(const std::int16_t* values);

  private:
    struct Plan;

    int compMethod_;
    std::int64_t rxAnt_;
    std::int64_t rangeBins_;
    std::int64_t samplesPerChirp_;
    std::int64_t chirpsPerLoop_;
    std::int64_t loops_;
    std::int64_t chirpsPerFrame_;
    double rangeStep_;
    double maxVelocity_;
    std::vector<float> window_;
    std::vector<double> map_;
    std::unique_ptr<Plan> plan_;
};
