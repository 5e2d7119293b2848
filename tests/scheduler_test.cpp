// scheduler_test.cpp - the coefficient scheduler: which bands each frame
// designs, the run's count and cursor, and whether the frame is filtered.
//
// Frames are driven through the engine (peq_init, then peq_coef_generate) on
// an instance zeroed here as peq_ppp_init would. Before the scheduler runs,
// every coefficient record is overwritten with a pattern no design produces;
// a record that differs afterwards was designed in that frame. The others get
// their contents back, so the instance goes on as if nothing had been marked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "filter_design.h"
#include "para_eq.h"

bool operator==(const FILTER_COEF_FIXED &x, const FILTER_COEF_FIXED &y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
}
bool operator!=(const FILTER_COEF_FIXED &x, const FILTER_COEF_FIXED &y) { return !(x == y); }
std::ostream &operator<<(std::ostream &os, const FILTER_COEF_FIXED &c) {
    return os << "{a1 " << c.a1 << ", b0 " << c.b0 << ", b2 " << c.b2 << ", scalefactor "
              << c.scalefactor << ", a2 " << c.a2 << ", b1 " << c.b1 << "}";
}

namespace {

using Band = std::pair<int, int>;  // (group, band)
using Bands = std::vector<Band>;

// Bands first..last of group g, in order.
Bands bands(int g, int first, int last) {
    Bands out;
    for (int b = first; b <= last; ++b) out.emplace_back(g, b);
    return out;
}

Bands operator+(Bands a, const Bands &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr FILTER_COEF_FIXED kMark = {0x5A5A5A01, 0x5A5A5A02, 0x5A5A5A03,
                                     0x5A5A5A04, 0x5A5A5A05, 0x5A5A5A06};
constexpr FILTER_COEF_FIXED kPassThrough = {0, 1 << 29, 0, 4, 0, 0};

// A realisable band at 32 kHz and above, different for every position:
// peaking, low shelf and high shelf in turn.
FILTER_PARA band_at(int g, int b) {
    return {(400 + 900 * b + 70 * g) * 10, 30 + 7 * b - 11 * g, 7 + b, b % 3};
}

FILTER_COEF_FIXED designed(PEQ_I32 rate, FILTER_PARA p) {
    FILTER_COEF_FIXED c = kMark;
    generate_coef(rate, &p, &c);
    return c;
}

struct Observed {
    const char *path;
    Bands designed;
    PEQ_I32 band_left, calgrpindex, calbandindex;
    PEQ_BOOL coef_ready, calculate_flag;
};

struct Expected {
    const char *path;
    Bands designed;
    PEQ_I32 band_left;
    Band cursor;
    bool coef_ready, calculate_flag;
};

class Scheduler : public testing::Test {
protected:
    Scheduler() {
        PPP_INPUTPARA &in = pl.ppp_inputpara;
        in.samplerate = 48000;
        in.bitwidth = 16;
        pl.channelnumber = 2;
        pl.peqenablemask = 3;
        pl.calbandsperfrm = 4;
    }

    // Manual mode with the given bands per group, every band from band_at.
    void layout(std::vector<PEQ_I32> counts) {
        for (int i = 0; i < NGROUPS; ++i) {
            const bool used = i < static_cast<int>(counts.size());
            pl.bandspergroup[i] = used ? counts[static_cast<size_t>(i)] : 0;
            for (int j = 0; j < BANDSINGRP; ++j) pl.group_band[i][j] = band_at(i, j);
        }
    }

    Observed frame() {
        peq_init(g.get(), &pl);
        Observed o{};
        o.path = g->sampleratechange ? "restart" : (!g->coef_ready ? "continue" : "idle");
        FILTER_COEF_FIXED before[NGROUPS][BANDSINGRP];
        std::memcpy(before, g->filter_coef, sizeof before);
        for (auto &grp : g->filter_coef) {
            for (auto &c : grp) c = kMark;
        }
        peq_coef_generate(g.get());
        for (int i = 0; i < NGROUPS; ++i) {
            for (int j = 0; j < BANDSINGRP; ++j) {
                if (g->filter_coef[i][j] == kMark) {
                    g->filter_coef[i][j] = before[i][j];
                } else {
                    o.designed.emplace_back(i, j);
                }
            }
        }
        o.band_left = g->band_left;
        o.calgrpindex = g->calgrpindex;
        o.calbandindex = g->calbandindex;
        o.coef_ready = g->coef_ready;
        o.calculate_flag = g->calculate_flag;
        return o;
    }

    void expect_frame(int number, const Expected &e) {
        SCOPED_TRACE(testing::Message() << "frame " << number);
        const Observed o = frame();
        EXPECT_STREQ(o.path, e.path);
        EXPECT_EQ(o.designed, e.designed);
        EXPECT_EQ(o.band_left, e.band_left);
        EXPECT_EQ(Band(o.calgrpindex, o.calbandindex), e.cursor);
        EXPECT_EQ(o.coef_ready, e.coef_ready ? PEQ_TRUE : PEQ_FALSE);
        EXPECT_EQ(o.calculate_flag, e.calculate_flag ? PEQ_TRUE : PEQ_FALSE);
    }

    // Frames first, first + 1, ... in turn.
    void expect_frames(int first, const std::vector<Expected> &frames) {
        for (size_t f = 0; f < frames.size(); ++f) {
            expect_frame(first + static_cast<int>(f), frames[f]);
        }
    }

    // Every band of the layout holds its design at the given rate.
    void expect_all_designed_at(PEQ_I32 rate) {
        for (int i = 0; i < g->totalgrpnum; ++i) {
            for (int j = 0; j < g->grpinfo[i]; ++j) {
                SCOPED_TRACE(testing::Message() << "band (" << i << ", " << j << ")");
                EXPECT_EQ(g->filter_coef[i][j], designed(rate, g->filter_para[i][j]));
            }
        }
    }

    std::unique_ptr<Global_structure> g = std::make_unique<Global_structure>();  // zeroed
    PEQ_PL pl{};
};

constexpr bool T = true, F = false;

// Three groups of ten bands, budget 4, from the first frame.
TEST_F(Scheduler, WorkedTimeline) {
    layout({10, 10, 10});
    expect_frames(1, {
        {"restart", bands(0, 0, 3), 26, {0, 4}, F, T},
        {"continue", bands(0, 4, 7), 22, {0, 8}, F, T},
        {"continue", bands(0, 8, 9) + bands(1, 0, 1), 18, {1, 2}, F, T},
        {"continue", bands(1, 2, 5), 14, {1, 6}, F, T},
        {"continue", bands(1, 6, 9), 10, {2, 0}, F, T},
        {"continue", bands(2, 0, 3), 6, {2, 4}, F, T},
        {"continue", bands(2, 4, 7), 2, {2, 8}, F, T},
        {"continue", bands(2, 8, 9), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    expect_all_designed_at(48000);
}

TEST_F(Scheduler, FiveBandsBudgetTwoEndsWithOneBandFiltered) {
    layout({5});
    pl.calbandsperfrm = 2;
    expect_frames(1, {
        {"restart", bands(0, 0, 1), 3, {0, 2}, F, T},
        {"continue", bands(0, 2, 3), 1, {0, 4}, F, T},
        {"continue", bands(0, 4, 4), 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

TEST_F(Scheduler, BudgetOneFiltersEveryFrameOfTheRun) {
    layout({3});
    pl.calbandsperfrm = 1;
    expect_frames(1, {
        {"restart", bands(0, 0, 0), 2, {0, 1}, F, F},
        {"continue", bands(0, 1, 1), 1, {0, 2}, F, F},
        {"continue", bands(0, 2, 2), 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

TEST_F(Scheduler, ShortGroupInTheMiddle) {
    layout({10, 3, 10});
    expect_frames(1, {
        {"restart", bands(0, 0, 3), 19, {0, 4}, F, T},
        {"continue", bands(0, 4, 7), 15, {0, 8}, F, T},
        {"continue", bands(0, 8, 9) + bands(1, 0, 1), 11, {1, 2}, F, T},
        {"continue", bands(1, 2, 2) + bands(2, 0, 2), 7, {2, 3}, F, T},
        {"continue", bands(2, 3, 6), 3, {2, 7}, F, T},
        {"continue", bands(2, 7, 9), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

TEST_F(Scheduler, RateChangeRestartsTheRun) {
    layout({10, 10});
    expect_frames(1, {
        {"restart", bands(0, 0, 3), 16, {0, 4}, F, T},
        {"continue", bands(0, 4, 7), 12, {0, 8}, F, T},
    });
    pl.ppp_inputpara.samplerate = 44100;
    expect_frames(3, {
        {"restart", bands(0, 0, 3), 16, {0, 4}, F, T},
        {"continue", bands(0, 4, 7), 12, {0, 8}, F, T},
        {"continue", bands(0, 8, 9) + bands(1, 0, 1), 8, {1, 2}, F, T},
        {"continue", bands(1, 2, 5), 4, {1, 6}, F, T},
        {"continue", bands(1, 6, 9), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    expect_all_designed_at(44100);
}

TEST_F(Scheduler, NewSceneRestartsFromItsFirstBand) {
    pl.premode = 1;  // ten bands
    expect_frame(1, {"restart", bands(0, 0, 3), 6, {0, 4}, F, T});
    pl.premode = 2;  // five bands
    expect_frames(2, {
        {"continue", bands(0, 0, 3), 1, {0, 4}, F, T},
        {"continue", bands(0, 4, 4), 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    for (int b = 0; b < 5; ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b);
        EXPECT_EQ(g->filter_coef[0][b], designed(48000, scene[1].filterPara[b]));
    }
}

TEST_F(Scheduler, BudgetBeyondTheRunDesignsItInOneFrame) {
    layout({10, 5});
    pl.calbandsperfrm = 100;
    expect_frames(1, {
        {"restart", bands(0, 0, 9) + bands(1, 0, 4), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

TEST_F(Scheduler, NegativeBudgetDesignsTheWholeRun) {
    layout({10, 10});
    pl.calbandsperfrm = -1;
    expect_frames(1, {
        {"restart", bands(0, 0, 9) + bands(1, 0, 9), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

TEST_F(Scheduler, BudgetZeroDesignsNothingAndKeepsTheFlag) {
    layout({10});
    pl.calbandsperfrm = 0;
    expect_frames(1, {
        {"restart", {}, 10, {0, 0}, F, F},
        {"continue", {}, 10, {0, 0}, F, F},
        {"continue", {}, 10, {0, 0}, F, F},
    });
    // In a run under way a spent budget leaves calculate_flag as it was, and
    // the run goes on where it stopped once the budget is back.
    pl.calbandsperfrm = 4;
    expect_frame(4, {"continue", bands(0, 0, 3), 6, {0, 4}, F, T});
    pl.calbandsperfrm = 0;
    expect_frames(5, {
        {"continue", {}, 6, {0, 4}, F, T},
        {"continue", {}, 6, {0, 4}, F, T},
    });
    pl.calbandsperfrm = 4;
    expect_frame(7, {"continue", bands(0, 4, 7), 2, {0, 8}, F, T});
}

// No band in use: the run ends in its first frame, and every frame takes the
// filtering path with nothing to apply.
TEST_F(Scheduler, NoBandInUseEndsTheRunAtOnce) {
    layout({});
    expect_frames(1, {
        {"restart", {}, 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

// ---------------------------------------------------------------------------
// Unrealisable bands: the pass-through section instead of a design, counted.

TEST(DesignBand, UnrealisableBandsPassTheSignal) {
    struct Case {
        const char *what;
        PEQ_I32 rate;
        FILTER_PARA band;
        bool realisable;
    };
    const Case cases[] = {
        {"peaking", 48000, {10000, 60, 10, 0}, T},
        {"low shelf", 48000, {10000, 60, 10, 1}, T},
        {"high shelf", 48000, {10000, -60, 10, 2}, T},
        {"just below half the rate", 48000, {239999, 60, 10, 0}, T},
        {"at half the rate", 48000, {240000, 60, 10, 0}, F},
        {"16 kHz at 32 kHz", 32000, {160000, 60, 10, 0}, F},
        {"above half the rate", 8000, {160000, 60, 10, 1}, F},
        {"Fc 0", 48000, {0, 60, 10, 0}, F},
        {"Fc negative", 48000, {-10, 60, 10, 2}, F},
        {"rate 0", 0, {10000, 60, 10, 0}, F},
        {"rate negative", -48000, {10000, 60, 10, 1}, F},
        {"peaking with Q 0", 48000, {10000, 60, 0, 0}, F},
        {"peaking with Q negative", 48000, {10000, 60, -5, 0}, F},
        {"shelf with Q 0", 48000, {10000, 60, 0, 1}, T},
        {"crossover type", 48000, {10000, 60, 10, 3}, F},
        {"type 5", 48000, {10000, 60, 10, 5}, F},
        {"type -1", 48000, {10000, 60, 10, -1}, F},
        // 5 x rate overflows 32 bits here; the band is well below half the rate.
        {"rate 500 MHz", 500000000, {2000000000, 60, 10, 0}, T},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FILTER_COEF_FIXED got = kMark;
        peq_design_band(c.rate, &c.band, &got);
        EXPECT_EQ(got, c.realisable ? designed(c.rate, c.band) : kPassThrough);
    }
    // The designer called directly keeps its own behaviour for such a band:
    // not a section that passes the signal.
    EXPECT_NE(designed(32000, {160000, 60, 10, 0}), kPassThrough);
}

TEST_F(Scheduler, UnrealisableBandsAreCountedAndNotDetectedAgain) {
    pl.ppp_inputpara.samplerate = 32000;
    layout({6});
    pl.group_band[0][0] = {160000, 60, 10, 0};  // 16 kHz at 32 kHz
    pl.group_band[0][1] = {0, 60, 10, 0};
    pl.group_band[0][2] = {10000, 60, 10, 7};
    pl.group_band[0][3] = {10000, 60, 0, 0};
    pl.group_band[0][5] = {10000, 60, 10, 3};
    expect_frames(1, {
        {"restart", bands(0, 0, 3), 2, {0, 4}, F, T},
        {"continue", bands(0, 4, 5), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    EXPECT_EQ(g->firstchangeflag, PEQ_FALSE);
    for (int b : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << "band " << b);
        EXPECT_EQ(g->filter_coef[0][b], kPassThrough);
        EXPECT_TRUE(compfilpara(g->filter_para_pre[0][b], pl.group_band[0][b]));
    }
    EXPECT_EQ(g->filter_coef[0][4], designed(32000, pl.group_band[0][4]));
}

// ---------------------------------------------------------------------------
// A changed band reaches its coefficients in the idle frame that brings it.

TEST_F(Scheduler, ChangedBandIsAppliedInTheIdleFrameAndFiltered) {
    layout({5});
    expect_frames(1, {
        {"restart", bands(0, 0, 3), 1, {0, 4}, F, T},
        {"continue", bands(0, 4, 4), 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    pl.group_band[0][2].Gain = -75;
    expect_frame(4, {"idle", bands(0, 2, 2), 0, {0, 0}, T, F});
    EXPECT_EQ(g->filter_coef[0][2], designed(48000, pl.group_band[0][2]));
    EXPECT_TRUE(compfilpara(g->filter_para_pre[0][2], pl.group_band[0][2]));
    EXPECT_EQ(g->firstchangeflag, PEQ_FALSE);
    expect_frame(5, {"idle", {}, 0, {0, 0}, T, F});

    // Two bands changed in one frame: one per idle frame, in band order.
    pl.group_band[0][1].Fc = 12340;
    pl.group_band[0][3].Q_value = 25;
    expect_frames(6, {
        {"idle", bands(0, 1, 1), 0, {0, 0}, T, F},
        {"idle", bands(0, 3, 3), 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    EXPECT_EQ(g->filter_coef[0][1], designed(48000, pl.group_band[0][1]));
    EXPECT_EQ(g->filter_coef[0][3], designed(48000, pl.group_band[0][3]));

    // A change to an unrealisable band gives the pass-through section.
    pl.group_band[0][4].Fc = 0;
    expect_frame(9, {"idle", bands(0, 4, 4), 0, {0, 0}, T, F});
    EXPECT_EQ(g->filter_coef[0][4], kPassThrough);
    expect_frame(10, {"idle", {}, 0, {0, 0}, T, F});
}

// ---------------------------------------------------------------------------
// Runs always end.

// A change of rate in a frame with budget 0 designs nothing, but the run it
// begins starts from (0, 0): once the budget is back every band is designed
// at the new rate and the run ends (a cursor left at (0, 4) would pass the
// last group with four bands still counted, and the run would never end).
TEST_F(Scheduler, RestartWithBudgetZeroStillEndsOnceTheBudgetIsBack) {
    layout({10, 10});
    expect_frame(1, {"restart", bands(0, 0, 3), 16, {0, 4}, F, T});
    pl.ppp_inputpara.samplerate = 44100;
    pl.calbandsperfrm = 0;
    expect_frame(2, {"restart", {}, 20, {0, 0}, F, T});
    pl.calbandsperfrm = 4;
    expect_frames(3, {
        {"continue", bands(0, 0, 3), 16, {0, 4}, F, T},
        {"continue", bands(0, 4, 7), 12, {0, 8}, F, T},
        {"continue", bands(0, 8, 9) + bands(1, 0, 1), 8, {1, 2}, F, T},
        {"continue", bands(1, 2, 5), 4, {1, 6}, F, T},
        {"continue", bands(1, 6, 9), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    expect_all_designed_at(44100);
}

// A run under way whose layout empties ends in that frame with nothing
// designed; a later layout begins a new run.
TEST_F(Scheduler, RunWithNothingLeftEndsAtOnce) {
    layout({10});
    expect_frame(1, {"restart", bands(0, 0, 3), 6, {0, 4}, F, T});
    layout({});
    expect_frames(2, {
        {"continue", {}, 0, {0, 0}, T, F},
        {"idle", {}, 0, {0, 0}, T, F},
    });
    layout({3});
    expect_frames(4, {
        {"continue", bands(0, 0, 2), 0, {0, 0}, T, T},
        {"idle", {}, 0, {0, 0}, T, F},
    });
}

}  // namespace
