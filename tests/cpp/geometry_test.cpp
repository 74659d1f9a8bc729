/*  Checks of the library's geometry/: every metric against its formula,
 *  and distances too small to represent beside the largest coordinates
 *  refused as an input error of their own kind.
 *  Plain C++, built and run by `make test`; prints "geometry_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/geometry_test.cpp
 */

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <korvane/base/input_error.h>
#include <korvane/geometry/metric.h>
#include <korvane/mst/points.h>

#include "check.h"
#include "models.h"

/* ---- the metrics --------------------------------------------------------------- */

template <class Metric>
static void check_metric(const char* name, const Metric& m, double p, std::mt19937& gen)
{
    std::normal_distribution<double> normal(0.0, 3.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int d : {1, 2, 3, 5, 15, 16, 17, 31, 64}) {
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<double> x(d), y(d), lo(d), hi(d), z(d);
            for (int k = 0; k < d; ++k) {
                x[k] = normal(gen);
                y[k] = normal(gen);
                lo[k] = normal(gen);
                hi[k] = lo[k] + std::fabs(normal(gen));
                z[k] = lo[k] + unit(gen) * (hi[k] - lo[k]);
            }
            double want = 0.0;
            for (int k = 0; k < d; ++k) {
                const double t = std::fabs(x[k] - y[k]);
                if (Metric::kMaximum) want = std::max(want, t);
                else want += std::pow(t, p);
            }
            const double key = kv::metric_key(m, x.data(), y.data(), d);
            CHECK(std::fabs(key - want) <= 1e-12 * want, "%s key in %d dimensions: %.17g, not %.17g",
                  name, d, key, want);
            const double dist = Metric::kMaximum ? want : std::pow(want, 1.0 / p);
            CHECK(std::fabs(m.dist(key) - dist) <= 1e-12 * dist, "%s distance in %d dimensions", name, d);
            /* within a bound: the key itself, or something over the bound */
            CHECK(kv::metric_key_within(m, x.data(), y.data(), d, key) == key, "%s key within itself", name);
            CHECK(kv::metric_key_within(m, x.data(), y.data(), d, key / 3.0) > key / 3.0,
                  "%s key within a third of itself", name);
            /* a box bounds the keys of the points inside it, rounding included */
            const double box = kv::metric_box_key(m, x.data(), lo.data(), hi.data(), d);
            CHECK(box <= kv::metric_key(m, x.data(), z.data(), d), "%s box key in %d dimensions", name, d);
            CHECK(box <= kv::metric_key(m, x.data(), lo.data(), d) &&
                      box <= kv::metric_key(m, x.data(), hi.data(), d),
                  "%s box key at the corners", name);
        }
    }
}

static void check_metrics(std::mt19937& gen)
{
    check_metric("euclidean", kv::Euclidean(), 2.0, gen);
    check_metric("manhattan", kv::Manhattan(), 1.0, gen);
    check_metric("maximum", kv::Maximum(), 1.0, gen);
    for (double p : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 2.5, 11.0}) {
        const std::string name = "minkowski " + std::to_string(p);
        check_metric(name.c_str(), kv::Minkowski(p), p, gen);
    }
    /* the fixed-dimension kernel is the general one */
    std::normal_distribution<double> normal(0.0, 1.0);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = normal(gen);
        y[k] = normal(gen);
    }
    CHECK(kv::sq_dist_fixed<3>(x, y, 3) == kv::sq_dist(x, y, 3), "sq_dist_fixed<3>");
    CHECK(kv::nearer(1.0, 2, 1.0, 3) && !kv::nearer(1.0, 3, 1.0, 2) && kv::nearer(0.5, 9, 1.0, 1) &&
              !kv::nearer(1.0, 2, 1.0, 2),
          "the neighbour order");
}

/* The distances of two distinct points too close to represent beside
 * the largest coordinates are an input error of its own kind. */
static void check_input_error()
{
    const std::vector<double> X = {1e308, 1e308, 0.0, 0.0, 1e-300, 0.0};
    kv::Hooks hooks;
    bool thrown = false;
    try {
        kv::mst_of_points(X.data(), 3, 2, 1, kv::Algorithm::kdtree, 1, hooks);
    } catch (const kv::InputError& e) {
        thrown = e.kind() == kv::InputError::kDistanceLost &&
                 std::string(e.what()).find('`') == std::string::npos;
    }
    CHECK(thrown, "no InputError of kind kDistanceLost without an argument's name");
}

int main()
{
    std::mt19937 gen(20240611);
    check_metrics(gen);
    check_input_error();
    return finish("geometry_test");
}
