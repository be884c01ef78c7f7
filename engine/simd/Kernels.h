#pragma once

// The vector kernels of the engine, one table per instruction-set level.
// Every level computes the same quantities: the baseline kernels reproduce
// the engine's plain scalar code exactly, the others differ from them in
// rounding only (other summation orders, fused multiply-adds, the vector
// maths library), far below what any output can show.
namespace dravo::simd {

// In ascending order: a level runs on every processor that runs a higher one.
enum class Level { baseline, avx2, avx512 };

// The constants of the mid section's memoryless non-linear stages.
struct MidCurve {
    double k2, k3, invTubeKnee2, tubeClamp;  // tube
    double invFluxGain;                      // transformer
    double centre, invWidth, scale, rest;    // bias curve
    double pos, neg, e, floor;               // soft limit
};

// The shelf section's output stage: its constants and the walk of its
// stage values (shelf b0, b1, a1, make-up, level, mix), which take their
// steps once per sample while walking and are left where they end.
struct ShelfOutput {
    double stage[6], steps[6];
    bool walking;
    double rolloff[5];  // b0, b1, b2, a1, a2
    double dcCoef, smoothCoef, k2, k3, invTubeKnee2;
    bool transformer;
    double leak, toFlux, fromFlux, ka, invKa2, kb, invKb2;
};

// The compressor's output stage: the constants that turn a sub-sample's
// gain into the FET element's and the shaping's quantities, and where they
// go (clip per sub-sample, the others per lane).
struct FetLaw {
    double D, invKneeSpan, evenRest, satK, capGrow;
    double hiScale, loScale;  // the shaping's upper and lower clamps over the weight's growth
    bool clipOn;
    double clipGate, clipSpan;
};
struct FetLanes {
    double *clip, *zr, *cn, *ce, *hi, *lo;
};

struct Kernels {
    Level level;
    // taps . x over n entries.
    double (*dot)(double const* taps, double const* x, int n);
    // The same taps against two windows: out[0] = taps . x0, out[1] = taps . x1.
    void (*dot2)(double const* taps, double const* x0, double const* x1, int n, double* out);
    // Soft-knee limit of n levels: out[i] = (1 + q[i]^p)^negInvP where
    // q[i] > floor, else 1. whole is p when p is a whole number (the power
    // is then taken by products), else 0.
    void (*softKnee)(double const* q, int n, double floor, double p, int whole, double negInvP, double* out);
    // Polyphase interpolation of n samples: for each i and p < phases (at
    // most 4), out[i phases + p] = sum over j < slots of taps[4 j + p] x[i + j].
    // The rows are those of a symmetric kernel, as upsampleRun's are (row p
    // at slot j in taps[4 j + p]). The baseline sums in ascending j.
    void (*interpolate)(double const* taps, int slots, int phases, double const* x, int n, double* out);
    // Two knees of n values (out may be phi): with s = phi[i]^2, out[i] =
    // ka s / (1 + invKa2 s) + phi[i] kb s / (1 + invKb2 s).
    void (*kneeCurve)(double const* phi, int n, double ka, double invKa2, double kb, double invKb2, double* out);
    // The Gaussian soft-plus of n values (out may be z): out[i] = z Phi(z) + phi(z) with
    // z = z[i], Phi the standard normal distribution, phi its density.
    void (*gaussSoftPlus)(double const* z, int n, double* out);
    // One sample of a state-space network with 5, 6 or 8 states for chans
    // (1 or 2) channels sharing its coefficients (the layout of pn::Packed:
    // n + 1 columns of (n + 4) / 4 * 4 rows, [A; C] then [B; D]): y[c] =
    // C s + D u[c] from the states s[c] before the update, then s[c] =
    // A s + B u[c] with each new state of magnitude below 1e-30 stored as 0.
    // The baseline sums each row in ascending column order from its B term.
    void (*network5)(double const* cols, double* const* s, double const* u, int chans, double* y);
    void (*network6)(double const* cols, double* const* s, double const* u, int chans, double* y);
    void (*network8)(double const* cols, double* const* s, double const* u, int chans, double* y);
    // Polyphase up-sampling of one input sample for chans (1 or 2)
    // channels: out[2 p + c] = sum over i < slots of taps[p stride + i] x_c[i]
    // for the phases p < phases (1, 2 or 4), with stride = slots rounded up
    // to a multiple of four (taps zero there); each in four partial sums over
    // i mod 4 added as (s0 + s1) + (s2 + s3). Reads x_c[i] for i < slots only.
    void (*upsample)(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans,
                     double* out);
    // Decimation of n outputs: out[i] = taps . x[step i ...] over len
    // entries, each summed as dot sums.
    void (*decimate)(double const* taps, int len, int step, double const* x, int n, double* out);
    // The FET element of n sub-samples: with z = zr[i], y[i] = 2 D x[i] /
    // (z + sqrt(max(z^2 + 4 (z - 1) k x[i], 0))), a negative or NaN radicand
    // kept as the scalar max keeps it.
    void (*fetElement)(double const* x, double const* zr, int n, double D, double k, double* y);
    // The shaping of n sub-samples in place: with u = clamp(v[i] invSat,
    // -s[7], s[6]) and w = u^2, v[i] += cn[i] w (ce[i] (s[0] + s[2] w + s[4] w^2)
    // + u (s[1] + s[3] w + s[5] w^2)), then clamped to [lo[i], hi[i]] and NaN
    // made 0.
    void (*fetShape)(double* v, double const* cn, double const* ce, double const* hi, double const* lo, int n,
                     double const* s, double invSat);
    // A leaky integrator over n inputs from *state (left at its last
    // value): s = clamp(s - leak s + gain in[i], -limit, limit) with a
    // subnormal s made 0, and out[i] = clamp(s, -clamp, clamp). The vector
    // levels run it four steps at a time as s (1 - leak) + gain in[i].
    void (*leakyFlux)(double const* in, int n, double* state, double leak, double gain, double limit, double clamp,
                      double* out);
    // The memoryless stages of the mid's non-linear path over n values up[i],
    // to the residual out[i] = t - up[i] (a subnormal one made 0). With a =
    // up[i] clamped to +-tubeClamp and s = a^2, the tube gives t = up[i] +
    // k2 s + k3 s a / (1 + invTubeKnee2 s). A transformer's knee curve (knee
    // non-null: knee[0] the last value of the previous run, then this run's
    // n values) adds its steps (knee[i + 1] - knee[i]) invFluxGain, a
    // subnormal knee[i] taken as 0. The bias curve subtracts scale
    // (gaussSoftPlus((t - centre) invWidth) - rest). The soft limit, with
    // level = pos for t >= 0, neg below, and v = |t| / level > floor, makes t
    // t (1 + v^e)^(-1/e) for v <= 1 and sign(t) level (1 + v^-e)^(-1/e)
    // above; at or below the floor (and NaN) t stays. out lies apart from up
    // and knee.
    void (*midStage)(double const* up, double const* knee, int n, MidCurve const& c, double* out);
    // The shelf's output stage over n samples of chans (0 to 2) channels:
    // the network outputs y1[c] through the first-order shelf, the floored
    // roll-off biquad, the DC blocker and make-up gain, the smoothed tube
    // term and the transformer's knee steps, then level and mix against the
    // dry input io[c], which receives the output. state[k][c] holds channel
    // c's shelf state, roll-off states, DC low-pass, smoother, flux and last
    // knee value (k = 0..6). Every level rounds as the plain scalar code.
    void (*shelfOutput)(ShelfOutput& p, double (*state)[2], double const* const* y1, float* const* io, int chans,
                        int n);
    // The output stage's quantities of subs sub-samples from their gains and
    // table positions gp[s] = {g, p}: clip[s] = clamp((clipGate - g) clipSpan,
    // 0, 1) when clipOn, else 0; and for the lanes s chans + c (chans 1 or 2),
    // with wgt the weight table read at p as the gain tables are read and
    // cb = 1 + capGrow (1 - wgt): zr = D / g, cn = satK wgt, hi = hiScale cb,
    // lo = loScale cb, ce = evenRest + (1 - evenRest) clamp((g - 1)
    // invKneeSpan, 0, 1). Returns whether any clip amount is above 0. Every
    // level rounds as the plain scalar code.
    bool (*fetPrepare)(double const (*gp)[2], int subs, int chans, float const* weight, FetLaw const& law,
                       FetLanes const& out);
    // The soft clip of n lanes in place, lane i of chans (1 or 2) channels
    // at the clip amount j = clip[i / chans]: where j > 0 and r = |y[i]| inv
    // is above 0.001, y[i] += j (y[i] k - y[i]) with k the soft knee (1 +
    // r^p)^negInvP taken as softKnee takes it, over the same batches.
    void (*fetClip)(double* y, double const* clip, int n, int chans, double inv, double p, int whole, double negInvP);
    // Polyphase up-sampling of n consecutive input samples: for each i < n,
    // out + 2 phases i receives what upsample gives for the windows x0 + i
    // and x1 + i (each x_c holds n + slots - 1 entries, oldest first). The
    // rows are those of a symmetric kernel: row 0 symmetric over its slots
    // (taps[j] = taps[slots - 1 - j]), and for p >= 1 row p zero at slot 0
    // and the mirror of row phases - p over the others (taps[p stride + j]
    // = taps[(phases - p) stride + slots - j]); the vector levels add the
    // mirrored inputs before their products. The baseline rounds as
    // upsample.
    void (*upsampleRun)(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                        double* out);
    // A run of count samples through network5, 6 or 8: for each i < count,
    // when rate is not null every entry of cols first moves by the same entry
    // of rate (the walk of the coefficients); then the network's sample with
    // the inputs u[c][i] and the outputs y[c][i] (y may be u). Every level
    // gives exactly what its network kernel gives sample by sample.
    void (*networkRun5)(double* cols, double const* rate, double* const* s, double const* const* u, int chans,
                        int count, double* const* y);
    void (*networkRun6)(double* cols, double const* rate, double* const* s, double const* const* u, int chans,
                        int count, double* const* y);
    void (*networkRun8)(double* cols, double const* rate, double* const* s, double const* const* u, int chans,
                        int count, double* const* y);
    // The filter's mix and output for count samples of one channel: y =
    // w[0][i] x[i], then y += w[s + 1][i] ys[s][i] for each slot s < 3 whose
    // ys[s] is not null; with e = e[i] the output is y where e >= 1, x (1 -
    // e) + e y where 0 < e < 1 and io[i] itself otherwise, stored to io[i]
    // as dsp::toOutput rounds it. Every level gives the same results.
    void (*filterOutput)(double const* x, double const* const* ys, double const* const* w, double const* e, int count,
                         float* io);
};

// The tables of each level; avx2Kernels and avx512Kernels are null in a
// build without them. The AVX-512 table is the AVX2 one with its own
// resamplers. Each is compiled for its level: call it only where the
// processor runs that level (simd::pick does).
Kernels const* baselineKernels();
Kernels const* avx2Kernels();
Kernels const* avx512Kernels();

}  // namespace dravo::simd
