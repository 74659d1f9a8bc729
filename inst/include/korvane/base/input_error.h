/*  The one error of korvane's library that input, rather than a broken
 *  invariant, can cause.  Plain C++.
 *
 *  An InputError says which input is wrong by the library's own name for
 *  it (the field of its settings, or "points", "distances", "tree",
 *  "new_points", "labels", "reference"), what is wrong with it by its
 *  kind, and the numbers a message needs (the limits, the value given,
 *  the row at fault).  It never names an argument of a caller (an R or
 *  Python function, say): each binding knows which of its arguments holds
 *  the input and words the message for its own users from these fields.
 *  what() says it in the library's words, for callers without a binding.
 */

#ifndef KORVANE_BASE_INPUT_ERROR_H
#define KORVANE_BASE_INPUT_ERROR_H

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace korvane {

class InputError : public std::domain_error
{
public:
    enum Kind {
        /* points: two distinct points whose distance is too small to be
         * represented beside their largest coordinates, even after scaling */
        kDistanceLost,
        /* points: two points whose distance exceeds the largest double */
        kDistanceOverflow,
        /* a number outside [lower, upper] (an infinite limit: none) */
        kRange,
        /* a number outside the open interval (lower, upper) */
        kOpenRange,
        /* a value of the wrong type or shape for a binding's input;
         * detail() says what it must be ("flag", "count", "number",
         * "name", "numbers", "matrix") */
        kForm,
        /* a name that is none of the library's (base/names.h) */
        kName,
        /* an algorithm that does not work in the metric: detail() is the
         * algorithm's name, value() the metric's number in kMetricNames */
        kMetric,
        /* a metric or an algorithm that does not apply to distances */
        kDistances,
        /* points or distances of no point, or points of no coordinate */
        kEmpty,
        /* points, distances or weights that are NaN or infinite */
        kNotFinite,
        /* distances or weights below 0 */
        kNegative,
        /* cosine metric: a row of length 0 (row() is its 0-based number) */
        kNoDirection,
        /* an input of the wrong size: value() given, from lower() to
         * upper() allowed */
        kSize
    };

    InputError(const std::string& input, Kind kind, double lower = 0.0, double upper = 0.0,
               double value = 0.0, std::int64_t row = -1, const std::string& detail = "")
        : std::domain_error(describe(input, kind, lower, upper, value, row, detail)),
          input_(input), kind_(kind), lower_(lower), upper_(upper), value_(value), row_(row),
          detail_(detail)
    {
    }

    const std::string& input() const { return input_; }
    Kind kind() const { return kind_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double value() const { return value_; }
    std::int64_t row() const { return row_; }
    const std::string& detail() const { return detail_; }

    /* The kinds' names, in the order of Kind, as the bindings receive them. */
    static const char* kind_name(Kind kind)
    {
        static const char* const names[] = {
            "distance_lost", "distance_overflow", "range", "open_range", "form", "name",
            "metric", "distances", "empty", "not_finite", "negative", "no_direction", "size"};
        return names[kind];
    }

private:
    static std::string describe(const std::string& input, Kind kind, double lower, double upper,
                                double value, std::int64_t row, const std::string& detail)
    {
        std::ostringstream s;
        s << input << ": ";
        switch (kind) {
        case kDistanceLost:
            s << "the points span too many orders of magnitude: the distance between two "
                 "distinct points is too small to be represented beside their largest "
                 "coordinates";
            break;
        case kDistanceOverflow:
            s << "two points are so far apart that their distance exceeds the largest double";
            break;
        case kRange:
            s << value << " is outside [" << lower << ", " << upper << "]";
            break;
        case kOpenRange:
            s << value << " is outside (" << lower << ", " << upper << ")";
            break;
        case kForm: s << "must be of the form " << detail; break;
        case kName: s << "an unknown name"; break;
        case kMetric: s << detail << " does not work in this metric"; break;
        case kDistances: s << "does not apply to distances"; break;
        case kEmpty: s << "no points, or no coordinates"; break;
        case kNotFinite: s << "values that are not finite"; break;
        case kNegative: s << "negative values"; break;
        case kNoDirection: s << "row " << row << " has length 0"; break;
        case kSize: s << "size " << value << " is outside [" << lower << ", " << upper << "]"; break;
        }
        return s.str();
    }

    std::string input_;
    Kind kind_;
    double lower_, upper_, value_;
    std::int64_t row_;
    std::string detail_;
};

/* No limit, for InputError::kRange. */
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

} /* namespace korvane */

#endif
