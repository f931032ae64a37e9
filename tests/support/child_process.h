// Runs a piece of a test in a child process: as another user, with a limit
// on file sizes, or where it may be killed. The child's result and the
// lines it logged come back to the test.
#ifndef IMAGELIB_TESTS_CHILD_PROCESS_H
#define IMAGELIB_TESTS_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <vector>

#include "log_capture.h"

struct ChildOutcome {
    bool ran = false;  // setup succeeded and body returned
    int result = -100;
    std::vector<LogLine> lines;
};

// Forks; the child runs setup (false: it gives up, ran stays false), then
// body with the log captured, and reports body's result and lines.
ChildOutcome inChild(const std::function<bool()> &setup, const std::function<int()> &body);

// For setup: the process becomes the user nobody, group nogroup, with no
// supplementary groups, as `setpriv --reuid=nobody --regid=nogroup
// --clear-groups` does. False when it cannot.
bool becomeNobody();
// For setup: the process becomes uid, with group gid and the given
// supplementary groups, as `setpriv --reuid --regid --groups` does with
// numeric ids: no account needs to exist. False when it cannot.
bool becomeUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups);
uid_t nobodyUid();
gid_t nogroupGid();

#endif
