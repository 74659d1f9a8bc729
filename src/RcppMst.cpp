/*  R-facing drivers of the tree builders (korvane::build_tree()), the
 *  builder of distances for the glue's RBuilders, and the library's names
 *  and rules for the R layer. */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include <korvane/mst/points.h>
#include <korvane/base/names.h>
#include <korvane/score/outliers.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>
#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"


/* The tree of `src` (points from point_input() or distances from
 * distance_input()) with smoothing M and the settings s, as R takes it,
 * with progress messages and bar as asked. */
static Rcpp::List built_tree(const korvane::Points& src, int M, const korvane::TreeSettings& s,
                             SEXP verbose, SEXP progress)
{
    RProgressBar bar;
    korvane::Hooks hooks =
        r_hooks(flag_arg(verbose, "verbose"), flag_arg(progress, "progress") ? &bar : nullptr);
    return tree_result(korvane::build_tree(src, M, s, hooks, RBuilders()), M, s.n_threads, s);
}

Rcpp::List points_tree_result(SEXP X, SEXP M, const korvane::TreeSettings& s, SEXP verbose,
                              SEXP progress)
{
    const Rcpp::NumericMatrix x = matrix_arg(X, "points");
    const int m = count_arg(M, "M");
    korvane::Buffer<double> unit;
    return built_tree(korvane::point_input(x.begin(), x.nrow(), x.ncol(), s.metric, unit), m, s,
                      verbose, progress);
}


/* Spanning tree of the rows of X by the named algorithm, in the named
 * metric (Minkowski's of order p for "minkowski"). */
Rcpp::List dot_mst_points(SEXP X, SEXP M, SEXP algorithm, SEXP n_threads, SEXP verbose,
                          SEXP metric, SEXP p, SEXP progress)
{
    const korvane::TreeSettings s =
        tree_settings(name_arg(metric, "metric"), number_arg(p, "p"),
                      name_arg(algorithm, "algorithm"), count_arg(n_threads, "n_threads"));
    return points_tree_result(X, M, s, verbose, progress);
}


/* Spanning tree from the distances of a `dist` object on n points, by the
 * named algorithm in the named metric (which the library checks: the
 * distances hold their own metric, and only some builders take them). */
Rcpp::List dot_mst_dist(SEXP dv, SEXP n, SEXP M, SEXP algorithm, SEXP metric, SEXP n_threads,
                        SEXP verbose, SEXP progress)
{
    const double size = number_arg(n, "n");
    if (!(size >= 0.0 && size < (double)korvane::kMaxIndex && size == std::floor(size)))
        bad_form("n", "count");
    const std::int64_t nn = (std::int64_t)size;
    const double* dist = numbers_arg(dv, "distances");
    const double len = (double)(nn * (nn - 1) / 2);
    if ((double)Rf_xlength(dv) != len)
        throw korvane::InputError("distances", korvane::InputError::kSize, len, len,
                                  (double)Rf_xlength(dv));
    const int m = count_arg(M, "M");
    const korvane::TreeSettings s = tree_settings(name_arg(metric, "metric"), 2.0,
                                                  name_arg(algorithm, "algorithm"),
                                                  count_arg(n_threads, "n_threads"));
    return built_tree(korvane::distance_input(dist, nn), m, s, verbose, progress);
}


korvane::TreeResult dist_tree(const korvane::Points& pts, std::int64_t M, int n_threads,
                              korvane::Hooks& hooks)
{
    return korvane::AllBuilders().distances(pts, M, n_threads, hooks);
}


/* The library's names and rules, for the R layer's checks and messages:
 * the metrics and the tree builders, for each builder the metrics it
 * works in and whether it takes distances, the limits of the numeric
 * settings, and the outlier score
 * above which a point is noise. */
Rcpp::List dot_names()
{
    Rcpp::CharacterVector metrics(korvane::kMetricCount), builders(korvane::kBuilderCount);
    for (int i = 0; i < korvane::kMetricCount; ++i) metrics[i] = korvane::kMetricNames[i];
    for (int i = 0; i < korvane::kBuilderCount; ++i) builders[i] = korvane::kBuilderNames[i];
    Rcpp::List builder_metrics(korvane::kBuilderCount);
    Rcpp::LogicalVector takes_distances(korvane::kBuilderCount);
    for (int b = 0; b < korvane::kBuilderCount; ++b) {
        const korvane::Algorithm a = static_cast<korvane::Algorithm>(b);
        std::vector<std::string> in;
        for (int i = 0; i < korvane::kMetricCount; ++i)
            if (korvane::builder_takes(a, static_cast<korvane::MetricKind>(i)))
                in.push_back(korvane::kMetricNames[i]);
        builder_metrics[b] = Rcpp::wrap(in);
        takes_distances[b] = korvane::builder_takes_distances(a);
    }
    builder_metrics.names() = builders;
    takes_distances.names() = builders;
    Rcpp::CharacterVector setting(korvane::kSettingCount);
    Rcpp::NumericVector lower(korvane::kSettingCount), upper(korvane::kSettingCount);
    for (int i = 0; i < korvane::kSettingCount; ++i) {
        setting[i] = korvane::kSettingLimits[i].name;
        lower[i] = korvane::kSettingLimits[i].lower;
        upper[i] = korvane::kSettingLimits[i].up_to_n ? NA_REAL : korvane::kSettingLimits[i].upper;
    }
    lower.names() = setting;
    upper.names() = setting;
    /* the machine's logical cores (0: not known) */
    const unsigned cores = std::thread::hardware_concurrency();
    return Rcpp::List::create(
        Rcpp::Named("metrics") = metrics, Rcpp::Named("builders") = builders,
        Rcpp::Named("builder_metrics") = builder_metrics,
        Rcpp::Named("builder_distances") = takes_distances,
        Rcpp::Named("distances_metric") = korvane::metric_name(korvane::kDistancesMetric),
        Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper,
        Rcpp::Named("noise_cutoff") = korvane::kNoiseCutoff,
        Rcpp::Named("cores") = cores > 0 ? (int)cores : NA_INTEGER);
}
