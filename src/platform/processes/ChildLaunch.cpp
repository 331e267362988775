#include "platform/processes/ChildLaunch.h"

#include "platform/processes/OpenFilesLimit.h"

#include <QDataStream>
#include <QIODevice>
#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv {

namespace {

// Far more than the few system calls before an exec take, the dynamic linker's first binding
// of each included.
constexpr std::size_t programStackBytes = 256 * 1024;

// The address and thread sanitizers' runtimes do not follow a process that runs in its
// parent's memory on a stack of their own: there it is a copy, as from fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool programSharesInitMemory = false;
#else
constexpr bool programSharesInitMemory = true;
#endif

// glibc read its malloc settings when the template started: a program started from it without
// an exec takes the arena count from the environment it is given. Each arena reserves 64 MB of
// address space, which the memory limit counts; a thread of its own each would leave a worker
// of fifty threads no room for its pictures, nor for another thread's stack.
void takeArenaLimit()
{
    const char* value = std::getenv("MALLOC_ARENA_MAX");
    const int arenas = value ? std::atoi(value) : 0;
    if (arenas > 0)
        ::mallopt(M_ARENA_MAX, arenas);
}

[[noreturn]] void failInChild(int writeFd, int step)
{
    const ChildLaunch::Failure failure{step, errno};
    [[maybe_unused]] const ssize_t written = ::write(writeFd, &failure, sizeof failure);
    ::_exit(127);
}

bool writeWhole(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
    return ::close(fd) == 0 && written;
}

// Keeps the right to mount across the exec, so the program can build its own view of the
// files; it holds only in the new user namespace, and the program drops it when done.
void keepMountRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].inheritable |= 1U << CAP_SYS_ADMIN;
    if (::syscall(SYS_capset, &header, data) == 0)
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN, 0, 0);
}

// What an exec with the right to mount kept leaves a program: that right alone, or every
// right for root's. A program entered without an exec would keep every right its init holds
// in the namespace.
void keepOnlyMountRight()
{
    if (::geteuid() == 0) {
        keepMountRight();
        return;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = data[0].inheritable = 1U << CAP_SYS_ADMIN;
    if (::syscall(SYS_capset, &header, data) == 0)
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN, 0, 0);
}

// The init of a sandbox: reaps whatever ends in it and, when the program ends, reports how
// and ends, which ends everything else in its namespace.
[[noreturn]] void runInit(pid_t program, int statusFd)
{
    for (int fd = 0; fd < 3; ++fd)
        ::close(fd);
    ::syscall(SYS_close_range, 3U, unsigned(statusFd - 1), 0U);
    ::syscall(SYS_close_range, unsigned(statusFd + 1), ~0U, 0U);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == program) {
            [[maybe_unused]] const ssize_t written = ::write(statusFd, &status, sizeof status);
            ::_exit(0);
        }
        if (ended < 0 && errno != EINTR)
            ::_exit(127);
    }
}

// The pids a /proc children list holds, at most capacity of them, after those already there;
// the new count.
int readChildren(const char* path, pid_t* pids, int count, int capacity)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return count;
    long current = -1;
    char chunk[512];
    ssize_t got;
    while (count < capacity && (got = ::read(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got && count < capacity; ++i) {
            if (chunk[i] >= '0' && chunk[i] <= '9') {
                current = (current < 0 ? 0 : current * 10) + (chunk[i] - '0');
            } else if (current >= 0) {
                pids[count++] = pid_t(current);
                current = -1;
            }
        }
    }
    if (current >= 0 && count < capacity)
        pids[count++] = pid_t(current);
    ::close(fd);
    return count;
}

// The pids in a /proc children list, at most capacity of them; how many.
int childList(pid_t self, pid_t* pids, int capacity)
{
    char path[64];
    // No allocation after fork: the path is written by hand.
    char digits[16];
    int length = 0;
    for (unsigned value = unsigned(self); value > 0 || length == 0; value /= 10)
        digits[length++] = char('0' + value % 10);
    const char prefix[] = "/proc/self/task/";
    const char suffix[] = "/children";
    int at = 0;
    for (const char* c = prefix; *c; ++c)
        path[at++] = *c;
    while (length > 0)
        path[at++] = digits[--length];
    for (const char* c = suffix; *c; ++c)
        path[at++] = *c;
    path[at] = 0;
    return readChildren(path, pids, 0, capacity);
}

// Where no namespace of its own hides every other process, the signals a worker and whatever
// it starts send, and the owners they give their files (F_SETOWN: a signal when the file is
// ready), are each put to the keeper, which lets through only those that reach the worker's
// own processes. A filter sees a call's numbers only: whether a number is the worker's own
// program, a thread of the application (kill given any thread's id signals its whole process)
// or a group the application is in, only a look at the processes tells. So are the calls that
// change another process's scheduling (its nice value, policy, processors, I/O class), which
// the kernel lets a process make on every process of its user, and every new process: the
// keeper counts the sandbox as each is made, so the bound holds as it is reached.
#if defined(__x86_64__)
constexpr __u32 nativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr __u32 nativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr __u32 nativeArch = 0;
#endif

using SignalFilter = std::array<sock_filter, 40>;

// The calls the keeper judges by the process they name.
constexpr long schedulingCalls[] = {SYS_setpriority, SYS_sched_setscheduler, SYS_sched_setparam, SYS_sched_setattr,
                                    SYS_sched_setaffinity, SYS_ioprio_set};

// The filter that hands those calls to the keeper; its length 0 where this machine has none.
SignalFilter signalFilter(unsigned short& length)
{
    SignalFilter program{};
    length = 0;
    if (nativeArch == 0)
        return program;
    const auto statement = [&](__u16 code, __u32 k) { program[length++] = BPF_STMT(code, k); };
    const auto jump = [&](__u32 k, __u8 whenEqual, __u8 otherwise) {
        program[length] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, whenEqual, otherwise);
        ++length;
    };
    // The last two instructions: let through, and ask the keeper.
    constexpr unsigned short allowAt = 38;
    constexpr unsigned short askAt = 39;
    const auto to = [&](unsigned short target) { return __u8(target - length - 1); };
    constexpr __u32 lowHalf = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4;
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    // Another architecture's calls (the 32-bit ones) have other numbers.
    jump(nativeArch, 1, 0);
    statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    // The x32 calls, numbered apart.
    program[length] = BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1);
    ++length;
    statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
#endif
    for (const long call : {long(SYS_kill), long(SYS_tkill), long(SYS_tgkill), long(SYS_rt_sigqueueinfo), long(SYS_rt_tgsigqueueinfo)})
        jump(__u32(call), to(askAt), 0);
    for (const long call : schedulingCalls)
        jump(__u32(call), to(askAt), 0);
#if defined(__x86_64__)
    jump(__u32(SYS_fork), to(askAt), 0);
    jump(__u32(SYS_vfork), to(askAt), 0);
#endif
    // A new process, not a thread (clone3 hides its flags in memory: the walls refuse it, and
    // the C library falls back to clone).
    jump(__u32(SYS_clone), 0, 2);
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + lowHalf);
    program[length] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, to(allowAt), to(askAt));
    ++length;
    jump(__u32(SYS_fcntl), 0, to(allowAt));
    // The command, a 32-bit number: the low half of the argument.
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1]) + lowHalf);
    jump(F_SETOWN, to(askAt), to(allowAt));
    while (length < allowAt)
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
    return program;
}

// A /proc path for a process, written by hand: nothing is allocated in a forked child.
void procPath(char* path, pid_t pid, const char* tail)
{
    const char prefix[] = "/proc/";
    int at = 0;
    for (const char* c = prefix; *c; ++c)
        path[at++] = *c;
    char digits[16];
    int length = 0;
    for (unsigned value = unsigned(pid); value > 0 || length == 0; value /= 10)
        digits[length++] = char('0' + value % 10);
    while (length > 0)
        path[at++] = digits[--length];
    for (const char* c = tail; *c; ++c)
        path[at++] = *c;
    path[at] = 0;
}

// The start of a process's or thread's file in /proc, nul-terminated; its length, -1 when it
// is not there.
int readProc(pid_t pid, const char* tail, char* buffer, int capacity)
{
    char path[64];
    procPath(path, pid, tail);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int got = 0;
    ssize_t one;
    while (got < capacity - 1 && (one = ::read(fd, buffer + got, std::size_t(capacity - 1 - got))) > 0)
        got += int(one);
    ::close(fd);
    buffer[got] = 0;
    return got;
}

long parseNumber(const char*& at)
{
    while (*at == ' ' || *at == '\t')
        ++at;
    bool negative = *at == '-';
    if (negative)
        ++at;
    long value = 0;
    while (*at >= '0' && *at <= '9')
        value = value * 10 + (*at++ - '0');
    return negative ? -value : value;
}

// The parent and the process group of a process (or of a thread's process); false when gone.
bool parentAndGroup(pid_t pid, pid_t& parent, pid_t& group)
{
    char stat[1024];
    const int got = readProc(pid, "/stat", stat, sizeof stat);
    if (got <= 0)
        return false;
    // The name may hold any character: the fields follow its last ')'.
    const char* at = nullptr;
    for (int i = got - 1; i >= 0 && !at; --i) {
        if (stat[i] == ')')
            at = stat + i + 1;
    }
    if (!at || at[0] != ' ' || at[1] == 0 || at[2] != ' ')
        return false;
    at += 3;
    parent = pid_t(parseNumber(at));
    group = pid_t(parseNumber(at));
    return true;
}

// The process a thread id belongs to; -1 when there is none.
pid_t processOf(pid_t thread)
{
    char status[4096];
    if (thread <= 0 || readProc(thread, "/status", status, sizeof status) <= 0)
        return -1;
    const char field[] = "\nTgid:";
    for (const char* at = status; *at; ++at) {
        int matched = 0;
        while (field[matched] && at[matched] == field[matched])
            ++matched;
        if (!field[matched]) {
            const char* number = at + matched;
            return pid_t(parseNumber(number));
        }
    }
    return -1;
}

// Whether a process descends from the keeper (the worker, or anything below it): it came to be
// below it and can never leave, as the keeper and the worker adopt what is orphaned below them.
bool below(pid_t process, pid_t keeper)
{
    if (process <= 1 || process == keeper)
        return false;
    pid_t at = process;
    for (int depth = 0; depth < 1024; ++depth) {
        pid_t parent = 0;
        pid_t group = 0;
        if (!parentAndGroup(at, parent, group))
            return false;
        if (parent == keeper)
            return true;
        if (parent <= 1)
            return false;
        at = parent;
    }
    return false;
}

// 0 when the signal may reach the process that thread id names, else the error to answer.
int judgeProcess(long named, pid_t keeper)
{
    if (named <= 0 || named > INT_MAX)
        return EPERM;
    const pid_t process = processOf(pid_t(named));
    if (process < 0)
        return ESRCH;
    return below(process, keeper) ? 0 : EPERM;
}

// 0 when every process of the group descends from the keeper.
int judgeGroup(long group, pid_t keeper)
{
    if (group <= 1 || group > INT_MAX)
        return EPERM;
    const int folder = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return EPERM;
    int members = 0;
    int verdict = 0;
    alignas(8) char entries[8192];
    long got;
    while (verdict == 0 && (got = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got && verdict == 0;) {
            const auto* entry = reinterpret_cast<const char*>(entries + at);
            const unsigned short size = *reinterpret_cast<const unsigned short*>(entry + 16);
            const char* name = entry + 19;
            at += size;
            if (*name < '1' || *name > '9')
                continue;
            const pid_t pid = pid_t(parseNumber(name));
            pid_t parent = 0;
            pid_t itsGroup = 0;
            if (!parentAndGroup(pid, parent, itsGroup) || itsGroup != group)
                continue;
            ++members;
            if (!below(pid, keeper))
                verdict = EPERM;
        }
    }
    ::close(folder);
    return verdict != 0 ? verdict : members > 0 ? 0 : ESRCH;
}


// "/proc/PROCESS/task/THREAD/children".
void childrenPath(char* path, pid_t process, pid_t thread)
{
    char tail[48] = "/task/";
    int at = 6;
    char digits[16];
    int length = 0;
    for (unsigned value = unsigned(thread); value > 0 || length == 0; value /= 10)
        digits[length++] = char('0' + value % 10);
    while (length > 0)
        tail[at++] = digits[--length];
    for (const char* c = "/children"; *c; ++c)
        tail[at++] = *c;
    tail[at] = 0;
    procPath(path, process, tail);
}

// The children one thread made that are still its own; -1 when the thread is gone.
int childrenOfThread(pid_t thread)
{
    char path[96];
    childrenPath(path, thread, thread);
    if (::access(path, F_OK) != 0)
        return -1;
    pid_t pids[64];
    return readChildren(path, pids, 0, 64);
}

// The processes below the keeper, counted up to enough: the children of each thread of each.
int countBelow(pid_t keeper, int enough)
{
    constexpr int capacity = 1024;
    pid_t found[capacity];
    char path[96];
    childrenPath(path, keeper, keeper);
    int count = readChildren(path, found, 0, capacity);
    for (int next = 0; next < count && count < enough; ++next) {
        char folder[64];
        procPath(folder, found[next], "/task");
        const int tasks = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tasks < 0)
            continue;
        alignas(8) char entries[4096];
        long got;
        while (count < enough && (got = ::syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0) {
            for (long at = 0; at < got && count < enough;) {
                const auto* entry = reinterpret_cast<const char*>(entries + at);
                const unsigned short size = *reinterpret_cast<const unsigned short*>(entry + 16);
                const char* name = entry + 19;
                at += size;
                if (*name < '1' || *name > '9')
                    continue;
                const pid_t thread = pid_t(parseNumber(name));
                childrenPath(path, found[next], thread);
                count = readChildren(path, found, count, capacity);
            }
        }
        ::close(tasks);
    }
    return count;
}

// The new processes let through whose making the keeper has not yet seen end: each counts until
// its thread's children changed, the thread asks again (its last call returned) or is gone, or
// two seconds passed (a process that ended at once and was reaped changes no list).
struct Births {
    struct Pending {
        pid_t thread;
        int children;
        timespec at;
    };
    Pending pending[ChildLaunch::sandboxProcesses];
    int count = 0;

    void settle(pid_t asking)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const Pending& one = pending[i];
            const bool old = now.tv_sec - one.at.tv_sec > 2;
            if (one.thread == asking || old || childrenOfThread(one.thread) != one.children)
                continue;
            pending[kept++] = one;
        }
        count = kept;
    }

    void add(pid_t thread)
    {
        if (count >= ChildLaunch::sandboxProcesses)
            return;
        Pending& one = pending[count++];
        one.thread = thread;
        one.children = childrenOfThread(thread);
        ::clock_gettime(CLOCK_MONOTONIC, &one.at);
    }
};

// 0 when the process or group a scheduling call names (0: the caller, or its group) is the
// sandbox's own; never every process of a user.
int judgeScheduling(long nr, long which, long who, pid_t caller, pid_t keeper)
{
    // setpriority's PRIO_PROCESS, PRIO_PGRP, PRIO_USER are 0, 1, 2; ioprio_set's 1, 2, 3.
    const long kind = nr == SYS_ioprio_set ? which - 1 : which;
    if (nr != SYS_setpriority && nr != SYS_ioprio_set)
        return which == 0 ? 0 : judgeProcess(which, keeper);
    if (kind == 0)
        return who == 0 ? 0 : judgeProcess(who, keeper);
    if (kind == 1) {
        pid_t parent = 0;
        pid_t own = 0;
        if (who == 0)
            return parentAndGroup(caller, parent, own) ? judgeGroup(own, keeper) : EPERM;
        return judgeGroup(who, keeper);
    }
    return EPERM;
}

// Answers one call put to the keeper: let through to its own processes, refused elsewhere.
void answerSignal(int listener, pid_t keeper, Births& births)
{
    seccomp_notif call{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0)
        return; // the caller was interrupted meanwhile
    // The kernel takes each as an int.
    const long first = int(call.data.args[0]);
    int error = EPERM;
    const long nr = long(call.data.nr);
    bool birth = false;
    if (nr == SYS_kill) {
        // 0 is the caller's own group, -1 every process it may signal, below it a group.
        pid_t parent = 0;
        pid_t own = 0;
        if (first > 0)
            error = judgeProcess(first, keeper);
        else if (first == 0)
            error = parentAndGroup(pid_t(call.pid), parent, own) ? judgeGroup(own, keeper) : EPERM;
        else if (first != -1 && first != INT_MIN)
            error = judgeGroup(-first, keeper);
    } else if (nr == SYS_tkill || nr == SYS_tgkill || nr == SYS_rt_sigqueueinfo || nr == SYS_rt_tgsigqueueinfo) {
        error = judgeProcess(first, keeper);
    } else if (nr == SYS_fcntl) {
        // F_SETOWN: a process, a group as its negative, or none.
        const long owner = int(call.data.args[2]);
        error = owner == 0 ? 0 : owner > 0 ? judgeProcess(owner, keeper) : owner == INT_MIN ? EPERM : judgeGroup(-owner, keeper);
    } else if (std::find(std::begin(schedulingCalls), std::end(schedulingCalls), nr) != std::end(schedulingCalls)) {
        error = judgeScheduling(nr, first, long(int(call.data.args[1])), pid_t(call.pid), keeper);
    } else {
        // A new process: refused as the kernel refuses one past the user's limit, once the
        // sandbox holds as many as it may (the keeper one of them, as the application counts).
        births.settle(pid_t(call.pid));
        birth = 1 + countBelow(keeper, ChildLaunch::sandboxProcesses) + births.count < ChildLaunch::sandboxProcesses;
        error = birth ? 0 : EAGAIN;
    }
    seccomp_notif_resp answer{};
    answer.id = call.id;
    if (error == 0)
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    else
        answer.error = -error;
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0 && birth)
        births.add(pid_t(call.pid));
}

// In the program's process, first thing: its calls that signal go to the keeper from now on,
// through a listener handed over on the socket, then closed here.
void handSignalsToKeeper(int socket, const SignalFilter& program, unsigned short length)
{
    if (length > 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        sock_fprog filter{length, const_cast<sock_filter*>(program.data())};
        const int listener = int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
        if (listener >= 0) {
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            char byte = 0;
            iovec one{&byte, 1};
            msghdr message{};
            message.msg_iov = &one;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            __builtin_memcpy(CMSG_DATA(header), &listener, sizeof listener);
            // Not handed over, the listener closes with this process's copy: the calls are
            // then refused ("no such call"), never let through.
            [[maybe_unused]] const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
            ::close(listener);
        }
    }
    ::close(socket);
}

// The listener the program's process hands over; -1 when none came.
int takeListener(int socket)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    char byte = 0;
    iovec one{&byte, 1};
    msghdr message{};
    message.msg_iov = &one;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    int listener = -1;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        __builtin_memcpy(&listener, CMSG_DATA(header), sizeof listener);
    return listener;
}

// The keeper of a worker where no namespaces can be made: it adopts every orphan below it, and
// when the worker ends, or when it is asked (SIGTERM: the application's end, or its kill of the
// worker), it kills everything below it, however started, and ends once none is left. Then it
// reports how the worker ended. The worker's walls refuse it any signal; meanwhile it judges
// the signals of everything below it (handSignalsToKeeper).
[[noreturn]] void runKeeper(pid_t program, int statusFd, int signalSocket)
{
    for (int fd = 0; fd < 3; ++fd)
        ::close(fd);
    const int low = statusFd < signalSocket ? statusFd : signalSocket;
    const int high = statusFd < signalSocket ? signalSocket : statusFd;
    ::syscall(SYS_close_range, 3U, unsigned(low - 1), 0U);
    if (high > low + 1)
        ::syscall(SYS_close_range, unsigned(low + 1), unsigned(high - 1), 0U);
    ::syscall(SYS_close_range, unsigned(high + 1), ~0U, 0U);
    const pid_t self = pid_t(::syscall(SYS_getpid));
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGCHLD);
    const int signals = ::signalfd(-1, &wanted, SFD_CLOEXEC | SFD_NONBLOCK);
    int listener = -1;
    int status = 0;
    bool ended = false;
    const auto reap = [&](int flags) {
        int got = 0;
        for (;;) {
            int one = 0;
            const pid_t gone = ::waitpid(-1, &one, flags);
            if (gone < 0 && errno == EINTR)
                continue;
            if (gone <= 0)
                return gone < 0 && errno == ECHILD ? -1 : got;
            ++got;
            if (gone == program) {
                status = one;
                ended = true;
            }
            flags |= WNOHANG;
        }
    };
    // Without the descriptor that tells its signals, no signal of theirs is judged: the
    // listener is never taken, and their calls are refused.
    if (signals < 0) {
        ::close(signalSocket);
        signalSocket = -1;
    }
    bool asked = false;
    Births births;
    while (!ended && !asked) {
        if (signals < 0) {
            siginfo_t info{};
            if (::sigwaitinfo(&wanted, &info) < 0)
                continue;
            if (info.si_signo == SIGTERM || reap(WNOHANG) < 0)
                break;
            continue;
        }
        pollfd watched[3];
        int count = 0;
        watched[count++] = {signals, POLLIN, 0};
        if (signalSocket >= 0)
            watched[count++] = {signalSocket, POLLIN, 0};
        if (listener >= 0)
            watched[count++] = {listener, POLLIN, 0};
        if (::poll(watched, nfds_t(count), -1) < 0)
            continue;
        for (int i = 0; i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            if (watched[i].fd == signals) {
                signalfd_siginfo info{};
                while (::read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
                    if (info.ssi_signo == SIGTERM)
                        asked = true;
                }
                if (reap(WNOHANG) < 0)
                    asked = true;
            } else if (watched[i].fd == signalSocket) {
                listener = takeListener(signalSocket);
                ::close(signalSocket);
                signalSocket = -1;
            } else if (watched[i].revents & POLLIN) {
                answerSignal(listener, self, births);
            } else {
                // Nothing left that it could hear from.
                ::close(listener);
                listener = -1;
            }
        }
    }
    pid_t below[1024];
    for (;;) {
        const int count = childList(self, below, 1024);
        for (int i = 0; i < count; ++i)
            ::kill(below[i], SIGKILL);
        // Their orphans come to us as they die; none left when there is nothing to wait for.
        if (reap(0) < 0)
            break;
    }
    [[maybe_unused]] const ssize_t written = ::write(statusFd, &status, sizeof status);
    ::_exit(0);
}

// The process the program runs in, made by its init or keeper. Not fork() where the program
// is executed: fork's handlers take locks another thread of ours may have held. Where its
// entry runs instead, fork(): the process was one thread when it forked, and the C library
// must know the new process's thread as its own.
pid_t forkProgram(bool entered)
{
    return entered ? ::fork() : pid_t(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
}

} // namespace

ChildLaunch::Started ChildLaunch::start()
{
    // Everything the child needs is made here: after the fork nothing may be allocated.
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const QByteArray& entry : environment)
        envp.push_back(const_cast<char*>(entry.constData()));
    std::vector<char*> isolatedEnvp = envp;
    static char mark[] = "QUORVENDA_SANDBOX=namespaces";
    isolatedEnvp.push_back(mark);
    isolatedEnvp.push_back(nullptr);
    envp.push_back(nullptr);
    sock_fprog filterProgram{};
    filterProgram.len = static_cast<unsigned short>(filter.size() / qsizetype(sizeof(sock_filter)));
    filterProgram.filter = reinterpret_cast<sock_filter*>(const_cast<char*>(filter.constData()));
    const char* name = path.constData();
    for (const char* c = name; *c; ++c) {
        if (*c == '/')
            name = c + 1;
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // The stack of the program's process in namespaces, which shares its init's memory until
    // the exec.
    const bool sharesInitMemory = isolate && programSharesInitMemory && !main;
    std::unique_ptr<char[]> programStack(sharesInitMemory ? new char[programStackBytes] : nullptr);
    const unsigned long sibling = asSibling ? CLONE_PARENT : 0;
    unsigned short signalFilterLength = 0;
    const SignalFilter signalProgram = signalFilter(signalFilterLength);

    pid_t pid = -1;
    bool inNamespaces = false;
    // What the child does last, in whichever process runs the program: system calls only.
    const auto startProgram = [&] {
        if (::dup2(stdinFd, STDIN_FILENO) < 0 || ::dup2(stdoutFd, STDOUT_FILENO) < 0 || ::dup2(stderrFd, STDERR_FILENO) < 0)
            failInChild(reportFd, 2);
        if (main) {
            // No exec closes anything: what the program is not given is closed now, the
            // report last, once nothing can fail.
            if (inheritedFd >= 0 && inheritedFd != inheritedTarget && ::dup2(inheritedFd, inheritedTarget) < 0)
                failInChild(reportFd, 2);
        } else {
            // Descriptors other threads opened without O_CLOEXEC must not reach the program.
            ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
            if (inheritedFd >= 0 && ::fcntl(inheritedFd, F_SETFD, 0) != 0)
                failInChild(reportFd, 2);
        }
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0)
            failInChild(reportFd, 0);
        if (filterProgram.len > 0
            && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filterProgram) != 0))
            failInChild(reportFd, 2);
        // Last: until the exec closes them, this child holds every descriptor we hold.
        OpenFilesLimit::restoreInChild();
        char** const programEnvironment = inNamespaces ? isolatedEnvp.data() : envp.data();
        if (main) {
            if (inheritedTarget >= 0) {
                ::syscall(SYS_close_range, 3U, unsigned(inheritedTarget - 1), 0U);
                ::syscall(SYS_close_range, unsigned(inheritedTarget + 1), ~0U, 0U);
            } else {
                ::syscall(SYS_close_range, 3U, ~0U, 0U);
            }
            environ = programEnvironment;
            takeArenaLimit();
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            ::_exit(main(int(argv.size() - 1), argv.data()));
        }
        ::execve(path.constData(), argv.data(), programEnvironment);
        failInChild(reportFd, 1);
    };
    // The program's process in namespaces: the init's death signal ends it too, and it keeps
    // the right to mount.
    const auto runProgram = [](void* self) -> int {
        const auto& launch = *static_cast<const decltype(startProgram)*>(self);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        keepMountRight();
        launch();
        return 127;
    };
    if (isolate) {
        // As fork, the child the init of its own namespaces.
        pid = pid_t(::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | sibling | SIGCHLD,
                              0, 0, 0, 0));
        inNamespaces = pid >= 0;
    }
    // Where the kernel refused the namespaces, the keeper stands in for their init, as where
    // they were never asked for: else what a decoder leaves when it kills its worker would be
    // nobody's to end.
    const bool keeper = (keep && !isolate) || (isolate && !inNamespaces);
    if (pid < 0)
        pid = asSibling ? pid_t(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0)) : ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        // Dispositions first, so a pending signal never runs one of our handlers in the child.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP)
                ::sigaction(sig, &defaultAction, nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        ::setpgid(0, 0);
        // Whatever a worker starts stays below it, orphans too (a shell's background job,
        // LibreOffice's soffice.bin): ended with it, nothing outlives it.
        if (subreaper)
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (addressSpace)
            ::setrlimit(RLIMIT_AS, &*addressSpace);
        // What the application turned off for its own memory (HugePageMalloc) is not the program's.
        ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Seen from a new PID namespace, the parent is no process at all.
        if (!inNamespaces && ::getppid() != parent)
            ::_exit(127); // the parent died before the death signal was armed
        if (inNamespaces) {
            if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", uidMap)
                || !writeWhole("/proc/self/gid_map", gidMap))
                failInChild(reportFd, 3);
            // The program's process shares the init's memory until its exec, as vfork does:
            // no copy of this process's page tables is made for it and dropped at the exec
            // (both on the way to every worker's start). Its own stack; the init waits meanwhile.
            void* const self = const_cast<void*>(static_cast<const void*>(&startProgram));
            const pid_t child = sharesInitMemory
                ? ::clone(runProgram, programStack.get() + programStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, self)
                : forkProgram(main != nullptr);
            if (child < 0)
                failInChild(reportFd, 1);
            if (child == 0) {
                if (main) {
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                    keepOnlyMountRight();
                    startProgram();
                }
                runProgram(self);
            }
            runInit(child, statusFd);
        } else if (keeper) {
            // Asked to end, or left by us, it ends what it keeps first.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            sigset_t kept;
            sigemptyset(&kept);
            sigaddset(&kept, SIGTERM);
            sigaddset(&kept, SIGCHLD);
            ::sigprocmask(SIG_BLOCK, &kept, nullptr);
            if (::getppid() != parent)
                ::_exit(127);
            int signalEnds[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, signalEnds) != 0)
                failInChild(reportFd, 1);
            const pid_t child = forkProgram(main != nullptr);
            if (child < 0)
                failInChild(reportFd, 1);
            if (child > 0) {
                ::close(signalEnds[1]);
                runKeeper(child, statusFd, signalEnds[0]);
            }
            ::close(signalEnds[0]);
            handSignalsToKeeper(signalEnds[1], signalProgram, signalFilterLength);
            ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
            // A group of its own: what it signals as its group is never its keeper.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        startProgram();
    }
    return {pid, inNamespaces, keeper};
}

QByteArray ChildLaunch::encode() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << path << QList<QByteArray>(arguments.begin(), arguments.end())
        << QList<QByteArray>(environment.begin(), environment.end()) << directory << filter << uidMap << gidMap
        << bool(addressSpace) << quint64(addressSpace ? addressSpace->rlim_cur : 0)
        << quint64(addressSpace ? addressSpace->rlim_max : 0) << isolate << keep << subreaper << qint32(inheritedTarget);
    return bytes;
}

bool ChildLaunch::decode(const QByteArray& bytes)
{
    QDataStream in(bytes);
    QList<QByteArray> givenArguments;
    QList<QByteArray> givenEnvironment;
    bool limited = false;
    quint64 current = 0;
    quint64 maximum = 0;
    qint32 target = -1;
    in >> path >> givenArguments >> givenEnvironment >> directory >> filter >> uidMap >> gidMap >> limited >> current
        >> maximum >> isolate >> keep >> subreaper >> target;
    if (in.status() != QDataStream::Ok || !in.atEnd() || path.isEmpty() || givenArguments.isEmpty() || target < -1
        || filter.size() % qsizetype(sizeof(sock_filter)) != 0)
        return false;
    arguments.assign(givenArguments.begin(), givenArguments.end());
    environment.assign(givenEnvironment.begin(), givenEnvironment.end());
    addressSpace = limited ? std::optional<rlimit>(rlimit{rlim_t(current), rlim_t(maximum)}) : std::nullopt;
    inheritedTarget = target;
    return true;
}

} // namespace qv
