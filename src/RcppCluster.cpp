/*  The R-facing driver of korvane(): its settings read into the library's
 *  (korvane/settings.h) and handed to the library's clustering of points
 *  (korvane::cluster_points() in korvane/pipeline.h), which checks them,
 *  builds the tree or takes the one given, and clusters; its answer
 *  becomes R vectors named as korvane()'s result names them.
 */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <korvane/pipeline.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>
#include <korvane/cut/cutter.h>
#include <korvane/mst/tree_edges.h>
#include "edge_glue.h"
#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"

namespace {

/* The entry `name` of the settings list (R_NilValue when there is none,
 * which no reader takes). */
SEXP setting(SEXP s, const char* name)
{
    // VECTOR_ELT and the loop below are only valid on a generic vector, so the type is tested
    // before anything is read.
    if (TYPEOF(s) != VECSXP) bad_form("settings", "list");
    SEXP names = Rf_getAttrib(s, R_NamesSymbol);
    // The whole name has to match, unlike R's `$`, which also takes partial names. With a repeated
    // name the first entry wins. A list without names has a NULL names attribute, which the test
    // inside the loop catches before STRING_ELT could touch it.
    for (R_xlen_t i = 0; i < Rf_xlength(s); ++i)
        if (names != R_NilValue && std::string(CHAR(STRING_ELT(names, i))) == name)
            return VECTOR_ELT(s, i);
    return R_NilValue;
}

// Shifts the 0-based cluster numbers by one, so that the first cluster is 1 in R and 0 stays free
// for noise.
Rcpp::IntegerVector r_labels(const korvane::RawBuffer<std::int32_t>& labels)
{
    const std::int64_t n = (std::int64_t)labels.size();
    Rcpp::IntegerVector out(n);
    for (std::int64_t i = 0; i < n; ++i) out[i] = labels[i] + 1; /* noise -1 becomes 0 */
    return out;
}

// R tells NA from NaN by the bits of the value, so a library NaN has to be replaced explicitly to
// show as NA. Infinities and ordinary numbers pass unchanged.
double na_of_nan(double x) { return std::isnan(x) ? NA_REAL : x; }

} /* namespace */


/* The clustering of korvane().  X is the numeric matrix of the points or,
 * when settings$dist_size is positive, the distances of a `dist` object on
 * that many points; mst is NULL (the tree is built here) or the edges of a
 * tree to reuse (an edge matrix or data frame, read as cut_mst() reads
 * it). */
Rcpp::List dot_cluster(SEXP X, SEXP mst, SEXP settings)
{
    const bool verbose = flag_arg(setting(settings, "verbose"), "verbose");
    const bool progress = flag_arg(setting(settings, "progress"), "progress");
    // p is read whatever the metric is, so the settings list has to carry it even for metrics
    // other than Minkowski's.
    korvane::TreeSettings ts = tree_settings(
        name_arg(setting(settings, "metric"), "metric"), number_arg(setting(settings, "p"), "p"),
        name_arg(setting(settings, "algorithm"), "algorithm"),
        count_arg(setting(settings, "n_threads"), "n_threads"));
    // These two entries are read for the approximate builder alone; with another algorithm they
    // may be absent or malformed without any effect here.
    if (ts.algorithm == korvane::Algorithm::approx) {
        ts.n_neighbors = count_arg(setting(settings, "n_neighbors"), "n_neighbors");
        ts.seed = seed_arg(setting(settings, "seed"), "seed");
    }

    korvane::ClusterSettings s;
    {
        SEXP k = setting(settings, "k");
        // Only an integer vector passes: 2:3 is taken, while c(2, 3), which R stores as doubles,
        // is not. A vector of length zero passes and leaves s.k empty. NA_INTEGER is the smallest
        // int, so it is turned into 0 and the later check sees 0 rather than -2147483648.
        if (TYPEOF(k) != INTSXP) bad_form("k", "counts");
        for (R_xlen_t i = 0; i < Rf_xlength(k); ++i)
            s.k.push_back(INTEGER(k)[i] == NA_INTEGER ? 0 : INTEGER(k)[i]);
    }
    s.cut.min_cluster_size = count_arg(setting(settings, "min_cluster_size"), "min_cluster_size");
    s.cut.min_cluster_factor =
        number_arg(setting(settings, "min_cluster_factor"), "min_cluster_factor");
    s.cut.skip_leaves = flag_arg(setting(settings, "skip_leaves"), "skip_leaves");
    s.cut.adaptive = flag_arg(setting(settings, "adaptive"), "adaptive");
    s.refine = flag_arg(setting(settings, "refine"), "refine");
    s.noise = flag_arg(setting(settings, "noise"), "noise");
    // One thread count governs both the tree and the clustering.
    s.n_threads = ts.n_threads;

    /* the points, or the distances of a `dist` object */
    const double dist_size = number_arg(setting(settings, "dist_size"), "dist_size");
    // The matrix and the buffer are declared outside the branches because point_input() is handed
    // their memory. Declared inside the branch, they would be gone at its closing brace, before
    // cluster_points() uses src.
    korvane::Buffer<double> unit;
    Rcpp::NumericMatrix points;
    korvane::Points src;
    if (dist_size > 0) {
        // Requires a whole number below kMaxIndex: 2.5 fails because its floor is 2, and infinity
        // fails the bound. The cast to an integer further down therefore loses nothing.
        if (!(dist_size < (double)korvane::kMaxIndex && dist_size == std::floor(dist_size)))
            bad_form("dist_size", "count");
        // A `dist` object holds each pair once: 5 points need 5 * 4 / 2 = 10 distances, and 1
        // point needs none. The product is formed in double, so it cannot overflow an integer.
        const double len = dist_size * (dist_size - 1) / 2;
        const double* dv = numbers_arg(X, "distances");
        if ((double)Rf_xlength(X) != len)
            throw korvane::InputError("distances", korvane::InputError::kSize, len, len,
                                      (double)Rf_xlength(X));
        src = korvane::distance_input(dv, (std::int64_t)dist_size);
    } else {
        points = matrix_arg(X, "points");
        src = korvane::point_input(points.begin(), points.nrow(), points.ncol(), ts.metric, unit);
    }

    {
        /* NA: the default for a tree built here, unknown for one given */
        SEXP M = setting(settings, "M");
        // Only a single integer NA leaves s.M at its initial value. Anything else, a double NA
        // included, goes through count_arg() and then the limit check, which needs src.n and so
        // has to come after the points are read.
        if (!(TYPEOF(M) == INTSXP && Rf_xlength(M) == 1 && INTEGER(M)[0] == NA_INTEGER)) {
            s.M = count_arg(M, "M");
            korvane::check_setting(korvane::Setting::M, (double)s.M, src.n);
        }
    }
    korvane::check_cluster_settings(s, src.n); /* and k sorted, without repeats */
    // Copied after the check, so the k returned to R is the tidied one: c(5, 2, 5) comes back as
    // 2, 5.
    Rcpp::IntegerVector k_asked(s.k.begin(), s.k.end());

    /* a tree given: its size first, then its edges as cut_mst() reads them */
    korvane::TreeEdges given;
    // `given` is declared outside this block because cluster_points() receives a pointer to it.
    // The edge count is compared with the number of points before the edges are read, so a tree of
    // the wrong size is turned away early.
    if (!Rf_isNull(mst)) {
        const EdgeColumns ec = edge_columns(mst);
        korvane::check_tree_size(ec.m, src.n);
        given = read_tree(ec);
    }

    // The hooks hold a pointer to the bar, so it has to be declared before them and live until the
    // clustering returns.
    RProgressBar bar;
    korvane::Hooks tree_hooks = r_hooks(verbose, progress ? &bar : nullptr);
    // The second set of hooks carries messages but no bar; progress is drawn for the tree stage
    // only.
    korvane::Hooks hooks = r_hooks(verbose);
    // A null tree pointer is what asks for a tree to be built, with the builders that RBuilders()
    // supplies; otherwise `given` is used.
    const korvane::PointsClustering pc = korvane::cluster_points(
        src, ts, s, Rf_isNull(mst) ? nullptr : &given, tree_hooks, hooks, RBuilders());
    // A reference into pc, not a copy, so pc has to stay alive until the R vectors below are
    // filled.
    const korvane::Clustering& c = pc.clustering;

    /* for each k considered, what formed */
    const std::size_t nk = c.ks.size();
    Rcpp::IntegerVector k(nk), found(nk), plain(nk);
    Rcpp::NumericVector thr(nk), quotient(nk), sep(nk);
    Rcpp::CharacterVector shortfall(nk);
    for (std::size_t i = 0; i < nk; ++i) {
        const korvane::KSummary& ks = c.ks[i];
        k[i] = (int)ks.k;
        found[i] = (int)ks.found;
        thr[i] = (double)ks.threshold;
        quotient[i] = ks.quotient;
        sep[i] = na_of_nan(ks.separation);
        // A negative count marks a value that was not obtained and becomes NA, whereas 0 is a real
        // count and is kept.
        plain[i] = ks.plain_found < 0 ? NA_INTEGER : (int)ks.plain_found;
        // The enum value serves as the index into the name table, so the two have to keep the same
        // order.
        shortfall[i] = korvane::kShortfallNames[static_cast<int>(ks.shortfall)];
    }
    Rcpp::List gaps = Rcpp::List::create(Rcpp::Named("k") = k, Rcpp::Named("found") = found,
                                         Rcpp::Named("separation") = sep);
    Rcpp::List fewer = Rcpp::List::create(
        Rcpp::Named("k") = k, Rcpp::Named("found") = found, Rcpp::Named("threshold") = thr,
        Rcpp::Named("quotient") = quotient, Rcpp::Named("shortfall") = shortfall,
        Rcpp::Named("plain_found") = plain);
    Rcpp::List r_evidence;
    {
        // With no evidence, ne is 0 and the table still has all its columns, each of length zero.
        const std::size_t ne = c.choice.evidence.size();
        Rcpp::IntegerVector ek(ne), efound(ne);
        Rcpp::NumericVector ratio(ne), ratio_ref(ne), ratio_sd(ne), ratio_z(ne), sums_gap(ne),
            sums_sd(ne), sums_z(ne), sil(ne), stab(ne), stab_ref(ne);
        Rcpp::CharacterVector ratio_against(ne), sums_against(ne);
        Rcpp::LogicalVector gap_ok(ne), stable(ne), sums_ok(ne);
        auto na = [](double x) { return std::isnan(x) ? NA_REAL : x; };
        // A negative index means no reference and gives NA. Rf_mkChar() returns an unprotected
        // string, which is stored in its column at once, before another R allocation can collect
        // it.
        auto ref_name = [](int r) {
            return r < 0 ? NA_STRING : Rf_mkChar(korvane::reference_names[r]);
        };
        /* one line a column of $k_evidence, by design: each field of the
         * evidence goes to the column of its own name */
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
            stab[i] = na(ev.stability);
            stab_ref[i] = na(ev.stability_ref);
            gap_ok[i] = ev.gap_ok;
            stable[i] = ev.stable;
            sums_ok[i] = ev.sums_ok;
        }
        // Some columns are renamed on the way out: gap_ok becomes `gap_tier`, sums_ok becomes
        // `sums_tier`, and the `_ref` fields end in `_reference`. R code finds them by these
        // names, so changing one here breaks its readers.
        r_evidence = Rcpp::List::create(
            Rcpp::Named("table") = Rcpp::List::create(
                Rcpp::Named("k") = ek, Rcpp::Named("found") = efound,
                Rcpp::Named("gap_ratio") = ratio, Rcpp::Named("gap_ratio_reference") = ratio_ref,
                Rcpp::Named("gap_ratio_spread") = ratio_sd, Rcpp::Named("gap_ratio_z") = ratio_z,
                Rcpp::Named("gap_ratio_against") = ratio_against,
                Rcpp::Named("stability") = stab, Rcpp::Named("stability_reference") = stab_ref,
                Rcpp::Named("stable") = stable,
                Rcpp::Named("sums_gap") = sums_gap, Rcpp::Named("sums_spread") = sums_sd,
                Rcpp::Named("sums_z") = sums_z, Rcpp::Named("sums_against") = sums_against,
                Rcpp::Named("silhouette") = sil, Rcpp::Named("gap_tier") = gap_ok,
                Rcpp::Named("sums_tier") = sums_ok),
            Rcpp::Named("rule") = korvane::rule_names[c.choice.rule],
            Rcpp::Named("strength") = korvane::strength_names[c.choice.strength],
            Rcpp::Named("best_k") = (int)c.choice.best_k,
            Rcpp::Named("sample_points") = (double)c.choice.sample_points,
            Rcpp::Named("draws") = c.choice.draws, Rcpp::Named("copies") = c.choice.copies,
            Rcpp::Named("M") = (double)c.choice.M,
            Rcpp::Named("sums_measured") = c.choice.sums_measured,
            Rcpp::Named("thresholds") = Rcpp::NumericVector::create(
                Rcpp::Named("gap_ratio") = korvane::kGapRatio,
                Rcpp::Named("gap_ratio_z") = korvane::kGapRatioZ,
                Rcpp::Named("loose_gap_ratio_z") = korvane::kLooseGapRatioZ,
                Rcpp::Named("stability") = korvane::kStable,
                Rcpp::Named("loose_stability") = korvane::kLooseStable,
                Rcpp::Named("instability") = korvane::kInstability,
                Rcpp::Named("sums_z") = korvane::kSumsZ,
                Rcpp::Named("best_z") = korvane::kBestZ,
                Rcpp::Named("weak_z") = korvane::kWeakZ));
    }
    Rcpp::NumericVector cut_edges((R_xlen_t)c.cut_edges.size());
    // Edge numbers become 1-based and are held as doubles, which can represent counts beyond the
    // range of R's integers.
    for (std::size_t j = 0; j < c.cut_edges.size(); ++j) cut_edges[j] = (double)(c.cut_edges[j] + 1);
    Rcpp::IntegerVector size((R_xlen_t)c.size.size());
    for (std::size_t j = 0; j < c.size.size(); ++j) size[j] = (int)c.size[j];
    Rcpp::NumericVector score(c.scores.score.begin(), c.scores.score.end());
    Rcpp::NumericVector reference((R_xlen_t)c.scores.reference.size());
    for (std::size_t j = 0; j < c.scores.reference.size(); ++j)
        reference[j] = na_of_nan(c.scores.reference[j]);
    // An RObject starts as NULL, so `clusterings` is NULL in the result unless there are
    // labellings to store.
    Rcpp::RObject clusterings;
    const std::int64_t n = c.n;
    if (!c.clusterings.empty()) {
        Rcpp::IntegerMatrix cl((int)n, (int)c.clusterings.size());
        // R matrices are stored by column, so labelling j starts at element j * n: with n = 100,
        // the third one fills elements 200 to 299. Labels shift by one as in r_labels(), with
        // noise again 0.
        for (std::size_t j = 0; j < c.clusterings.size(); ++j)
            for (std::int64_t i = 0; i < n; ++i) cl[i + j * n] = c.clusterings[j][i] + 1;
        clusterings = cl;
    }
    Rcpp::List tree;
    // Stays an empty list when the tree was given, which is why the entries of `tree` are looked
    // up below only when mst is NULL.
    if (Rf_isNull(mst)) tree = tree_result(pc.tree, pc.M, ts.n_threads, ts);
    Rcpp::List out = Rcpp::List::create(
        Rcpp::Named("cluster") = r_labels(c.labels), Rcpp::Named("k") = k_asked,
        Rcpp::Named("suggested_k") = (int)c.chosen_k,
        Rcpp::Named("n_clusters") = (int)c.n_clusters, Rcpp::Named("size") = size,
        Rcpp::Named("n_noise") = (int)c.n_noise, Rcpp::Named("threshold") = thr,
        Rcpp::Named("cut_edges") = cut_edges, Rcpp::Named("outlier_score") = score,
        Rcpp::Named("reference") = reference, Rcpp::Named("clusterings") = clusterings,
        Rcpp::Named("gaps") = gaps, Rcpp::Named("evidence") = r_evidence);
    // Assigning R_NilValue by name through Rcpp stores a NULL entry, whereas `$<-` in R would drop
    // it, so the result has `mst` and `core` in both cases.
    out["mst"] = Rf_isNull(mst) ? (SEXP)tree["edges"] : R_NilValue;
    out["core"] = Rf_isNull(mst) ? (SEXP)tree["core"] : R_NilValue;
    // An M that is not positive stands for an unknown one and is reported as NA.
    out["M"] = pc.M > 0 ? (int)pc.M : NA_INTEGER;
    out["fewer"] = fewer;
    return out;
}


/* The smoothing M korvane() builds its tree with when none is given, for
 * n points and the k asked (none: k is chosen from the library's range),
 * the settings checked first. */
int dot_default_M(SEXP n, SEXP k, SEXP min_cluster_size, SEXP min_cluster_factor)
{
    const double size = number_arg(n, "n");
    // Written as a negated test so that NaN, for which each comparison is false, is rejected too.
    if (!(size >= 1.0 && size == std::floor(size)))
        throw korvane::InputError("points", korvane::InputError::kEmpty);
    // Tested on the double, before the conversion to an integer below; the largest n accepted is
    // kMaxIndex - 1.
    if (size >= (double)korvane::kMaxIndex)
        throw korvane::InputError("points", korvane::InputError::kSize, 1,
                                  (double)korvane::kMaxIndex - 1, size);
    korvane::ClusterSettings s;
    if (TYPEOF(k) != INTSXP) bad_form("k", "counts");
    // NA becomes 0 just as in dot_cluster(). The two readings of k have to stay alike, or the
    // default M reported here could differ from the one used there.
    for (R_xlen_t i = 0; i < Rf_xlength(k); ++i)
        s.k.push_back(INTEGER(k)[i] == NA_INTEGER ? 0 : INTEGER(k)[i]);
    s.cut.min_cluster_size = count_arg(min_cluster_size, "min_cluster_size");
    s.cut.min_cluster_factor = number_arg(min_cluster_factor, "min_cluster_factor");
    const std::int64_t nn = (std::int64_t)size;
    // Comes before smoothing_for(), which thereby works on checked settings with k already sorted
    // and free of repeats. Fields not set above, such as `refine` and `noise`, keep their initial
    // values.
    korvane::check_cluster_settings(s, nn);
    return (int)korvane::smoothing_for(nn, s);
}
