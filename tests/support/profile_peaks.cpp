/*
 * Checks pushed range profiles against a scene's targets with gtest expectations, channel by
 * channel, so a failure names the channel and the frame.
 */
#include "support/profile_peaks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

void expect_peaks_at_targets(const std::vector<Json>& messages, const ConfigParams& params,
                             const std::vector<Target>& targets) {
    for (const Json& message : messages) {
        for (const char* rx : RX_CHANNELS) {
            const auto profile = message.at(0).at(rx).get<std::vector<double>>();
            // Index of the largest value, the first one on ties; targets.at(0) throws when no
            // targets are given.
            const auto peak = std::max_element(profile.begin(), profile.end()) - profile.begin();
            EXPECT_EQ(peak, target_range_bin(params, targets.at(0)))
                << rx << " of frame " << message[0]["frameNum"];
            std::vector<double> sorted = profile;
            const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
            // Places only the middle element, which is enough for a median; for four values it is
            // the upper of the two middle ones.
            std::nth_element(sorted.begin(), middle, sorted.end());
            for (std::size_t t = 1; t < targets.size(); ++t) {
                const auto bin = static_cast<std::size_t>(target_range_bin(params, targets[t]));
                EXPECT_GT(profile.at(bin), *middle + 20)
                    << rx << " of frame " << message[0]["frameNum"] << " at target " << t;
            }
        }
    }
}
