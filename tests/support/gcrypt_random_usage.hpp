// libgcrypt's own account of its random generator, for the tests that prove
// the program never starts it (its entropy gathering is slow on Windows and
// every random byte comes from the system's generator instead).
#pragma once

#include <string>

namespace testsupport {

// The library's usage figures of its generator, as it logs them on request
// (GCRYCTL_DUMP_RANDOM_STATS): "random usage: poolsize=600 mixed=0
// polls=0/0 added=0/0 ... getlvl1=0/0 getlvl2=0/0". Taken from the library's
// log, which goes back to standard error afterwards.
std::string gcrypt_random_usage();

}  // namespace testsupport
