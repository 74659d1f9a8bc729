/*  korvane's whole clustering without R: the tree of the points, its cut,
 *  the refinement, outlier scores and noise, from the C++ library alone.
 *
 *  Another package reaches the headers with `LinkingTo: korvane`; a
 *  program compiles this file with the package's include folder, e.g.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include inst/examples/cluster_example.cpp
 *
 *  Run without arguments it clusters three Gaussian groups of its own,
 *  choosing their number.  Given a file of points (one point per line,
 *  coordinates separated by commas, a header line allowed) and
 *  optionally k, it prints one label per point (1, 2, ... and 0 for
 *  noise), as korvane(X, k) labels them with its defaults, or korvane(X)
 *  without k (k chosen from the data): M = 5 (lowered for small
 *  clusters), clusters of at least 3 points and a quarter of an even
 *  share, refinement on.
 *
 *      ./a.out points.csv 3 > labels.txt
 *      ./a.out points.csv > labels.txt
 */

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <korvane/mst/points.h>
#include <korvane/pipeline.h>

/* The points of a comma-separated file, column-major; false, with `why`
 * naming the line and the cause, when the file cannot be opened, a field
 * is no number (the first line may be a header of names), a row's length
 * differs from the first row's, or there is no point. */
static bool read_points(const char* path, std::vector<double>& X, std::int64_t& n,
                        std::int64_t& d, std::string& why)
{
    std::ifstream in(path);
    if (!in) {
        why = "the file cannot be opened";
        return false;
    }
    std::vector<std::vector<double>> rows;
    std::string line;
    long long line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back(); /* a Windows line end */
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<double> row;
        std::stringstream fields(line);
        std::string field;
        std::string bad;
        while (std::getline(fields, field, ',')) {
            char* end = nullptr;
            const double v = std::strtod(field.c_str(), &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            if (end == field.c_str() || (end && *end != '\0')) {
                if (bad.empty()) bad = field;
            }
            row.push_back(v);
        }
        if (!bad.empty()) {
            if (line_no == 1) continue; /* a header */
            why = "line " + std::to_string(line_no) + ": \"" + bad + "\" is not a number";
            return false;
        }
        if (!rows.empty() && row.size() != rows[0].size()) {
            why = "line " + std::to_string(line_no) + " has " + std::to_string(row.size()) +
                  " values, the first point " + std::to_string(rows[0].size());
            return false;
        }
        rows.push_back(row);
    }
    n = (std::int64_t)rows.size();
    d = n ? (std::int64_t)rows[0].size() : 0;
    if (n == 0) {
        why = "it holds no point";
        return false;
    }
    X.assign((std::size_t)(n * d), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < d; ++j) X[i + j * n] = rows[i][j];
    return true;
}

/* k from the text `s`: a whole number, or false. */
static bool read_k(const char* s, std::int64_t& k)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE) return false;
    k = (std::int64_t)v;
    return true;
}

int main(int argc, char** argv)
{
    std::vector<double> X;
    std::int64_t n = 0, d = 0;
    std::int64_t k = 0; /* 0: chosen from the data */
    if (argc > 1) {
        std::string why;
        if (!read_points(argv[1], X, n, d, why)) {
            std::fprintf(stderr, "cannot read the points in %s: %s\n", argv[1], why.c_str());
            return 2;
        }
        if (argc > 2 && !read_k(argv[2], k)) {
            std::fprintf(stderr, "k must be a whole number, not \"%s\"\n", argv[2]);
            return 2;
        }
    } else {
        std::mt19937_64 rng(1);
        std::normal_distribution<double> z;
        n = 600;
        d = 2;
        X.resize((std::size_t)(n * d));
        for (std::int64_t i = 0; i < n; ++i) {
            X[i] = z(rng) + 6.0 * (double)(i % 3);
            X[i + n] = z(rng) + 4.0 * (double)(i % 3 == 1);
        }
    }
    if (argc > 2 && (k < 1 || k > n)) {
        std::fprintf(stderr, "k must be between 1 and %lld\n", (long long)n);
        return 2;
    }

    /* korvane()'s defaults: Euclidean trees by the automatic choice of
     * builder, M = 0 for its default rule (5, lowered for small clusters;
     * when k is chosen, the chosen k's own), clusters of at least 3 points
     * and a quarter of an even share, refinement on, one thread */
    korvane::ClusterSettings s;
    if (k > 0) s.k = {k};
    const korvane::TreeSettings ts;
    korvane::Hooks hooks;
    korvane::PointsClustering pc;
    try {
        korvane::Buffer<double> unit;
        const korvane::Points pts = korvane::point_input(X.data(), n, d, ts.metric, unit);
        pc = korvane::cluster_points(pts, ts, s, nullptr, hooks, hooks,
                                     korvane::EuclideanBuilders());
    } catch (const korvane::InputError& e) {
        std::fprintf(stderr, "cannot cluster these points: %s\n", e.what());
        return 2;
    }
    const korvane::Clustering& c = pc.clustering;

    if (argc > 1) {
        for (std::int32_t label : c.labels) std::printf("%d\n", label + 1);
    } else {
        /* the k considered: the last stage of the default range */
        std::printf("%lld points, k chosen from 1:%lld: %lld clusters of sizes", (long long)n,
                    (long long)c.choice.evidence.back().k, (long long)c.n_clusters);
        for (std::int64_t size : c.size) std::printf(" %lld", (long long)size);
        std::printf(" (threshold %lld)\n", (long long)c.threshold);
    }
    return 0;
}
