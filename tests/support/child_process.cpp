/*
 * Runs a test body in a forked process, so that a change of user made there cannot outlast it in
 * the test runner. The child runs the setup, then the body under a log capture, and sends the
 * result and the log lines through a pipe. The parent reads to the end, reaps the child and parses
 * the text; a signal or a non-zero exit gives a default outcome instead.
 */
#include "child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

void writeAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) _exit(4);
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void runChild(int fd, const std::function<bool()> &setup, const std::function<int()> &body) {
    if (!setup()) _exit(3);
    std::ostringstream out;
    {
        LogCapture log;
        int result = body();
        out << result << '\n';
        // Sizes go before the text so that spaces and newlines survive: priority 6, tag "ab" and
        // text "x y" become "6 2 3 abx y".
        for (const LogLine &l : log.lines()) {
            out << l.priority << ' ' << l.tag.size() << ' ' << l.text.size() << ' ' << l.tag << l.text;
        }
    }
    writeAll(fd, out.str());
    _exit(0);
}

ChildOutcome parse(const std::string &text) {
    ChildOutcome outcome;
    std::istringstream in(text);
    in >> outcome.result;
    in.get();
    int priority;
    std::size_t tagSize, textSize;
    while (in >> priority >> tagSize >> textSize) {
        // Drops exactly one space; skipping more would eat leading blanks of the tag.
        in.get();
        std::string tag(tagSize, '\0'), message(textSize, '\0');
        in.read(&tag[0], static_cast<std::streamsize>(tagSize));
        in.read(&message[0], static_cast<std::streamsize>(textSize));
        outcome.lines.push_back(LogLine{priority, tag, message});
    }
    outcome.ran = true;
    return outcome;
}

}  // namespace

ChildOutcome inChild(const std::function<bool()> &setup, const std::function<int()> &body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        runChild(fds[1], setup, body);
    }
    // While the parent held its own write end, the read loop would never see the end.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // Waiting comes after reading, since a child with more output than the pipe holds blocks until
    // it is drained.
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ChildOutcome{};
    return parse(text);
}

uid_t nobodyUid() {
    struct passwd *pw = getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : 65534;
}

gid_t nogroupGid() {
    struct group *gr = getgrnam("nogroup");
    return gr != nullptr ? gr->gr_gid : 65534;
}

bool becomeNobody() {
    uid_t uid = nobodyUid();
    gid_t gid = nogroupGid();
    // Groups go first: once the uid is given up, the process may no longer change them.
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0 &&
           geteuid() == uid;
}

bool becomeUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups) {
    return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(uid, uid, uid) == 0 && geteuid() == uid;
}
