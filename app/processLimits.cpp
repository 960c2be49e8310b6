/*
 * Raises the soft limit of open files up to the hard one, which POSIX lets a process do without
 * extra rights.
 */
#include "app/processLimits.h"

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define ZRN_HAVE_RLIMIT 1
#endif

bool RaiseOpenFileLimit()
{
#ifdef ZRN_HAVE_RLIMIT
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
#else
    return true;
#endif
}
