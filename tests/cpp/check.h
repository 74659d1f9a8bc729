/*  The checks of the C++ test programs (tests/cpp/): CHECK(cond) counts a
 *  pass, or prints the file, the line and the condition that is false;
 *  CHECK(cond, format, ...) prints a message of its own besides.
 *  finish(name) prints the one line "name: N passed, N failed" that
 *  tools/run-suites.sh adds up, and gives the program's exit status.
 */

#ifndef KORVANE_TESTS_CHECK_H
#define KORVANE_TESTS_CHECK_H

#include <cstdarg>
#include <cstdio>

static int passed = 0, failed = 0;

static void check_failed(const char* file, int line, const char* cond, const char* format, ...)
{
    ++failed;
    std::printf("%s:%d: %s is false", file, line, cond);
    if (*format) {
        std::printf(": ");
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
    }
    std::printf("\n");
}

#define CHECK(cond, ...) \
    ((cond) ? (void)++passed : check_failed(__FILE__, __LINE__, #cond, "" __VA_ARGS__))

static int finish(const char* name)
{
    std::printf("%s: %d passed, %d failed\n", name, passed, failed);
    return failed == 0 ? 0 : 1;
}

#endif
