/*  The limits of the library's numeric settings (kSettingLimits, which
 *  the bindings also read to declare their parameters) and their check,
 *  which throws an InputError naming the setting.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_BASE_SETTING_LIMITS_H
#define KORVANE_BASE_SETTING_LIMITS_H

#include <cstdint>
#include <limits>

#include "korvane/base/input_error.h"
#include "korvane/base/parallel.h"

namespace korvane {

/* The numeric settings that have limits, in the order of kSettingLimits. */
enum class Setting { k, M, min_cluster_size, min_cluster_factor, p, n_neighbors, n_threads };

/* A setting's name (as the library's settings name it) and limits: from
 * lower to upper, both excluded when `open`; with `up_to_n` the upper
 * limit is the number of points. */
struct SettingLimits
{
    const char* name;
    double lower, upper;
    bool open, up_to_n;
};

constexpr int kSettingCount = 7;
constexpr SettingLimits kSettingLimits[kSettingCount] = {
    {"k", 1, kNoLimit, false, true},
    {"M", 1, kNoLimit, false, true},
    {"min_cluster_size", 0, kNoLimit, false, false},
    {"min_cluster_factor", 0, 1, true, false},
    {"p", 1, std::numeric_limits<double>::max(), false, false}, /* finite */
    {"n_neighbors", 1, kNoLimit, false, false},
    {"n_threads", 1, kMaxThreads, false, false},
};

/* Throws the InputError of `value` when it breaks the limits of the
 * setting (n: the number of points, for limits up to it).  NaN breaks
 * every limit. */
inline void check_setting(Setting which, double value, std::int64_t n = 0)
{
    const SettingLimits& l = kSettingLimits[static_cast<int>(which)];
    const double upper = l.up_to_n ? (double)n : l.upper;
    const bool ok = l.open ? (value > l.lower && value < upper)
                           : (value >= l.lower && value <= upper);
    if (!ok)
        throw InputError(l.name, l.open ? InputError::kOpenRange : InputError::kRange, l.lower,
                         upper, value);
}

} /* namespace korvane */

#endif
