// The arithmetic floor of an exact tree in many dimensions: one brute-force
// nearest-neighbour pass over n points as blocked matrix products, with an
// optimised BLAS (OpenBLAS's dgemm): squared norms, then for each block of
// rows the products with all points and a running row minimum of
// |x|^2 + |y|^2 - 2 x.y.  Bench-only; built and run by bench/trees/points_trees.R.
//
// usage: blas_floor FILE N D THREADS RUNS
//   FILE holds the N x D points as doubles, column-major (as R writes them).
// Prints the fastest of RUNS passes in seconds, and a checksum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <cblas.h>

#include "points_file.h"

extern "C" void openblas_set_num_threads(int);

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: blas_floor FILE N D THREADS RUNS\n");
        return 2;
    }
    const long n = std::atol(argv[2]), d = std::atol(argv[3]);
    const int threads = std::atoi(argv[4]), runs = std::atoi(argv[5]);
    const std::vector<double> col = read_points(argv[1], n * d);
    if (col.empty()) return 2;
    openblas_set_num_threads(threads);
    std::vector<double> X(n * d);
    for (long i = 0; i < n; ++i)
        for (long k = 0; k < d; ++k) X[i * d + k] = col[i + k * n];
    const long block = 256;
    std::vector<double> C(block * n), norm(n), nearest(n);
    double best = std::numeric_limits<double>::infinity(), check = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) {
            double s = 0.0;
            for (long k = 0; k < d; ++k) s += X[i * d + k] * X[i * d + k];
            norm[i] = s;
        }
        for (long r0 = 0; r0 < n; r0 += block) {
            const long m = std::min(block, n - r0);
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, d, 1.0, &X[r0 * d], d,
                        X.data(), d, 0.0, C.data(), n);
            for (long r = 0; r < m; ++r) {
                const double* c = &C[r * n];
                double lo = std::numeric_limits<double>::infinity();
                for (long j = 0; j < n; ++j) {
                    const double v = norm[j] - 2.0 * c[j];
                    if (j != r0 + r && v < lo) lo = v;
                }
                nearest[r0 + r] = lo + norm[r0 + r];
            }
        }
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, t);
        check = 0.0;
        for (long i = 0; i < n; ++i) check += nearest[i];
    }
    std::printf("%.6f %.6g\n", best, check);
    return 0;
}
