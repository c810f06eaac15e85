#pragma once
// The line a long render keeps up to date on a terminal's standard error: how far it
// is and how long it has left. Silent for renders that end within two seconds and
// whenever standard error is not a terminal, so logs and pipes get nothing extra.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace z808render {

class RenderProgress {
public:
    static constexpr double kQuietSeconds = 2.0;
    static constexpr double kEverySeconds = 0.25;

    // now: seconds on a steady clock; print: puts text on the terminal as it is.
    RenderProgress(bool terminal, std::function<double()> now, std::function<void(const std::string&)> print)
        : shown(terminal), clock(std::move(now)), out(std::move(print)), start(clock())
    {
    }

    void update(uint64_t done, uint64_t total)
    {
        if (!shown || total == 0 || done == 0)
            return;
        const double t = clock();
        const double elapsed = t - start;
        if (elapsed < kQuietSeconds || (printed && t - last < kEverySeconds))
            return;
        last = t;
        printed = true;
        if (done > total)
            done = total;
        const double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
        char line[64];
        std::snprintf(line, sizeof line, "\r\033[Krendering %3d%%  %s left",
                      static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)),
                      clockTime(left).c_str());
        out(line);
    }

    // Clears the line, when there is one.
    void finish()
    {
        if (printed)
            out("\r\033[K");
        printed = false;
    }

    // "0:07", "12:30", "1:02:03".
    static std::string clockTime(double seconds)
    {
        const long s = seconds > 0.0 ? static_cast<long>(seconds + 0.5) : 0;
        char buf[32];
        if (s >= 3600)
            std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
        return buf;
    }

private:
    bool shown;
    std::function<double()> clock;
    std::function<void(const std::string&)> out;
    double start;
    double last = 0.0;
    bool printed = false;
};

} // namespace z808render
