// Evaluation speed. Each position of the bench set is evaluated many times in
// a row with its pawn entry already cached, so the figure is the cost of the
// piece terms, king safety, passed pawns and threats that every node pays.
// eval_key is cleared before each call, which makes the evaluation redo its
// work instead of returning the stored score. Both builds run, the one with
// the population-count instruction (when the processor has it) and the one
// that counts bits in software, and the summed scores must agree.
//
// usage: vard_evalbench [calls per position]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/position.h"
#include "engine/startup.h"
#include "eval/bitcount_builds.h"
#include "eval/eval.h"
#include "platform/platform.h"

namespace {

const char* const Positions[] = {
#include "engine/bench_positions.inc"
};
constexpr int PositionCount = int(sizeof(Positions) / sizeof(Positions[0]));

struct Result {
    int positions;
    double seconds;
    i64 score_sum;
};

template <void (*Evaluate)(), bool Report>
Result run(int calls) {
    Result r{0, 0.0, 0};
    for (int i = 0; i < PositionCount; ++i) {
        char why[128];
        if (!setup_position(Positions[i], why, sizeof why)) {
            if (Report) std::printf("skipped %s: %s\n", Positions[i], why);
            continue;
        }
        ++r.positions;
        cur->eval_key = 0;
        Evaluate();  // fills the pawn entry: every timed call finds it cached
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < calls; ++n) {
            cur->eval_key = 0;
            Evaluate();
            r.score_sum += cur->score;
        }
        const auto end = std::chrono::steady_clock::now();
        r.seconds += std::chrono::duration<double>(end - start).count();
    }
    return r;
}

void report(const char* name, const Result& r, int calls) {
    const double evals = double(calls) * r.positions;
    std::printf("%-28s %10.0f evaluations in %7.3f s: %12.0f evaluations/second\n", name, evals,
                r.seconds, evals / r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (calls < 1) {
        std::fprintf(stderr, "usage: vard_evalbench [calls per position]\n");
        return 2;
    }
    init_tables();
    const Result sw = run<eval_sw::evaluate, true>(calls);
    std::printf("%d of %d positions accepted, %d calls each\n", sw.positions, PositionCount, calls);
    report("software bit count", sw, calls);
    if (!platform::cpu_has_popcnt()) {
        std::printf("no population-count instruction: hardware build skipped\n");
        return 0;
    }
    const Result hw = run<eval_hw::evaluate, false>(calls);
    report("population-count build", hw, calls);
    if (hw.score_sum != sw.score_sum) {
        std::printf("the builds disagree: score sums %lld and %lld\n", (long long)hw.score_sum,
                    (long long)sw.score_sum);
        return 1;
    }
    std::printf("score sums agree (%lld)\n", (long long)hw.score_sum);
    return 0;
}
