/*  R-facing driver of korvane and the graph utilities it uses. */

#include <Rcpp.h>
#include <R_ext/Print.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "c_korvane.h"
#include "r_hooks.h"


/* Counts the edge ends at each vertex of the edge list `ind` (2m entries,
 * 0-based endpoints) into deg (n entries), rejecting endpoints outside
 * 0..n-1 and self-loops, edge by edge. */
void Cgraph_vertex_degrees(const std::int64_t* ind, std::int64_t m,
                           std::int64_t n, std::int64_t* deg)
{
    if (n > 0) {
        for (std::int64_t v = 0; v < n; ++v) deg[v] = 0;
    }
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = ind[2 * i];
        const std::int64_t v = ind[2 * i + 1];
        if (u < 0 || v < 0)
            throw std::domain_error("All elements must be >= 0");
        else if (((u > v) ? u : v) >= n)
            throw std::domain_error("All elements must be < n");
        else if (u == v)
            throw std::domain_error("Self-loops are not allowed");
        ++deg[u];
        ++deg[v];
    }
}


/* Builds the compressed incidence index of the edge list: the edges at
 * vertex v are inc[cumdeg[v]] .. inc[cumdeg[v+1]-1], in increasing order.
 * cumdeg has n+1 entries, inc 2m; nothing is allocated. */
void Cgraph_vertex_incidences(const std::int64_t* ind, std::int64_t m,
                              std::int64_t n, std::int64_t* cumdeg,
                              std::int64_t* inc)
{
    cumdeg[0] = 0;
    Cgraph_vertex_degrees(ind, m, n, cumdeg + 1);

    /* exclusive running sums: cumdeg[v+1] = deg[0] + ... + deg[v-1] */
    std::int64_t sum = 0;
    for (std::int64_t v = 0; v < n; ++v) {
        const std::int64_t d = cumdeg[v + 1];
        cumdeg[v + 1] = sum;
        sum += d;
    }

    /* placement: each cumdeg[x+1] walks to the end of x's slice */
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = ind[2 * i];
        const std::int64_t v = ind[2 * i + 1];
        inc[cumdeg[u + 1]++] = i;
        inc[cumdeg[v + 1]++] = i;
    }

    KORVANE_ASSERT(cumdeg[0] == 0);
    KORVANE_ASSERT(cumdeg[n] == 2*m);
}


/* Converts an endpoint given as a 1-based vertex number held in a double to
 * a 0-based vertex number, truncating toward zero.  Values outside the range
 * of the conversion are mapped to numbers that the range checks of
 * Cgraph_vertex_degrees reject with the message they would get anyway. */
static std::int64_t decode_endpoint(double x, std::int64_t n)
{
    if (std::isnan(x))
        throw std::domain_error("All elements must be finite (not NA or NaN)");
    if (x < 0.0) return -1;
    if (x >= 4.0e18) return n;
    return (std::int64_t)x - 1;
}


/* What one run of the engine gives back, as R vectors: labels 1..k and
 * the 1-based rows of the cut edges in the order of their removal, with
 * the engine's final threshold and counted vertices. */
struct CutResult
{
    Rcpp::IntegerVector labels;
    Rcpp::NumericVector cut_edges;
    std::int64_t threshold;
    std::int64_t n_counted;
};

/* The one driver of the engine: the incidence index of the m edges
 * `ends` (0-based endpoints of a tree on m + 1 vertices, in order of
 * nondecreasing weight), the engine run over them, and its result turned
 * into R vectors once.  `weights` are handed to the engine to check their
 * order (null when the caller has put the edges in order itself); row_of
 * maps an edge to the caller's row when the caller reordered them (null
 * otherwise).  Bad endpoints leave as std::domain_error, a non-tree as
 * korvane::EdgeListError. */
static CutResult run_engine(const std::int64_t* ends, std::int64_t m, const double* weights,
                            const korvane::index_t* row_of, int n_clusters,
                            int min_cluster_size, double min_cluster_factor,
                            bool skip_leaves, bool adaptive, korvane::Hooks& hooks)
{
    const std::int64_t n = m + 1;
    korvane::RawBuffer<std::int64_t> cumdeg(n + 1);
    korvane::RawBuffer<std::int64_t> inc(2 * m);
    Cgraph_vertex_incidences(ends, m, n, cumdeg.data(), inc.data());

    CKorvane<double> engine(weights, ends, m, n, skip_leaves, cumdeg.data(), inc.data());
    engine.set_hooks(&hooks);
    const std::int64_t k_detected =
        engine.compute((std::int64_t)n_clusters, (std::int64_t)min_cluster_size,
                       min_cluster_factor, adaptive);
    KORVANE_ASSERT(k_detected>0);

    CutResult out;
    const auto& res_ = engine.get_labels();
    out.labels = Rcpp::IntegerVector(n);
    int* lab = INTEGER(out.labels);
    for (std::int64_t i = 0; i < n; ++i) {
        KORVANE_ASSERT(res_[i] >= 0);
        lab[i] = (int)(res_[i] + 1);
    }
    const auto& cut = engine.get_cut_edges();
    out.cut_edges = Rcpp::NumericVector(k_detected - 1);
    for (std::int64_t j = 0; j < k_detected - 1; ++j) {
        const std::int64_t row = row_of ? (std::int64_t)row_of[cut[j]] : cut[j];
        out.cut_edges[j] = (double)(row + 1);
    }
    out.threshold = engine.get_threshold();
    out.n_counted = engine.get_n_counted();
    return out;
}


/* The routine R's .Call reaches as _korvane_dot_korvane: its own checks
 * and decoding of the edge matrix, then the shared driver.  A non-tree is
 * reported as the labelling invariant it breaks. */
Rcpp::IntegerVector dot_korvane(Rcpp::NumericMatrix mst, int n_clusters,
                                int min_cluster_size, double min_cluster_factor,
                                bool skip_leaves, bool adaptive, bool verbose)
{
    if (verbose) REprintf("[korvane] Determining clusters.\n");

    if (!(min_cluster_factor > 0.0 && min_cluster_factor < 1.0))
        Rcpp::stop("`min_cluster_factor` must be in (0, 1)");

    const std::int64_t m = (std::int64_t)mst.nrow();
    const std::int64_t n = m + 1;
    if (!(n_clusters >= 1 && (std::int64_t)n_clusters <= n))
        Rcpp::stop("invalid number of clusters requested, `k`");

    if (mst.ncol() < 3)
        Rcpp::stop("`mst` must have at least 3 columns (two endpoints and a weight)");

    korvane::RawBuffer<std::int64_t> mst_i(2 * m);
    korvane::RawBuffer<double> mst_d(m);
    const double* x = REAL(mst);
    for (std::int64_t e = 0; e < m; ++e) {
        mst_i[2 * e] = decode_endpoint(x[e], n);
        mst_i[2 * e + 1] = decode_endpoint(x[e + m], n);
        mst_d[e] = x[e + 2 * m];
    }

    /* progress lines of their own are not part of this routine's output */
    korvane::Hooks hooks = r_hooks(false);
    CutResult res;
    try {
        res = run_engine(mst_i.data(), m, mst_d.data(), nullptr, n_clusters, min_cluster_size,
                         min_cluster_factor, skip_leaves, adaptive, hooks);
    }
    catch (const korvane::EdgeListError& e) {
        throw std::runtime_error(e.what());
    }
    res.labels.attr("cut_edges") = res.cut_edges;

    if (verbose) REprintf("[korvane] Done.\n");
    return res.labels;
}


/*  The lean path of cut_mst(): edges as the R layer has them (a numeric
 *  matrix or the columns of a data frame, never copied there), each value
 *  read once and checked as it is converted, the rows put in order of
 *  weight here, and bad edge lists reported as korvane::EdgeListError for
 *  the R layer to word. */

/* Columns 1 to 3 of an edge list: where each starts in its R vector. */
struct EdgeColumns
{
    SEXP col[3];
    R_xlen_t offset[3];
    std::int64_t m;
};

static bool is_number_vector(SEXP x)
{
    return TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP;
}

/* The columns of an integer or double matrix with at least three columns,
 * or of a list of at least three plain integer or double vectors of one
 * length (a data frame). */
static EdgeColumns edge_columns(SEXP mst)
{
    EdgeColumns ec;
    if (Rf_isMatrix(mst) && is_number_vector(mst)) {
        KORVANE_ASSERT(Rf_ncols(mst) >= 3);
        ec.m = Rf_nrows(mst);
        for (int j = 0; j < 3; ++j) {
            ec.col[j] = mst;
            ec.offset[j] = (R_xlen_t)j * (R_xlen_t)ec.m;
        }
    }
    else {
        KORVANE_ASSERT(TYPEOF(mst) == VECSXP && !Rf_isMatrix(mst));
        KORVANE_ASSERT(Rf_xlength(mst) >= 3);
        for (int j = 0; j < 3; ++j) {
            ec.col[j] = VECTOR_ELT(mst, j);
            ec.offset[j] = 0;
            /* factors and other classed vectors mean more than their codes */
            KORVANE_ASSERT(is_number_vector(ec.col[j]) && !OBJECT(ec.col[j]));
        }
        ec.m = (std::int64_t)Rf_xlength(ec.col[0]);
        KORVANE_ASSERT(Rf_xlength(ec.col[1]) == ec.m && Rf_xlength(ec.col[2]) == ec.m);
    }
    /* vertex numbers 0 .. m must fit the engine's work arrays */
    if (ec.m >= (std::int64_t)std::numeric_limits<korvane::index_t>::max())
        Rcpp::stop("`mst` has too many rows");
    return ec;
}

/* Calls f with a pointer to the first element of column j, typed. */
template <class F>
static void with_column(const EdgeColumns& ec, int j, F f)
{
    if (TYPEOF(ec.col[j]) == INTSXP) f(INTEGER(ec.col[j]) + ec.offset[j]);
    else f(REAL(ec.col[j]) + ec.offset[j]);
}

/* The 0-based vertex of a 1-based vertex number, -1 if x is not a whole
 * number from 1 to n (NA and NaN included). */
static inline std::int64_t vertex_of(double x, double n)
{
    return (x >= 1.0 && x <= n && x == std::trunc(x)) ? (std::int64_t)x - 1 : -1;
}
static inline std::int64_t vertex_of(int x, double n)
{
    return (x >= 1 && (double)x <= n) ? (std::int64_t)x - 1 : -1;
}

static inline bool is_missing(double x) { return std::isnan(x); }
static inline bool is_missing(int x) { return x == NA_INTEGER; }

/* Reads the endpoints (0-based, in row order) into ends and checks the
 * weights, in the order in which the R layer words its complaints: any
 * endpoint that is not a vertex number, then the first self-loop, then any
 * missing weight.  Returns whether the weights are nondecreasing. */
static bool read_edges(const EdgeColumns& ec, korvane::RawBuffer<std::int64_t>& ends)
{
    typedef korvane::EdgeListError Bad;
    const std::int64_t m = ec.m;
    const double n = (double)(m + 1);
    ends.resize(2 * m);
    for (int j = 0; j < 2; ++j) {
        with_column(ec, j, [&](const auto* x) {
            for (std::int64_t e = 0; e < m; ++e) {
                const std::int64_t v = vertex_of(x[e], n);
                if (v < 0) throw Bad(Bad::kVertexNumber, e + 1, "not a vertex number");
                ends[2 * e + j] = v;
            }
        });
    }
    for (std::int64_t e = 0; e < m; ++e) {
        if (ends[2 * e] == ends[2 * e + 1])
            throw Bad(Bad::kSelfLoop, e + 1, "a self-loop");
    }
    bool sorted = true;
    with_column(ec, 2, [&](const auto* w) {
        for (std::int64_t e = 0; e < m; ++e) {
            if (is_missing(w[e])) throw Bad(Bad::kMissingWeight, e + 1, "a missing weight");
            if (e > 0 && w[e] < w[e - 1]) sorted = false;
        }
    });
    return sorted;
}

/* Unsigned integer key of a weight whose order is the weight's, with -0
 * and 0 alike, as R's radix order has them. */
static inline std::uint64_t weight_key(double x)
{
    if (x == 0.0) x = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    const std::uint64_t sign = std::uint64_t(1) << 63;
    return (u & sign) ? ~u : (u | sign);
}

/* The rows in nondecreasing order of weight, ties in row order (what
 * order(w, method = "radix") gives): a least significant digit first radix
 * sort of the keys, skipping digits that all keys share. */
static korvane::RawBuffer<korvane::index_t> weight_order(const EdgeColumns& ec)
{
    const std::int64_t m = ec.m;
    const int kDigitBits = 11;
    const int kDigits = (64 + kDigitBits - 1) / kDigitBits;
    const std::uint64_t kDigitMask = (std::uint64_t(1) << kDigitBits) - 1;

    korvane::RawBuffer<std::uint64_t> key(m), key_to(m);
    korvane::RawBuffer<korvane::index_t> ord(m), ord_to(m);
    korvane::RawBuffer<std::int64_t> count((std::size_t)kDigits << kDigitBits, 0);
    with_column(ec, 2, [&](const auto* w) {
        for (std::int64_t e = 0; e < m; ++e) {
            key[e] = weight_key((double)w[e]);
            ord[e] = (korvane::index_t)e;
            for (int d = 0; d < kDigits; ++d)
                ++count[((std::size_t)d << kDigitBits) + ((key[e] >> (d * kDigitBits)) & kDigitMask)];
        }
    });
    for (int d = 0; d < kDigits; ++d) {
        std::int64_t* start = count.data() + ((std::size_t)d << kDigitBits);
        const int shift = d * kDigitBits;
        if (start[(key[0] >> shift) & kDigitMask] == m) continue;
        std::int64_t sum = 0;
        for (std::uint64_t b = 0; b <= kDigitMask; ++b) {
            const std::int64_t c = start[b];
            start[b] = sum;
            sum += c;
        }
        for (std::int64_t e = 0; e < m; ++e) {
            const std::int64_t to = start[(key[e] >> shift) & kDigitMask]++;
            key_to[to] = key[e];
            ord_to[to] = ord[e];
        }
        key.swap(key_to);
        ord.swap(ord_to);
    }
    return ord;
}

/* The routine under cut_mst(): arguments checked by the R layer (a call
 * from elsewhere that breaks them fails an assertion), edges read and
 * checked here, put in order of weight, and cut by the shared driver.
 * Besides `cut_edges`, the labels carry the engine's final `threshold`
 * and the `n_counted` vertices that count toward sizes. */
Rcpp::IntegerVector cut_mst_edges(SEXP mst, int n_clusters, int min_cluster_size,
                                  double min_cluster_factor, bool skip_leaves,
                                  bool adaptive, bool verbose)
{
    const EdgeColumns ec = edge_columns(mst);
    const std::int64_t m = ec.m;
    const std::int64_t n = m + 1;
    KORVANE_ASSERT(min_cluster_factor > 0.0 && min_cluster_factor < 1.0);
    KORVANE_ASSERT(n_clusters >= 1 && (std::int64_t)n_clusters <= n);

    korvane::RawBuffer<std::int64_t> ends;
    const bool sorted = read_edges(ec, ends);

    korvane::Hooks hooks = r_hooks(verbose);
    hooks.say("Determining clusters.");

    CutResult res;
    if (m < 2) {
        /* one or two vertices: the engine's trees are larger.  Both pieces
         * of a two-vertex tree hold one vertex, and the threshold is at
         * least trunc(2 * factor / 2) = 0; every vertex of such a tree is a
         * leaf. */
        res.n_counted = skip_leaves ? 0 : n;
        res.threshold = CKorvane<double>::threshold(
            min_cluster_size, (double)res.n_counted * min_cluster_factor,
            adaptive ? std::min(2, n_clusters) : n_clusters);
        res.labels = Rcpp::IntegerVector(n, 1);
        if (n == 2 && n_clusters == 2 && !skip_leaves && min_cluster_size <= 1) {
            res.labels[ends[1]] = 2;
            res.cut_edges = Rcpp::NumericVector::create(1.0);
        }
    }
    else {
        /* the order of the edges matters only to the cutting */
        korvane::RawBuffer<korvane::index_t> ord;
        if (!sorted && n_clusters > 1) {
            ord = weight_order(ec);
            korvane::RawBuffer<std::int64_t> by_weight(2 * m);
            for (std::int64_t r = 0; r < m; ++r) {
                by_weight[2 * r] = ends[2 * (std::int64_t)ord[r]];
                by_weight[2 * r + 1] = ends[2 * (std::int64_t)ord[r] + 1];
            }
            ends.swap(by_weight);
        }
        res = run_engine(ends.data(), m, nullptr, ord.empty() ? nullptr : ord.data(), n_clusters,
                         min_cluster_size, min_cluster_factor, skip_leaves, adaptive, hooks);
    }
    res.labels.attr("cut_edges") = res.cut_edges;
    res.labels.attr("threshold") = (double)res.threshold;
    res.labels.attr("n_counted") = (double)res.n_counted;

    hooks.say("Done.");
    return res.labels;
}


/* Incidence index of an edge list given as 1-based endpoints (a numeric
 * vector, two entries per edge), for checking the index from R. */
Rcpp::List graph_incidences(Rcpp::NumericVector ind, double n)
{
    if (ind.size() % 2 != 0)
        Rcpp::stop("`ind` must hold two endpoints per edge");
    if (!(n >= 0.0 && n <= 2147483647.0))
        Rcpp::stop("`n` must be a number from 0 to 2^31 - 1");
    const std::int64_t nn = (std::int64_t)n;
    const std::int64_t m = ind.size() / 2;
    std::vector<std::int64_t> edges(2 * m);
    for (std::int64_t i = 0; i < 2 * m; ++i) edges[i] = decode_endpoint(ind[i], nn);
    std::vector<std::int64_t> cumdeg(nn + 1), inc(2 * m);
    Cgraph_vertex_incidences(edges.data(), m, nn, cumdeg.data(), inc.data());
    Rcpp::NumericVector r_cumdeg(cumdeg.begin(), cumdeg.end());
    Rcpp::NumericVector r_inc(inc.begin(), inc.end());
    return Rcpp::List::create(Rcpp::Named("cumdeg") = r_cumdeg,
                              Rcpp::Named("inc") = r_inc);
}
