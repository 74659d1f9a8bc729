/*  The R side of korvane's hooks: interrupts through R's own check and
 *  progress messages through R's message().  Included by the glue files
 *  only; the engines see nothing of R.
 *
 *  R's check may leave by a long jump: a user interrupt, or the error of a
 *  time limit set with setTimeLimit().  The jump is caught, the C++ frames
 *  unwind as for any exception (worker threads stopped, memory freed), and
 *  the wrapper resumes it, so R sees the condition it raised: an interrupt
 *  stays an interrupt and a time limit stays an error that tryCatch() and
 *  try() catch.  The same holds for an error or interrupt raised while a
 *  message is shown.
 */

#ifndef KORVANE_R_HOOKS_H
#define KORVANE_R_HOOKS_H

#include <Rcpp.h>
#include <R_ext/Print.h>

#include <korvane/base/hooks.h>

inline SEXP korvane_r_check(void*)
{
    R_CheckUserInterrupt();
    return R_NilValue;
}

inline void korvane_r_interrupt(void*)
{
    Rcpp::unwindProtect(korvane_r_check, nullptr);
}

/* "[korvane] <msg>" through base::message(), so that suppressMessages()
 * and message handlers see it. */
inline SEXP korvane_r_say(void* data)
{
    const char* msg = static_cast<const char*>(data);
    SEXP text = PROTECT(Rf_mkString((std::string("[korvane] ") + msg).c_str()));
    SEXP fn = PROTECT(Rf_findFun(Rf_install("message"), R_BaseEnv));
    SEXP call = PROTECT(Rf_lang2(fn, text));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(3);
    return R_NilValue;
}

inline void korvane_r_message(void*, const char* msg)
{
    Rcpp::unwindProtect(korvane_r_say, const_cast<char*>(msg));
}

/* A text progress bar on R's error console, in the style of
 * utils::txtProgressBar(): "|=====     |  50%", redrawn in place, the
 * line ended when the bar is destroyed (on success and on every error
 * alike). */
class RProgressBar
{
public:
    static constexpr int kWidth = 50;

    ~RProgressBar()
    {
        if (drawn_) REprintf("\n");
    }

    static void draw(void* data, double fraction)
    {
        RProgressBar* bar = static_cast<RProgressBar*>(data);
        const int filled = (int)(fraction * kWidth + 0.5);
        char line[kWidth + 16];
        int k = 0;
        line[k++] = '\r';
        line[k++] = '|';
        for (int i = 0; i < kWidth; ++i) line[k++] = i < filled ? '=' : ' ';
        line[k++] = '|';
        line[k] = '\0';
        REprintf("%s %3d%%", line, (int)(fraction * 100.0 + 0.5));
        bar->drawn_ = true;
    }

private:
    bool drawn_ = false;
};

/* Hooks that check for a user interrupt, with `verbose` give progress as
 * "[korvane] <message>" messages, and with a bar draw it. */
inline korvane::Hooks r_hooks(bool verbose, RProgressBar* bar = nullptr)
{
    return korvane::Hooks(korvane_r_interrupt, nullptr,
                          verbose ? korvane_r_message : nullptr, nullptr,
                          bar ? RProgressBar::draw : nullptr, bar);
}

#endif
