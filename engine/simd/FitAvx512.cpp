#include "simd/FitKernels.h"

// The AVX-512 re-fit table (see simd/FitAvx512Common.h): the kernels whose
// data fill eight lanes, the phase updates in simd/FitPhasesAvx512.cpp, the
// cost and normal equations in simd/FitNormalAvx512.cpp, the factorisation
// in simd/FitQrAvx512.cpp and the matrix products in
// simd/FitProductAvx512.cpp;
// every other entry is the AVX2 table's.
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <complex>

#include "simd/FitAvx512Common.h"

namespace dravo::simd {

namespace {

using avx512::kW;
using avx512::lanesBelow;
using avx512::loadPart;
using avx512::storePart;

// As the AVX2 kernel: where k is a power of two (with a normal reciprocal)
// the quotient is the product by 1 / k, the same real value.
template <bool byReciprocal>
void taylorTermOf(double const* product, int n, double k, double* term, double* sum) {
    const __m512d r = _mm512_set1_pd(1.0 / k), divisor = _mm512_set1_pd(k);
    for (int i = 0; i < n; i += kW) {
        const __m512d x = loadPart(product, i, n);
        const __m512d t = byReciprocal ? _mm512_mul_pd(x, r) : _mm512_div_pd(x, divisor);
        storePart(t, term, i, n);
        storePart(_mm512_add_pd(loadPart(sum, i, n), t), sum, i, n);
    }
}

void taylorTerm(double const* product, int n, double k, double* term, double* sum) {
    if (reciprocalIsExact(k))
        taylorTermOf<true>(product, n, k, term, sum);
    else
        taylorTermOf<false>(product, n, k, term, sum);
}

// The rows run end to end: the divisor repeats every 2m entries, so each
// vector of the flat data takes its lanes from a copy that runs a vector on.
void divideRows(double* regress, int count, int m, double const* divisor) {
    alignas(64) double twice[2 * kFitMaxUnknowns + kW];
    const int n = 2 * m;
    for (int i = 0; i < n + kW; ++i) twice[i] = divisor[i % n];
    const int total = n * count;
    for (int i = 0, at = 0; i < total; i += kW) {  // at: the position of i within its row
        storePart(_mm512_div_pd(loadPart(regress, i, total), _mm512_loadu_pd(twice + at)), regress, i, total);
        for (at += kW; at >= n;) at -= n;
    }
}

// The quotients eight entries and the magnitudes eight solutions at a
// time, each magnitude's squares summed real part first as the AVX2
// kernel's pairwise sums take them; a maximum takes the new value only
// where it is larger (max_pd keeps its second operand on a NaN).
void pointRow(double const* g, int n, double mag, double* row, double* colMax) {
    const __m512d vm = _mm512_set1_pd(mag);
    for (int i = 0; i < 2 * n; i += kW) storePart(_mm512_div_pd(loadPart(g, i, 2 * n), vm), row, i, 2 * n);
    const __m512i re = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), im = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    for (int c = 0; c < n; c += kW) {
        const __mmask8 live = lanesBelow(n - c);
        const __m512d a = loadPart(g, 2 * c, 2 * n), b = loadPart(g, 2 * c + kW, 2 * n);
        const __m512d a2 = _mm512_mul_pd(a, a), b2 = _mm512_mul_pd(b, b);
        const __m512d q = _mm512_add_pd(_mm512_permutex2var_pd(a2, re, b2), _mm512_permutex2var_pd(a2, im, b2));
        __m512d r = _mm512_maskz_sqrt_pd(live, q);  // (GCC 12 warns on the unmasked form)
        const __mmask8 inRange = _mm512_cmp_pd_mask(q, _mm512_set1_pd(1e-290), _CMP_GT_OQ) &
                                 _mm512_cmp_pd_mask(q, _mm512_set1_pd(1e290), _CMP_LT_OQ);
        if ((inRange & live) != live) {  // some need the complex absolute value
            alignas(64) double rs[kW];
            _mm512_store_pd(rs, r);
            for (int j = 0; j < kW && c + j < n; ++j)
                if (!((inRange >> j) & 1)) rs[j] = std::abs(std::complex<double>(g[2 * (c + j)], g[2 * (c + j) + 1]));
            r = _mm512_load_pd(rs);
        }
        storePart(_mm512_maskz_max_pd(live, r, loadPart(colMax, c, n)), colMax, c, n);
    }
}

}  // namespace

// Built on first use with this level's instructions: the dispatcher asks
// for it only once it has chosen this level.
FitKernels const* fitAvx512() {
    static const FitKernels table = [] {
        FitKernels t = *fitAvx2();
        t.phases = avx512::phases;
        t.logCost = avx512::logCost;
        t.normal = avx512::normal;
        t.phasesOf = avx512::phasesOf;
        t.qrFactor = avx512::qrFactor;
        t.taylorTerm = taylorTerm;
        t.mulPlain = avx512::mul<false>;
        t.mulFma = avx512::mul<true>;
        t.divideRows = divideRows;
        t.pointRow = pointRow;
        return t;
    }();
    return &table;
}

}  // namespace dravo::simd

#else

namespace dravo::simd {

FitKernels const* fitAvx512() { return nullptr; }

}  // namespace dravo::simd

#endif
