// EmitElement against a scripted timer: returns on the deadline grid, each
// element's tone heard three calls after its request, late calls skipped
// without shifting the rest, and the 32-bit clock's wrap rule.
#include <gtest/gtest.h>

#include <vector>

#include "tx/output_stage.h"
#include "tx/tone_pipeline.h"

namespace {

struct FakeTimer {
    uint64_t pos = 0;
    uint32_t cur = 65536;     // half period in progress
    uint16_t pending = 0;
    std::vector<uint64_t> boundaries;
    std::vector<uint32_t> halves;   // length of the half period starting at each boundary
};
FakeTimer g_timer;

bool FakeStart(uint16_t d) {
    g_timer = FakeTimer{};
    g_timer.cur = tx::DivisorUnits(d);
    g_timer.pending = d;
    return true;
}
void FakeLoad(uint16_t d) { g_timer.pending = d; }
uint64_t FakeWait() {
    g_timer.pos += g_timer.cur;
    g_timer.cur = tx::DivisorUnits(g_timer.pending);
    g_timer.boundaries.push_back(g_timer.pos);
    g_timer.halves.push_back(g_timer.cur);
    return g_timer.pos;
}
uint64_t FakePosition() { return g_timer.pos; }

struct Call {
    uint16_t tone;
    uint32_t dur;
};

struct Result {
    std::vector<uint64_t> returns;    // position at each return
    std::vector<uint64_t> deadlines;  // time of each call's deadline
};

// Runs the calls from a fresh start; late[k] units are lost before call k.
Result RunCalls(const std::vector<Call>& calls, const std::vector<uint64_t>& late = {}) {
    tx::ResetOutputState();
    tx::OutputBackend b;
    b.start = FakeStart;
    b.load = FakeLoad;
    b.wait_boundary = FakeWait;
    b.position = FakePosition;
    tx::g_output.backend = b;
    tx::g_output.current_divisor = 795;
    tx::StartToneOutput();
    tx::StartPipeline(795, false, 0xFFFF0000u - calls[0].dur, calls[0].dur);
    Result r;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        if (k < late.size()) g_timer.pos += late[k];
        r.deadlines.push_back(0xFFFFFFFFull - tx::g_pipe.DL);
        tx::g_pipe.T0 = calls[k].tone;
        tx::g_pipe.DUR = calls[k].dur;
        tx::EmitElement();
        r.returns.push_back(g_timer.pos);
    }
    return r;
}

std::vector<Call> ToneSteps(std::size_t n) {
    const uint16_t tones[] = {994, 795, 627, 519, 1084, 917};
    std::vector<Call> calls;
    for (std::size_t k = 0; k < n; ++k) calls.push_back({tones[k % 6], static_cast<uint32_t>(9000 + 700 * (k % 5))});
    return calls;
}

TEST(EmitElement, ReturnsOnTheDeadlineGrid) {
    const auto calls = ToneSteps(40);
    const Result r = RunCalls(calls);
    for (std::size_t k = 0; k < calls.size(); ++k) {
        if (k > 0) {
            EXPECT_EQ(r.deadlines[k] - r.deadlines[k - 1], calls[k - 1].dur) << k;
        }
        // Each call returns at the first boundary past its deadline.
        EXPECT_GT(r.returns[k], r.deadlines[k]) << k;
        EXPECT_LE(r.returns[k], r.deadlines[k] + 1084) << k;
    }
    EXPECT_EQ(tx::g_pipe.skipped, 0u);
}

TEST(EmitElement, ToneHeardThreeCallsAfterItsRequest) {
    const auto calls = ToneSteps(40);
    const Result r = RunCalls(calls);
    // Between the returns of call k-1 and call k the wave runs at the tone of
    // call k-3; only the last half periods turn towards the next tone.
    for (std::size_t k = 4; k < calls.size(); ++k) {
        std::vector<uint32_t> inside;
        for (std::size_t i = 0; i < g_timer.boundaries.size(); ++i) {
            if (g_timer.boundaries[i] >= r.returns[k - 1] && g_timer.boundaries[i] + g_timer.halves[i] <= r.returns[k])
                inside.push_back(g_timer.halves[i]);
        }
        ASSERT_GE(inside.size(), 4u) << k;
        for (std::size_t i = 1; i + 2 < inside.size(); ++i) EXPECT_EQ(inside[i], calls[k - 3].tone) << k << " " << i;
    }
}

TEST(EmitElement, LateCallsAreSkippedWithoutShiftingTheRest) {
    const auto calls = ToneSteps(40);
    const Result on_time = RunCalls(calls);
    std::vector<uint64_t> late(40, 0);
    late[10] = 3 * 9000 + 2000 + 9000;  // the screen stalled for several elements
    const Result r = RunCalls(calls, late);
    EXPECT_GE(tx::g_pipe.skipped, 2u);
    EXPECT_LE(tx::g_pipe.skipped, 5u);
    for (std::size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(r.deadlines[k], on_time.deadlines[k]) << k;
    for (std::size_t k = 16; k < calls.size(); ++k) {
        EXPECT_GT(r.returns[k], r.deadlines[k]) << k;
        EXPECT_LE(r.returns[k], r.deadlines[k] + 1084) << k;
    }
}

TEST(EmitElement, ClockWrapRule) {
    tx::ResetOutputState();
    tx::OutputBackend b;
    b.position = FakePosition;
    tx::g_output.backend = b;
    g_timer = FakeTimer{};
    tx::StartPipeline(0, false, 0, 1);
    EXPECT_EQ(tx::ReadClock(), 0xFFFFFFFFu);  // the same instant as the start: no wrap
    g_timer.pos = 100;
    EXPECT_EQ(tx::ReadClock(), 0xFFFFFFFFu - 100);
    g_timer.pos = 65536 + 100;  // exactly one count period later reads the same count
    EXPECT_EQ(tx::ReadClock(), 0xFFFFFFFFu - 65536 - 100);
    g_timer.pos = 65536 + 60000;
    EXPECT_EQ(tx::ReadClock(), 0xFFFFFFFFu - 65536 - 60000);
}

}  // namespace
