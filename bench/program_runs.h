#pragma once

// What the benchmarks that start the program as a whole process share: the number of runs from
// their first argument, a stand-in home and runtime folder of their own for the program they start,
// and the median and spread of their samples.
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace program_runs {

constexpr int kDefaultRuns = 5;

// The runs asked for ("<name> [runs]"), or 0 after printing the usage.
inline int runsArgument(int argc, char** argv, const char* name) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
    if (runs < 1) std::fprintf(stderr, "usage: %s [runs]\n", name);
    return std::max(runs, 0);
}

// A fresh stand-in home and runtime folder, on the X server, for every program started from here.
class ProgramHome {
public:
    ProgramHome() {
        setenv("QUORVANE_STANDIN_HOME", _home.path().toUtf8().constData(), 1);
        setenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

private:
    QTemporaryDir _home;
    QTemporaryDir _runtime;
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The least, the median and the greatest of a set of samples.
struct Spread {
    double least = 0;
    double median = 0;
    double greatest = 0;
};

inline Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

} // namespace program_runs
