/*  The one error of korvane's library that input, rather than a broken
 *  invariant, can cause.  Plain C++.
 *
 *  An InputError names what is wrong with the data by its kind and says
 *  it in the library's own words; it never names an argument of a caller
 *  (an R function, say): the caller knows its arguments and words the
 *  message for its own users from the kind.
 */

#ifndef KORVANE_INPUT_ERROR_H
#define KORVANE_INPUT_ERROR_H

#include <stdexcept>
#include <string>

namespace korvane {

class InputError : public std::domain_error
{
public:
    enum Kind {
        /* two distinct points whose distance is too small to be represented
         * beside their largest coordinates, even after scaling */
        kDistanceLost
    };

    InputError(Kind kind, const std::string& message) : std::domain_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} /* namespace korvane */

#endif
