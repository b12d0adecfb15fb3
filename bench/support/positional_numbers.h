#pragma once

#include <cstdlib>
#include <vector>

namespace bench_support {

// The program's positional numbers, in order: scripts/bench.sh hands every program the
// benchmark options too, which begin with '-' and are passed over, as is anything that is not a
// number above 0.
inline std::vector<double> positional_numbers(int argc, char** argv) {
    std::vector<double> numbers;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && std::atof(argv[i]) > 0) {
            numbers.push_back(std::atof(argv[i]));
        }
    }
    return numbers;
}

}  // namespace bench_support
