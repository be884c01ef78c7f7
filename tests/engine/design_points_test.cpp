#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "net/Grid.h"
#include "tf/NetDesign.h"
#include "tm/NetDesign.h"
#include "tq/NetDesign.h"

// The designers keep their grids' discrete points between designs; a cold
// design must still depend on nothing but its controls and the rate the
// designer was last prepared at.
namespace {

using namespace dravo;
using cx = std::complex<double>;

// The kept points are the ones computed afresh, through moves and rate
// changes (a rate change moves every point, even one at the same frequency).
TEST(DesignPoints, KeptPointsAreTheFreshOnes) {
    net::DiscretePoints<4> kept;
    double f[4] = {0.0, 20.0, 1000.0, 19000.0};
    const auto expectFresh = [&](const cx* z, double fs) {
        for (int p = 0; p < 4; ++p) {
            const cx want = net::discretePoint(f[p], fs);
            EXPECT_EQ(std::memcmp(&z[p], &want, sizeof want), 0) << f[p] << " " << fs;
        }
    };
    expectFresh(kept.update(f, 4, 48000.0), 48000.0);
    f[1] = 25.0;
    f[3] = 21000.0;
    expectFresh(kept.update(f, 4, 48000.0), 48000.0);
    expectFresh(kept.update(f, 4, 96000.0), 96000.0);
    expectFresh(kept.values(), 96000.0);
}

// Designs the controls a cold at the rate the designer was last prepared at.
template <class Design, class Coef, class Controls>
using ColdDesign = std::function<Coef(Design&, const Controls&)>;

// A design at b after designs at a (same corners, other rate) and at c (same
// rate, other corners), and by a copy whose original then moved on, is the
// one a fresh designer makes at b.
template <class Design, class Coef, class Controls>
void expectOwnPoints(const ColdDesign<Design, Coef, Controls>& cold, const Controls& b, const Controls& c) {
    const auto same = [](const Coef& x, const Coef& y) { return std::memcmp(&x, &y, sizeof(Coef)) == 0; };
    auto fresh = std::make_unique<Design>();
    fresh->prepare(96000.0);
    const Coef want = cold(*fresh, b);

    auto used = std::make_unique<Design>();
    used->prepare(48000.0);
    cold(*used, b);
    used->prepare(96000.0);
    cold(*used, c);
    EXPECT_TRUE(same(cold(*used, b), want));

    auto copy = std::make_unique<Design>(*used);
    used->prepare(44100.0);
    cold(*used, c);
    EXPECT_TRUE(same(cold(*copy, b), want));
    cold(*copy, c);
    EXPECT_TRUE(same(cold(*copy, b), want));
}

TEST(DesignPoints, FilterDesignsUseTheirOwnRatesPoints) {
    const ColdDesign<tf::NetDesign, tf::NetCoef, tf::Controls> cold = [](tf::NetDesign& d, const tf::Controls& at) {
        tf::NetCoef out{};
        EXPECT_TRUE(d.design(at, out, false));
        return out;
    };
    expectOwnPoints(cold, tf::Controls{4.0, 6.0}, tf::Controls{2.5, 8.0});
}

TEST(DesignPoints, ShelfDesignsUseTheirOwnRatesPoints) {
    const ColdDesign<tq::NetDesign, tq::NetCoef, tq::Controls> cold = [](tq::NetDesign& d, const tq::Controls& at) {
        tq::NetCoef out{};
        EXPECT_TRUE(d.design(at, out, false));
        return out;
    };
    expectOwnPoints(cold, tq::Controls{1, 0.5, 0.2, 3, 0.6, 0.4, 1, 0.3},
                    tq::Controls{2, 0.3, 0.1, 5, 0.8, 0.7, 2, 0.1});
}

TEST(DesignPoints, MidDesignsUseTheirOwnRatesPoints) {
    const ColdDesign<tm::NetDesign, tm::NetCoef, tm::Controls> cold = [](tm::NetDesign& d, const tm::Controls& at) {
        tm::NetCoef out{};
        EXPECT_TRUE(d.design(at, false, out));
        return out;
    };
    expectOwnPoints(cold, tm::Controls{2, 4, 6, 8, 3, 5}, tm::Controls{1, 3, 3, 5, 2, 7});
}

}  // namespace
