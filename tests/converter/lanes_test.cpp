// The lane filters: shelf designs, the soft limiter, and what each lane does to a tone.
#include "songs/converter/lanes.h"
#include "converter/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace converter_fixtures;

namespace {

double gain_at(const app::Biquad& q, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / 44100), z2 = z1 * z1;
    return std::abs((q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2));
}

double db(double gain) { return 20 * std::log10(gain); }

TEST(Lanes, ShelvesLiftTheirSideOfTheSpectrum) {
    const app::Biquad low = app::low_shelf(150, 6), high = app::high_shelf(3500, 4);
    EXPECT_NEAR(db(gain_at(low, 0)), 6.0, 0.01);
    EXPECT_NEAR(db(gain_at(low, 22050)), 0.0, 0.01);
    EXPECT_NEAR(db(gain_at(low, 150)), 3.0, 0.05);  // half the lift at the corner
    EXPECT_NEAR(db(gain_at(high, 0)), 0.0, 0.01);
    EXPECT_NEAR(db(gain_at(high, 22050)), 4.0, 0.01);
    EXPECT_NEAR(db(gain_at(high, 3500)), 2.0, 0.05);
    EXPECT_NEAR(db(gain_at(app::low_shelf(90, 2), 0)), 2.0, 0.01);
}

TEST(Lanes, SoftLimiter) {
    const struct {
        double in;
        int out;
    } cases[] = {
        {0, 0},           {16384, 16383},                  // below the knee: scaled by 32767 / 32768, truncated
        {-16384, -16383}, {26214, 26213}, {32768, 31204},  // 0.8 + 0.2 tanh(1) of full scale
        {-32768, -31204}, {1e9, 32767},   {-1e9, -32767},
    };
    for (const auto& c : cases) EXPECT_EQ(app::soft_limit(c.in), c.out) << c.in;

    // Filtering limits the same way, below the knee and above it, with a gain that pushes past it.
    app::LaneFilter unity;
    unity.filtered = true;
    unity.sections[0] = unity.sections[1] = app::Biquad{1, 0, 0, 0, 0};
    unity.gain = 1.7;
    std::vector<int16_t> in, out(65536), expected;
    for (int x = -32768; x <= 32767; x++) {
        in.push_back(int16_t(x));
        expected.push_back(app::soft_limit(x * 1.7));
    }
    app::filter_lane(unity, in.data(), in.data() + 1, 2, out.data(), out.data() + 32768, 32768);
    std::vector<int16_t> even, odd;
    for (size_t i = 0; i < in.size(); i++) (i % 2 ? odd : even).push_back(expected[i]);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 32768), even);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 32768, out.end()), odd);
}

std::vector<int16_t> through_lane(unsigned lane, const std::vector<int16_t>& in) {
    app::LaneFilter filter = app::make_lane_filter(lane);
    std::vector<int16_t> out(in.size());
    app::filter_lane(filter, in.data(), in.data(), 1, out.data(), nullptr, uint32_t(in.size()));
    return out;
}

// Level of a tone after one second through a lane, against the tone's own level, in dB.
double lane_response(unsigned lane, double hz, double amplitude = 8000) {
    const std::vector<int16_t> in = channel_of(sine(1.0, hz, 44100, 1, amplitude), 0);
    const std::vector<int16_t> out = through_lane(lane, in);
    double in_energy = 0, out_energy = 0;
    for (size_t i = in.size() / 2; i < in.size(); i++) {  // once the filters have settled
        in_energy += double(in[i]) * in[i];
        out_energy += double(out[i]) * out[i];
    }
    return 10 * std::log10(out_energy / in_energy);
}

TEST(Lanes, EachLaneShapesTheSong) {
    const std::vector<int16_t> extremes = {-32768, -1, 0, 1, 32767};
    EXPECT_EQ(through_lane(0, extremes), extremes);

    EXPECT_NEAR(lane_response(1, 100), db(1.1), 0.1);     // muffled: lows pass with the gain
    EXPECT_LT(lane_response(1, 5000), -25);               // highs are gone
    EXPECT_NEAR(lane_response(2, 40), 6 + db(0.9), 0.3);  // heavy: bass lifted
    EXPECT_LT(lane_response(2, 15000), -15);
    EXPECT_NEAR(lane_response(3, 15000), 4 + db(0.95), 0.3);  // bright: treble lifted
    EXPECT_NEAR(lane_response(3, 1000), db(0.95), 1.0);
    // A loud bass through the heavy lane is held below full scale by the limiter.
    int peak = 0;
    for (int16_t x : through_lane(2, channel_of(sine(0.5, 50, 44100, 1, 30000), 0)))
        peak = std::max(peak, std::abs(int(x)));
    EXPECT_GT(peak, 30000);
    EXPECT_LT(peak, 32767);
}

TEST(Lanes, ChannelsKeepTheirOwnState) {
    // Two different channels filtered together come out as each filtered alone.
    const Pcm stereo = music(1.0);
    const std::vector<int16_t> left = channel_of(stereo, 0), right = channel_of(stereo, 1);
    for (unsigned lane = 1; lane < 4; lane++) {
        app::LaneFilter filter = app::make_lane_filter(lane);
        std::vector<int16_t> l(left.size()), r(right.size());
        // In two calls, so the state is carried from one block to the next.
        const uint32_t half = uint32_t(left.size() / 2);
        app::filter_lane(filter, stereo.samples.data(), stereo.samples.data() + 1, 2, l.data(), r.data(), half);
        app::filter_lane(filter, stereo.samples.data() + 2 * half, stereo.samples.data() + 2 * half + 1, 2,
                         l.data() + half, r.data() + half, uint32_t(left.size()) - half);
        EXPECT_EQ(l, through_lane(lane, left)) << lane;
        EXPECT_EQ(r, through_lane(lane, right)) << lane;
    }
}

// The plain reading of a lane, one channel at a time: both sections in transposed direct form,
// then the gain and the limiter. `state` gets the sections' state after the last sample.
std::vector<int16_t> plain_lane(unsigned lane, const std::vector<int16_t>& in, double (*state)[2] = nullptr) {
    const app::LaneFilter f = app::make_lane_filter(lane);
    double z[2][2] = {};
    std::vector<int16_t> out;
    for (int16_t x : in) {
        double v = x;
        for (int i = 0; i < 2; i++) {
            const app::Biquad& q = f.sections[i];
            const double y = q.b0 * v + z[i][0];
            z[i][0] = q.b1 * v - q.a1 * y + z[i][1];
            z[i][1] = q.b2 * v - q.a2 * y;
            v = y;
        }
        out.push_back(app::soft_limit(v * f.gain));
    }
    if (state) std::copy(&z[0][0], &z[0][0] + 4, &state[0][0]);
    return out;
}

TEST(Lanes, FiltersExactlyAsThePlainArithmetic) {
    // Loud music, so that the limiter's knee is crossed too, filtered in blocks of uneven sizes.
    Pcm stereo = music(2.0);
    for (int16_t& x : stereo.samples) x = int16_t(std::clamp(x * 3, -32768, 32767));
    const std::vector<int16_t> left = channel_of(stereo, 0), right = channel_of(stereo, 1);
    for (unsigned lane = 1; lane < 4; lane++) {
        app::LaneFilter filter = app::make_lane_filter(lane);
        std::vector<int16_t> l(left.size()), r(right.size());
        size_t at = 0;
        for (const size_t block : {size_t(1), size_t(511), size_t(512), size_t(513), size_t(3000), left.size()}) {
            const uint32_t n = uint32_t(std::min(block, left.size() - at));
            app::filter_lane(filter, stereo.samples.data() + 2 * at, stereo.samples.data() + 2 * at + 1, 2,
                             l.data() + at, r.data() + at, n);
            at += n;
        }
        EXPECT_EQ(l, plain_lane(lane, left)) << lane;
        EXPECT_EQ(r, plain_lane(lane, right)) << lane;
    }
}

TEST(Lanes, TheBankFiltersEveryLaneAsThePlainArithmetic) {
    // The three filtered lanes together, through each build of the bank's code, on music loud
    // enough to cross the limiter's knee: the first blocks only advance the bank, the rest are
    // written in blocks of uneven sizes (a turn of eight frames, and its remainders), with one
    // slot (lane 2's right channel) left out.
    Pcm stereo = music(1.0);
    for (int16_t& x : stereo.samples) x = int16_t(std::clamp(x * 3, -32768, 32767));
    const std::vector<int16_t> left = channel_of(stereo, 0), right = channel_of(stereo, 1);
    const size_t skipped = 1000;
    for (const app::BankCode code : {app::BankCode::Fastest, app::BankCode::Avx2, app::BankCode::Portable}) {
        app::LaneBank bank = app::make_lane_bank();
        app::filter_bank(bank, stereo.samples.data(), stereo.samples.data() + 1, 2, nullptr, 999, code);
        app::filter_bank(bank, stereo.samples.data() + 2 * 999, stereo.samples.data() + 2 * 999 + 1, 2, nullptr, 1,
                         code);
        std::vector<std::vector<int16_t>> out(app::kBankSlots, std::vector<int16_t>(left.size() - skipped, 7));
        size_t at = skipped;
        for (const size_t block :
             {size_t(1), size_t(7), size_t(8), size_t(255), size_t(256), size_t(257), left.size()}) {
            const uint32_t n = uint32_t(std::min(block, left.size() - at));
            int16_t* slots[app::kBankSlots] = {};
            for (int k = 0; k < 6; k++) {
                if (k != 3) slots[k] = out[size_t(k)].data() + (at - skipped);
            }
            app::filter_bank(bank, stereo.samples.data() + 2 * at, stereo.samples.data() + 2 * at + 1, 2, slots, n,
                             code);
            at += n;
        }
        for (unsigned lane = 1; lane < 4; lane++) {
            // The samples, and the state to the last bit: a rounding that differs once (a
            // multiplication and an addition fused, say) seldom moves a sample, but always the state.
            double zl[2][2], zr[2][2];
            const std::vector<int16_t> l = plain_lane(lane, left, zl), r = plain_lane(lane, right, zr);
            const int slot = 2 * int(lane - 1);
            for (int i = 0; i < 2; i++) {
                for (int k = 0; k < 2; k++) {
                    EXPECT_EQ(bank.state[i][k][slot], zl[i][k]) << lane;
                    EXPECT_EQ(bank.state[i][k][slot + 1], zr[i][k]) << lane;
                }
            }
            EXPECT_EQ(out[2 * (lane - 1)], std::vector<int16_t>(l.begin() + skipped, l.end())) << lane;
            if (lane != 2) {
                EXPECT_EQ(out[2 * lane - 1], std::vector<int16_t>(r.begin() + skipped, r.end())) << lane;
            }
        }
        EXPECT_EQ(out[3], std::vector<int16_t>(left.size() - skipped, 7));  // left out: untouched
    }
}

}  // namespace
