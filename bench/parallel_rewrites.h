// The benchmark step "parallel DIR": whole rewrites of two photos on two
// threads at once against one on one thread.
#ifndef IMAGELIB_BENCH_PARALLEL_REWRITES_H
#define IMAGELIB_BENCH_PARALLEL_REWRITES_H

#include <string>

namespace bench {

// Prints the table; the copies go to work. 0, or dies.
int commandParallel(const std::string &dir, const std::string &work);

}  // namespace bench

#endif
