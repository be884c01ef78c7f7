#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "net/Net.h"
#include "simd/Dispatch.h"
#include "simd/FitKernels.h"
#include "simd/HessKernels.h"

// The warm grid-point solves of the network designs: one model in
// Hessenberg form solved at every point of a design's grid (or of one of
// the designs' chunks of 24 points), on each kernel level. Args: states
// (5, 6 or 8), points, what is wanted (0 the solutions, 1 the solutions
// back through the transform Q, 2 the responses through an output row),
// level (0 baseline, 1 AVX2, 2 AVX-512).
namespace {

using namespace dravo;

// A family's table of the given level (0 baseline, 1 AVX2, 2 AVX-512);
// null, with the benchmark skipped, where this processor, build or family
// lacks it. A level's table is only asked for where the processor runs it.
template <class Table>
Table const* levelTable(benchmark::State& state, int64_t level, simd::TableOf<Table> baseline,
                        simd::TableOf<Table> avx2, simd::TableOf<Table> avx512 = nullptr) {
    Table const* t = level == 0                                                    ? baseline()
                     : level == 1 && avx2 && simd::best() >= simd::Level::avx2     ? avx2()
                     : level == 2 && avx512 && simd::best() >= simd::Level::avx512 ? avx512()
                                                                                   : nullptr;
    if (!t) state.SkipWithError("level not available");
    return t;
}

template <int n>
void run(benchmark::State& state) {
    const int count = static_cast<int>(state.range(1));
    const int64_t wanted = state.range(2);
    simd::HessKernels const* k =
        levelTable(state, state.range(3), simd::hessBaseline, simd::hessAvx2, simd::hessAvx512);
    if (!k) return;
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-30.0, 30.0);
    double A[n][n], B[n], H[n][n], b[n], Q[n][n];
    for (int i = 0; i < n; ++i) {
        B[i] = d(gen);
        for (int j = 0; j < n; ++j) A[i][j] = d(gen);
    }
    net::hessenbergForm<n>(A, B, H, b, Q);
    double c[n];
    for (int i = 0; i < n; ++i) c[i] = d(gen);
    std::vector<net::cx> s, x(static_cast<size_t>(count * n));
    for (int p = 0; p < count; ++p) s.push_back(net::discretePoint(20.0 + 500.0 * p, 48000.0));
    const simd::HessModel m{n, &H[0][0], b, wanted == 1 ? &Q[0][0] : nullptr, wanted == 2 ? c : nullptr, 0.5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            k->solve(m, reinterpret_cast<const double*>(s.data()), count, reinterpret_cast<double*>(x.data())));
        benchmark::ClobberMemory();
    }
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HessPoints(benchmark::State& state) {
    switch (state.range(0)) {
        case 5: run<5>(state); break;
        case 6: run<6>(state); break;
        default: run<8>(state); break;
    }
}
BENCHMARK(BM_HessPoints)
    ->ArgsProduct({{8}, {48, 24}, {0, 1, 2}, {0, 1, 2}})
    ->ArgsProduct({{6}, {45, 24}, {0, 1, 2}, {0, 1, 2}})
    ->ArgsProduct({{5}, {35, 24}, {0, 1, 2}, {0, 1, 2}});

// The Householder reduction of a design's model, on each level. Args:
// states (5, 6 or 8), level (0 baseline, 1 AVX2, 2 AVX-512).
void BM_Hessenberg(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    simd::HessKernels const* k =
        levelTable(state, state.range(1), simd::hessBaseline, simd::hessAvx2, simd::hessAvx512);
    if (!k) return;
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-30.0, 30.0);
    double A0[64], B0[8], A[64], b[8], Q[64];
    for (double& a : A0) a = d(gen);
    for (double& x : B0) x = d(gen);
    for (auto _ : state) {
        std::copy(A0, A0 + n * n, A);
        std::copy(B0, B0 + n, b);
        k->hessenberg(n, A, b, Q);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Hessenberg)->ArgsProduct({{5, 6, 8}, {0, 1, 2}});

// The matrix products of the designs' exponentials, on each level. Args:
// size, fused (0 or 1), level (0 baseline, 1 AVX2).
void BM_MatrixProduct(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    simd::FitKernels const* k = levelTable(state, state.range(2), simd::fitBaseline, simd::fitAvx2);
    if (!k) return;
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> X(static_cast<size_t>(m * m)), Y(X.size()), Z(X.size());
    for (size_t i = 0; i < X.size(); ++i) {
        X[i] = d(gen);
        Y[i] = d(gen);
    }
    auto product = state.range(1) ? k->mulFma : k->mulPlain;
    for (auto _ : state) {
        product(X.data(), Y.data(), Z.data(), m, m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MatrixProduct)->ArgsProduct({{6, 7, 9}, {0, 1}, {0, 1}});

}  // namespace
