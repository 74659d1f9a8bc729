/*  The R-facing driver of korvane(): the tree built (or read) and handed
 *  to the library's clustering pipeline (korvane/pipeline.h), whose answer
 *  becomes R vectors.  Arguments come checked by the R layer; a call from
 *  elsewhere that breaks a rule fails an assertion.
 */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <korvane/assert.h>
#include <korvane/cosine.h>
#include <korvane/mst_points.h>
#include <korvane/pipeline.h>
#include <korvane/tree_edges.h>
#include "edge_glue.h"
#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"

namespace {

SEXP setting(const Rcpp::List& s, const char* name)
{
    KORVANE_ASSERT(s.containsElementNamed(name));
    return s[name];
}

int int_setting(const Rcpp::List& s, const char* name)
{
    SEXP x = setting(s, name);
    KORVANE_ASSERT(Rf_length(x) == 1);
    return Rcpp::as<int>(x);
}

double double_setting(const Rcpp::List& s, const char* name)
{
    SEXP x = setting(s, name);
    KORVANE_ASSERT(Rf_length(x) == 1);
    return Rcpp::as<double>(x);
}

bool flag_setting(const Rcpp::List& s, const char* name)
{
    SEXP x = setting(s, name);
    KORVANE_ASSERT(TYPEOF(x) == LGLSXP && Rf_length(x) == 1 && LOGICAL(x)[0] != NA_LOGICAL);
    return LOGICAL(x)[0] != 0;
}

std::string string_setting(const Rcpp::List& s, const char* name)
{
    SEXP x = setting(s, name);
    KORVANE_ASSERT(TYPEOF(x) == STRSXP && Rf_length(x) == 1);
    return Rcpp::as<std::string>(x);
}

/* The exact builder named (the approximate one has its own path). */
korvane::Algorithm algorithm_code(const std::string& name)
{
    return name == "approx" ? korvane::Algorithm::automatic : korvane::algorithm_named(name);
}

Rcpp::IntegerVector r_labels(const korvane::RawBuffer<std::int32_t>& labels)
{
    const std::int64_t n = (std::int64_t)labels.size();
    Rcpp::IntegerVector out(n);
    for (std::int64_t i = 0; i < n; ++i) out[i] = labels[i] + 1; /* noise -1 becomes 0 */
    return out;
}

} /* namespace */


/* The clustering of korvane().  X is the numeric matrix of the points or,
 * when settings$dist_size is positive, the distances of a `dist` object on
 * that many points; mst is NULL (the tree is built here) or the edges of a
 * tree to reuse (an edge matrix or data frame, read as cut_mst() reads
 * it). */
Rcpp::List dot_cluster(SEXP X, SEXP mst, Rcpp::List settings)
{
    const bool verbose = flag_setting(settings, "verbose");
    const bool progress = flag_setting(settings, "progress");
    const int n_threads = int_setting(settings, "n_threads");
    const std::string metric = string_setting(settings, "metric");
    const std::string algorithm = string_setting(settings, "algorithm");
    const double p = double_setting(settings, "p");
    const double dist_size = double_setting(settings, "dist_size");
    const bool cosine = metric == "cosine";
    const bool approx = algorithm == "approx";
    KORVANE_ASSERT(n_threads >= 1 && n_threads <= korvane::kMaxThreads);

    korvane::ClusterSettings s;
    {
        const Rcpp::IntegerVector k(setting(settings, "k"));
        s.k.assign(k.begin(), k.end());
    }
    s.cut.min_cluster_size = int_setting(settings, "min_cluster_size");
    s.cut.min_cluster_factor = double_setting(settings, "min_cluster_factor");
    s.cut.skip_leaves = flag_setting(settings, "skip_leaves");
    s.cut.adaptive = flag_setting(settings, "adaptive");
    s.refine = flag_setting(settings, "refine");
    s.noise = flag_setting(settings, "noise");
    s.M_default = flag_setting(settings, "M_default");
    const int M = int_setting(settings, "M");
    s.M = M == NA_INTEGER ? 0 : M;
    s.n_threads = n_threads;
    s.unit_rows = cosine;

    /* the points, in the tree's geometry */
    korvane::Points pts;
    korvane::Buffer<double> unit;
    const double* dv = nullptr;
    std::int64_t n;
    if (dist_size > 0) {
        n = (std::int64_t)dist_size;
        KORVANE_ASSERT(TYPEOF(X) == REALSXP && (double)Rf_xlength(X) == dist_size * (dist_size - 1) / 2);
        dv = REAL(X);
    } else {
        KORVANE_ASSERT(TYPEOF(X) == REALSXP && Rf_isMatrix(X));
        n = Rf_nrows(X);
        pts.n = n;
        pts.d = Rf_ncols(X);
        pts.X = REAL(X);
        if (cosine) {
            unit = korvane::unit_rows(REAL(X), pts.n, pts.d);
            pts.X = unit.data();
        }
    }
    KORVANE_ASSERT(n >= 1);

    /* trees of these points or of others in the same metric */
    const Rcpp::NumericVector seed(setting(settings, "seed"));
    const int n_neighbors = int_setting(settings, "n_neighbors");
    const korvane::Algorithm alg = algorithm_code(algorithm);
    const std::string base_metric = cosine ? "euclidean" : metric;
    korvane::TreeBuilder build = [&](const korvane::Points& q, std::int64_t m_pts, int threads,
                                     korvane::Hooks& h) {
        korvane::TreeResult t;
        if (dv) {
            t = dist_tree(dv, n, m_pts, threads, h);
        } else if (approx) {
            t = approx_tree(q.X, q.n, q.d, m_pts, n_neighbors, threads, seed.begin(), h);
        } else {
            t = with_metric(base_metric, p, [&](const auto& mt) {
                return points_tree(q.X, q.n, q.d, m_pts, alg, threads, h, mt);
            });
        }
        if (cosine) korvane::to_cosine(t);
        return t;
    };

    RProgressBar bar;
    korvane::Hooks hooks = r_hooks(verbose);
    /* held by an Rcpp object: a plain SEXP would be unprotected while
     * everything below allocates */
    Rcpp::RObject r_tree;
    korvane::TreeEdges tree;
    if (Rf_isNull(mst)) {
        KORVANE_ASSERT(s.M >= 1 && s.M <= n);
        korvane::Hooks tree_hooks = r_hooks(verbose, progress ? &bar : nullptr);
        const korvane::TreeResult t = in_r_words([&] { return build(pts, s.M, n_threads, tree_hooks); });
        tree = korvane::tree_edges(t);
        r_tree = tree_result(t, s.M, n_threads, metric, p);
    } else {
        const EdgeColumns ec = edge_columns(mst);
        KORVANE_ASSERT(ec.m + 1 == n);
        korvane::RawBuffer<std::int64_t> ends;
        korvane::RawBuffer<double> w;
        read_edges(ec, ends, w);
        tree = korvane::tree_edges_by_weight(ends.data(), w.data(), ec.m);
    }

    const korvane::Clustering c = in_r_words([&] {
        return korvane::cluster_tree(tree, pts, s,
                                     (dv || pts.X) && s.M >= 1 ? build : korvane::TreeBuilder(),
                                     hooks);
    });

    /* the chosen k's own tree, where its default M differs */
    if (c.rebuilt) r_tree = tree_result(c.tree, c.tree_M, n_threads, metric, p);

    /* the k considered */
    const std::size_t nk = c.ks.size();
    Rcpp::IntegerVector k(nk), found(nk), plain(nk);
    Rcpp::NumericVector thr(nk), counted(nk), quotient(nk), sep(nk);
    for (std::size_t i = 0; i < nk; ++i) {
        const korvane::KSummary& ks = c.ks[i];
        k[i] = (int)ks.k;
        found[i] = (int)ks.found;
        thr[i] = (double)ks.threshold;
        counted[i] = (double)ks.n_counted;
        quotient[i] = ks.quotient;
        sep[i] = std::isnan(ks.separation) ? NA_REAL : ks.separation;
        plain[i] = ks.plain_found < 0 ? NA_INTEGER : (int)ks.plain_found;
    }
    Rcpp::List r_ks = Rcpp::List::create(Rcpp::Named("k") = k, Rcpp::Named("found") = found,
                                   Rcpp::Named("threshold") = thr,
                                   Rcpp::Named("n_counted") = counted,
                                   Rcpp::Named("quotient") = quotient,
                                   Rcpp::Named("separation") = sep,
                                   Rcpp::Named("plain_found") = plain);
    Rcpp::List r_evidence;
    {
        const std::size_t ne = c.choice.evidence.size();
        Rcpp::IntegerVector ek(ne), efound(ne);
        Rcpp::NumericVector ratio(ne), ratio_ref(ne), ratio_sd(ne), ratio_z(ne), sums_gap(ne),
            sums_sd(ne), sums_z(ne), sil(ne);
        Rcpp::CharacterVector ratio_against(ne), sums_against(ne);
        Rcpp::LogicalVector gap_ok(ne), sums_ok(ne);
        auto na = [](double x) { return std::isnan(x) ? NA_REAL : x; };
        auto ref_name = [](int r) {
            return r < 0 ? NA_STRING : Rf_mkChar(korvane::reference_names[r]);
        };
        for (std::size_t i = 0; i < ne; ++i) {
            const korvane::KEvidence& ev = c.choice.evidence[i];
            ek[i] = (int)ev.k;
            efound[i] = (int)ev.found;
            ratio[i] = na(ev.gap_ratio);
            ratio_ref[i] = na(ev.gap_ratio_ref);
            ratio_sd[i] = na(ev.gap_ratio_spread);
            ratio_z[i] = na(ev.gap_ratio_z);
            ratio_against[i] = ref_name(ev.gap_ratio_against);
            sums_gap[i] = na(ev.sums_gap);
            sums_sd[i] = na(ev.sums_spread);
            sums_z[i] = na(ev.sums_z);
            sums_against[i] = ref_name(ev.sums_against);
            sil[i] = na(ev.silhouette);
            gap_ok[i] = ev.gap_ok;
            sums_ok[i] = ev.sums_ok;
        }
        r_evidence = Rcpp::List::create(
            Rcpp::Named("table") = Rcpp::List::create(
                Rcpp::Named("k") = ek, Rcpp::Named("found") = efound,
                Rcpp::Named("gap_ratio") = ratio, Rcpp::Named("gap_ratio_reference") = ratio_ref,
                Rcpp::Named("gap_ratio_spread") = ratio_sd, Rcpp::Named("gap_ratio_z") = ratio_z,
                Rcpp::Named("gap_ratio_against") = ratio_against,
                Rcpp::Named("sums_gap") = sums_gap, Rcpp::Named("sums_spread") = sums_sd,
                Rcpp::Named("sums_z") = sums_z, Rcpp::Named("sums_against") = sums_against,
                Rcpp::Named("silhouette") = sil, Rcpp::Named("gap_tier") = gap_ok,
                Rcpp::Named("sums_tier") = sums_ok),
            Rcpp::Named("rule") = korvane::rule_names[c.choice.rule],
            Rcpp::Named("strength") = korvane::strength_names[c.choice.strength],
            Rcpp::Named("best_k") = (int)c.choice.best_k,
            Rcpp::Named("sample_points") = (double)c.choice.sample_points,
            Rcpp::Named("draws") = c.choice.draws, Rcpp::Named("M") = (double)c.choice.M,
            Rcpp::Named("sums_measured") = c.choice.sums_measured,
            Rcpp::Named("thresholds") = Rcpp::NumericVector::create(
                Rcpp::Named("gap_ratio") = korvane::kGapRatio,
                Rcpp::Named("gap_ratio_z") = korvane::kGapRatioZ,
                Rcpp::Named("sums_z") = korvane::kSumsZ,
                Rcpp::Named("best_z") = korvane::kBestZ,
                Rcpp::Named("weak_z") = korvane::kWeakZ));
    }
    Rcpp::NumericVector cut_edges((R_xlen_t)c.cut_edges.size());
    for (std::size_t j = 0; j < c.cut_edges.size(); ++j) cut_edges[j] = (double)(c.cut_edges[j] + 1);
    Rcpp::IntegerVector size((R_xlen_t)c.size.size());
    for (std::size_t j = 0; j < c.size.size(); ++j) size[j] = (int)c.size[j];
    Rcpp::NumericVector score(c.scores.score.begin(), c.scores.score.end());
    Rcpp::NumericVector reference((R_xlen_t)c.scores.reference.size());
    for (std::size_t j = 0; j < c.scores.reference.size(); ++j)
        reference[j] = std::isnan(c.scores.reference[j]) ? NA_REAL : c.scores.reference[j];
    Rcpp::RObject clusterings;
    if (!c.clusterings.empty()) {
        Rcpp::IntegerMatrix cl((int)n, (int)c.clusterings.size());
        for (std::size_t j = 0; j < c.clusterings.size(); ++j)
            for (std::int64_t i = 0; i < n; ++i) cl[i + j * n] = c.clusterings[j][i] + 1;
        clusterings = cl;
    }
    return Rcpp::List::create(
        Rcpp::Named("tree") = r_tree, Rcpp::Named("M") = (int)(c.rebuilt ? c.tree_M : s.M),
        Rcpp::Named("ks") = r_ks,
        Rcpp::Named("evidence") = r_evidence, Rcpp::Named("chosen_k") = (int)c.chosen_k,
        Rcpp::Named("n_clusters") = (int)c.n_clusters,
        Rcpp::Named("threshold") = (double)c.threshold,
        Rcpp::Named("cluster") = r_labels(c.labels), Rcpp::Named("cut_edges") = cut_edges,
        Rcpp::Named("size") = size, Rcpp::Named("n_noise") = (double)c.n_noise,
        Rcpp::Named("outlier_score") = score, Rcpp::Named("reference") = reference,
        Rcpp::Named("clusterings") = clusterings);
}


/* The smoothing M korvane() builds its tree with when none is given, for
 * n points and the k asked (none: k is chosen from the library's range). */
int dot_default_M(double n, Rcpp::IntegerVector k, int min_cluster_size,
                  double min_cluster_factor)
{
    KORVANE_ASSERT(n >= 1 && n < 2147483648.0);
    korvane::CutSettings cut;
    cut.min_cluster_size = min_cluster_size;
    cut.min_cluster_factor = min_cluster_factor;
    const std::int64_t nn = (std::int64_t)n;
    std::int64_t top = 1;
    if (k.size() == 0) top = korvane::k_range(nn, cut).back();
    for (int x : k) top = std::max<std::int64_t>(top, x);
    return (int)korvane::default_smoothing(nn, top, cut);
}
