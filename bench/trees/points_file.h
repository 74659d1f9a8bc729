// The points a benchmark program reads: a file of `count` doubles as R's
// writeBin() writes a matrix (column-major). Empty when the file cannot be
// read, after a message on stderr.
#ifndef KORVANE_BENCH_POINTS_FILE_H
#define KORVANE_BENCH_POINTS_FILE_H

#include <cstdio>
#include <vector>

inline std::vector<double> read_points(const char* path, std::size_t count)
{
    std::vector<double> X(count);
    FILE* f = std::fopen(path, "rb");
    const bool ok = f && std::fread(X.data(), sizeof(double), count, f) == count;
    if (f) std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "cannot read %s\n", path);
        X.clear();
    }
    return X;
}

#endif
