#pragma once

#include <algorithm>
#include <cmath>

#include "net/GaussJordan.h"

// A small least-squares curve fit: Levenberg-Marquardt over m parameters
// and N residuals, the Jacobian by forward differences. For the fixed
// filters fitted once per rate; the network re-fits use net/Refit.h.
namespace dravo::net {

// Minimises the sum of squares that residuals(q, r) returns (writing the N
// residuals r of parameters q) from the start p, which receives the result.
// A step is taken only when its parameters pass admissible(q) and lower the
// cost; the damping starts at 0.001, falls by 3 on success, grows by 4 on
// failure, and the fit ends after 100 iterations or once the damping
// reaches 1e10.
template <int m, int N, class Residuals, class Admissible>
void levenbergMarquardt(Residuals residuals, Admissible admissible, double (&p)[m]) {
    double r[N];
    double rd[N];
    double jac[m][N];
    double f = residuals(p, r);
    double lambda = 0.001;
    constexpr double h = 1e-7;
    for (int iter = 0; iter < 100 && lambda < 1e10; ++iter) {
        for (int k = 0; k < m; ++k) {
            double q[m];
            std::copy(p, p + m, q);
            q[k] += h;
            residuals(q, rd);
            for (int j = 0; j < N; ++j) jac[k][j] = (rd[j] - r[j]) / h;
        }
        double jtj[m][m];
        double g[m];
        for (int a = 0; a < m; ++a) {
            g[a] = 0.0;
            for (int j = 0; j < N; ++j) g[a] -= jac[a][j] * r[j];
            for (int b = 0; b < m; ++b) {
                double s = 0.0;
                for (int j = 0; j < N; ++j) s += jac[a][j] * jac[b][j];
                jtj[a][b] = s;
            }
        }
        bool accepted = false;
        while (!accepted && lambda < 1e10) {
            double M[m][m];
            double d[m];
            std::copy(g, g + m, d);
            for (int a = 0; a < m; ++a) {
                for (int b = 0; b < m; ++b) M[a][b] = jtj[a][b];
                M[a][a] += lambda * (jtj[a][a] + 1e-15);
            }
            if (gaussSolve<m>(M, d) && std::all_of(d, d + m, [](double v) { return std::isfinite(v); })) {
                double q[m];
                for (int a = 0; a < m; ++a) q[a] = p[a] + d[a];
                if (admissible(q)) {
                    const double fq = residuals(q, rd);
                    if (fq < f) {
                        std::copy(q, q + m, p);
                        std::copy(rd, rd + N, r);
                        f = fq;
                        lambda = std::max(lambda / 3.0, 1e-12);
                        accepted = true;
                        continue;
                    }
                }
            }
            lambda *= 4.0;
        }
    }
}

}  // namespace dravo::net
