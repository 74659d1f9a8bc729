/*  Assertions of internal invariants, the one helper of every check that
 *  cannot fail on input the callers have checked.  Plain C++.
 *
 *  A broken invariant throws std::runtime_error with the message
 *  "[korvane] Assertion <condition> failed in <file>:<line>", naming the
 *  source file and line of the check.
 */

#ifndef KORVANE_BASE_ASSERT_H
#define KORVANE_BASE_ASSERT_H

#include <cstddef>
#include <stdexcept>
#include <string>

/* The message of a broken internal invariant.  `file` may be a path as the
 * compiler saw it; only its last component is reported. */
inline std::string korvane_assert_message(const char* cond, const char* file,
                                          int line)
{
    std::string path(file);
    std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    return std::string("[korvane] Assertion ") + cond + " failed in " + path +
           ":" + std::to_string(line);
}

/* Throws the error of a broken internal invariant. */
[[noreturn]] inline void korvane_assert_fail(const char* cond, const char* file,
                                             int line)
{
    throw std::runtime_error(korvane_assert_message(cond, file, line));
}

#define KORVANE_ASSERT(EXPR)                                        \
    do {                                                            \
        if (!(EXPR)) korvane_assert_fail(#EXPR, __FILE__, __LINE__); \
    } while (0)

#endif
