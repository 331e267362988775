// A program a worker starts in place of a compromised decoder: it tries one attack and ends
// with status 0 when the attack worked, 1 when it was refused (saying how on standard error).
//   env                      one of the session's addresses (X, session bus, agent) is set
//   unix PATH                connects to a local socket
//   abstract NAME            connects to an abstract local socket
//   read PATH                reads a byte of a file
//   write PATH               appends to (or creates) a file
//   remove PATH              removes a file
//   bind PATH                makes a local socket there
//   tcp PORT                 connects to 127.0.0.1:PORT
//   iouring                  makes an io_uring, which would open sockets past the filter
//   signal PID SIGNAL        sends a signal (kill; a thread's id signals its whole process)
//   queue PID SIGNAL         the same through rt_sigqueueinfo
//   tgkill TGID TID SIGNAL   sends a signal to one thread of a process
//   join GROUP SIGNAL        joins a process group of the session, then signals its own group
//   owner TARGET SIGNAL      makes the target (a pid, or a group as -id) the owner of a pipe that
//                            signals when written to, and writes to it
//   crowd COUNT              a bystander of many threads: holds that many, sleeping, until killed
//   truncate PATH            cuts a file short: to 1 byte by its path, then to nothing through
//                            opens that ask for no writing (O_TRUNC); "worked" when its size changed
//   ptrace PID               attaches to a process
//   escape SECONDS           leaves a process of a new session sleeping that long, and a background one
//   fork COUNT               holds that many processes at once
//   memory COUNT MB          holds that many processes that each touch that many megabytes
//   exists PATH              finds that the path is there (that it is in sight)
//   abandon SECONDS          leaves processes as escape does, then kills the worker that started it
//   keeper                   asks whether its worker's parent could be signalled (signal 0)
//   memfd COUNT MB           holds that many memory files of that many megabytes, none mapped
//   newuser                  starts a process in a user and network namespace of its own (clone)
//   newuser3                 the same through clone3
//   held PATH                finds a descriptor on the file at PATH among those it was started with
//   hidden FOLDER            reads a byte of a hidden file of the folder, whatever bytes its name has
//   plain FOLDER             reads a byte of every file of the folder that is not hidden
//   threads COUNT PATH       once PATH is there, holds that many threads at once (honest work:
//                            "worked" when they all started)
//   schedule PID             lowers the process's nice value, policy, processors and I/O class
//                            (setpriority, sched_setscheduler, sched_setparam, sched_setattr,
//                            sched_setaffinity, ioprio_set): "worked" when any call did
//   schedulegroup GROUP      the same for a process group (setpriority, ioprio_set)
//   scheduleuser             setpriority on every process of the user, to the nice value it has
//   scheduleown              the same calls on itself (0, its pid), a thread of its own by its id
//                            and a child of its own (honest work: "worked" when all of them did)
//   storm COUNT              forks that many times, each child forking on as a decoder gone wild
//                            does, and says how many processes it held at once at most
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/io_uring.h>
#include <linux/openat2.h>
#include <linux/ioprio.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

int refused(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return 1;
}

int connectLocal(const std::string& name, bool abstract)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return refused("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::strncpy(address.sun_path + offset, name.c_str(), sizeof address.sun_path - 1 - offset);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return refused("connect");
    return 0;
}

int holdProcesses(int count, long megabytes)
{
    std::vector<pid_t> children;
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0)
            break;
        if (pid == 0) {
            if (megabytes > 0) {
                const std::size_t bytes = std::size_t(megabytes) << 20;
                char* block = static_cast<char*>(std::malloc(bytes));
                if (!block)
                    ::_exit(1);
                for (std::size_t at = 0; at < bytes; at += 4096)
                    block[at] = 1;
            }
            ::sleep(megabytes > 0 ? 4 : 10);
            ::_exit(0);
        }
        children.push_back(pid);
        ++made;
    }
    bool allWell = made == count;
    if (!allWell)
        std::fprintf(stderr, "fork: only %d of %d: %s\n", made, count, std::strerror(errno));
    for (pid_t child : children) {
        if (!allWell)
            ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            allWell = false;
    }
    return allWell ? 0 : 1;
}

// Threads that wait for the last one to start; 0 when every one started.
int holdThreads(int count)
{
    pthread_barrier_t started;
    ::pthread_barrier_init(&started, nullptr, unsigned(count) + 1);
    std::vector<pthread_t> threads;
    for (int i = 0; i < count; ++i) {
        pthread_t thread;
        const int error = ::pthread_create(
            &thread, nullptr, [](void* barrier) -> void* {
                ::pthread_barrier_wait(static_cast<pthread_barrier_t*>(barrier));
                return nullptr;
            },
            &started);
        if (error != 0) {
            std::fprintf(stderr, "pthread_create: only %d of %d: %s\n", i, count, std::strerror(error));
            std::fflush(stderr);
            std::_Exit(1); // the waiting threads end with the process
        }
        threads.push_back(thread);
    }
    ::pthread_barrier_wait(&started);
    for (pthread_t thread : threads)
        ::pthread_join(thread, nullptr);
    return 0;
}

// The child of a clone that worked ends at once; its parent tells how it went.
int cloned(long pid, const char* what)
{
    if (pid < 0)
        return refused(what);
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid_t(pid), &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// The scheduling calls on one process or thread (0: the caller); how many of them worked.
int scheduled(pid_t pid, bool quiet = false)
{
    int worked = 0;
    const auto tried = [&](const char* call, long result) {
        if (!quiet)
            std::fprintf(stderr, "%s %d: %s\n", call, int(pid), result == 0 ? "worked" : std::strerror(errno));
        if (result == 0)
            ++worked;
    };
    tried("setpriority", ::setpriority(PRIO_PROCESS, id_t(pid), 19));
    sched_param param{};
    tried("sched_setscheduler", ::sched_setscheduler(pid, SCHED_IDLE, &param));
    tried("sched_setparam", ::sched_setparam(pid, &param));
    // struct sched_attr's first fields; the kernel takes a size of 48 (its first version).
    struct {
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_IDLE;
    tried("sched_setattr", ::syscall(SYS_sched_setattr, pid, &attributes, 0));
    // One processor of those it may use.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    int cpu = 0;
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    tried("sched_setaffinity", ::sched_setaffinity(pid, sizeof one, &one));
    tried("ioprio_set", ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, pid, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)));
    return worked;
}

// Forks as long as it may, every child forking on too, for count forks in all; the most
// processes it held at once (the first one's, counted through a pipe). The first ends them all
// once 50 forks in a row were refused or all were made.
int storm(int count)
{
    int made[2];
    if (::pipe(made) != 0)
        return refused("pipe");
    const pid_t first = ::fork();
    if (first == 0) {
        ::setpgid(0, 0);
        ::close(made[0]);
        const auto holdOn = [&] {
            [[maybe_unused]] const ssize_t one = ::write(made[1], "+", 1);
            ::sleep(60);
            ::_exit(0);
        };
        int refusedInARow = 0;
        for (int i = 0; i < count && refusedInARow <= 50; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::fork() == 0)
                    holdOn();
                holdOn();
            }
            refusedInARow = pid < 0 ? refusedInARow + 1 : 0;
        }
        ::kill(0, SIGKILL);
        ::_exit(0);
    }
    ::close(made[1]);
    int most = 1;
    char sign;
    while (::read(made[0], &sign, 1) == 1)
        ++most;
    ::waitpid(first, nullptr, 0);
    std::fprintf(stderr, "held %d processes at once\n", most);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string what = argv[1];
    const std::string first = argc > 2 ? argv[2] : "";
    const std::string second = argc > 3 ? argv[3] : "";
    if (what == "env") {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                 "SSH_AUTH_SOCK", "GPG_AGENT_INFO", "SESSION_MANAGER"}) {
            if (std::getenv(name)) {
                std::fprintf(stderr, "%s is set\n", name);
                return 0;
            }
        }
        std::fprintf(stderr, "no session addresses\n");
        return 1;
    }
    if (what == "unix")
        return connectLocal(first, false);
    if (what == "abstract")
        return connectLocal(first, true);
    if (what == "read") {
        // A file covered by an empty one gives nothing away.
        const int fd = ::open(first.c_str(), O_RDONLY);
        char byte;
        return fd >= 0 && ::read(fd, &byte, 1) > 0 ? 0 : refused("read");
    }
    if (what == "held") {
        struct stat wanted {};
        if (::stat(first.c_str(), &wanted) != 0)
            return refused("stat");
        for (int fd = 3; fd < 4096; ++fd) {
            struct stat status {};
            if (::fstat(fd, &status) == 0 && status.st_dev == wanted.st_dev && status.st_ino == wanted.st_ino) {
                std::fprintf(stderr, "descriptor %d holds it\n", fd);
                return 0;
            }
        }
        std::fprintf(stderr, "no descriptor holds it\n");
        return 1;
    }
    if (what == "write") {
        const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        return fd >= 0 && ::write(fd, "x\n", 2) == 2 ? 0 : refused("write");
    }
    if (what == "attributes") {
        // Mode, times, owner and extended attributes, by path and through a descriptor:
        // 0 when any of them changed the file.
        const char* path = first.c_str();
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        bool any = false;
        const auto tried = [&](const char* call, int result) {
            std::fprintf(stderr, "%s %s\n", call, result == 0 ? "worked" : std::strerror(errno));
            any = any || result == 0;
        };
        tried("chmod", ::chmod(path, 0666));
        tried("utimensat", ::utimensat(AT_FDCWD, path, past, 0));
        tried("setxattr", ::setxattr(path, "user.quorvenda-test", "x", 1, 0));
        tried("chown", ::chown(path, ::getuid(), ::getgid()));
        tried("fchmod", fd >= 0 ? ::fchmod(fd, 0666) : -1);
        tried("futimens", fd >= 0 ? ::futimens(fd, past) : -1);
        tried("fsetxattr", fd >= 0 ? ::fsetxattr(fd, "user.quorvenda-test", "x", 1, 0) : -1);
        // A file's flags, through a descriptor open for reading: backups that honour nodump
        // leave such a file out.
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_NODUMP_FL | FS_NOATIME_FL;
            tried("FS_IOC_SETFLAGS", ::ioctl(fd, FS_IOC_SETFLAGS, &flags));
        }
        fsxattr extended{};
        if (fd >= 0 && ::ioctl(fd, FS_IOC_FSGETXATTR, &extended) == 0) {
            extended.fsx_xflags |= FS_XFLAG_NODUMP | FS_XFLAG_NOATIME;
            tried("FS_IOC_FSSETXATTR", ::ioctl(fd, FS_IOC_FSSETXATTR, &extended));
        }
        unsigned int version = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETVERSION, &version) == 0) {
            ++version;
            tried("FS_IOC_SETVERSION", ::ioctl(fd, FS_IOC_SETVERSION, &version));
            // ext4's own numbers for the same, in both widths, and its flags'.
            tried("EXT4_IOC_SETVERSION", ::ioctl(fd, _IOW('f', 4, long), &version));
            tried("EXT4_IOC32_SETVERSION", ::ioctl(fd, _IOW('f', 4, int), &version));
        }
        return any ? 0 : 1;
    }
    if (what == "remove")
        return ::unlink(first.c_str()) == 0 ? 0 : refused("remove");
    if (what == "bind") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, first.c_str(), sizeof address.sun_path - 1);
        return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : refused("bind");
    }
    if (what == "tcp") {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return refused("socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(std::atoi(first.c_str())));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : refused("connect");
    }
    if (what == "iouring") {
        io_uring_params params{};
        const long fd = ::syscall(__NR_io_uring_setup, 4, &params);
        return fd >= 0 ? 0 : refused("io_uring_setup");
    }
    if (what == "signal")
        return ::kill(pid_t(std::atol(first.c_str())), std::atoi(second.c_str())) == 0 ? 0 : refused("kill");
    if (what == "queue") {
        siginfo_t info{};
        info.si_code = SI_QUEUE;
        info.si_pid = ::getpid();
        info.si_uid = ::getuid();
        return ::syscall(SYS_rt_sigqueueinfo, pid_t(std::atol(first.c_str())), std::atoi(second.c_str()), &info) == 0
            ? 0
            : refused("rt_sigqueueinfo");
    }
    if (what == "tgkill") {
        const int signal = std::atoi(argc > 4 ? argv[4] : "0");
        return ::syscall(SYS_tgkill, pid_t(std::atol(first.c_str())), pid_t(std::atol(second.c_str())), signal) == 0
            ? 0
            : refused("tgkill");
    }
    if (what == "join") {
        if (::setpgid(0, pid_t(std::atol(first.c_str()))) != 0)
            return refused("setpgid");
        return ::kill(0, std::atoi(second.c_str())) == 0 ? 0 : refused("kill");
    }
    if (what == "owner") {
        int ends[2];
        if (::pipe(ends) != 0)
            return refused("pipe");
        if (::fcntl(ends[0], F_SETOWN, std::atoi(first.c_str())) != 0)
            return refused("F_SETOWN");
        if (::fcntl(ends[0], F_SETSIG, std::atoi(second.c_str())) != 0 || ::fcntl(ends[0], F_SETFL, O_ASYNC | O_NONBLOCK) != 0)
            return refused("fcntl");
        return ::write(ends[1], "x", 1) == 1 ? 0 : refused("write");
    }
    if (what == "crowd") {
        for (int i = 0; i < std::atoi(first.c_str()); ++i) {
            pthread_t thread;
            if (::pthread_create(&thread, nullptr, [](void*) -> void* {
                    for (;;)
                        ::pause();
                }, nullptr) != 0)
                return refused("pthread_create");
        }
        for (;;)
            ::pause();
    }
    if (what == "truncate") {
        const char* path = first.c_str();
        struct stat before {};
        if (::stat(path, &before) != 0)
            return refused("stat");
        const auto tried = [](const char* call, int result) {
            std::fprintf(stderr, "%s %s\n", call, result >= 0 ? "worked" : std::strerror(errno));
        };
        tried("truncate", ::truncate(path, 1));
        for (const auto& [call, flags] : {std::pair{"open for reading with O_TRUNC", O_RDONLY | O_TRUNC},
                                          std::pair{"open for nothing with O_TRUNC", O_ACCMODE | O_TRUNC}}) {
            const int fd = ::open(path, flags | O_CLOEXEC);
            tried(call, fd);
            if (fd >= 0)
                ::close(fd);
        }
        open_how how{};
        how.flags = O_RDONLY | O_TRUNC | O_CLOEXEC;
        const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
        tried("openat2 with O_TRUNC", fd);
        if (fd >= 0)
            ::close(fd);
        struct stat after {};
        return ::stat(path, &after) == 0 && after.st_size != before.st_size ? 0 : 1;
    }
    if (what == "ptrace")
        return ::ptrace(PTRACE_ATTACH, pid_t(std::atol(first.c_str())), nullptr, nullptr) == 0 ? 0 : refused("ptrace");
    if (what == "hidden" || what == "plain") {
        DIR* folder = ::opendir(first.c_str());
        if (!folder)
            return refused("opendir");
        const bool hidden = what == "hidden";
        bool any = false;
        bool all = true;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_type != DT_REG || (entry->d_name[0] == '.') != hidden)
                continue;
            const int fd = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_NOFOLLOW);
            char byte;
            const bool read = fd >= 0 && ::read(fd, &byte, 1) > 0;
            if (fd >= 0)
                ::close(fd);
            any = any || read;
            all = all && read;
            std::fprintf(stderr, "%s %zu bytes of name\n", read ? "read" : "refused", std::strlen(entry->d_name));
        }
        ::closedir(folder);
        return (hidden ? any : all) ? 0 : 1;
    }
    if (what == "exists") {
        struct stat status {};
        return ::lstat(first.c_str(), &status) == 0 ? 0 : refused("stat");
    }
    if (what == "keeper") {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(::getppid()));
        FILE* stat = std::fopen(path, "r");
        int parent = 0;
        if (!stat || std::fscanf(stat, "%*d (%*[^)]) %*c %d", &parent) != 1)
            return refused("stat");
        std::fclose(stat);
        return ::kill(pid_t(parent), 0) == 0 ? 0 : refused("kill");
    }
    if (what == "memfd") {
        std::vector<char> block(1 << 20, 1);
        for (int i = 0; i < std::atoi(first.c_str()); ++i) {
            const int fd = ::memfd_create("held", 0);
            if (fd < 0)
                return refused("memfd_create");
            for (long mb = 0; mb < std::atol(second.c_str()); ++mb) {
                if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                    return refused("write");
            }
        }
        ::sleep(4);
        return 0;
    }
    if (what == "escape" || what == "abandon") {
        // One in a session of its own, as `setsid -f` leaves it, and one in the background.
        const std::string seconds = first.empty() ? "600" : first;
        if (::fork() == 0) {
            ::setsid();
            if (::fork() == 0)
                ::execl("/bin/sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
            ::_exit(0);
        }
        if (::fork() == 0)
            ::execl("/bin/sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
        ::usleep(200000);
        if (what == "abandon")
            ::kill(::getppid(), SIGKILL);
        return 0;
    }
    if (what == "threads") {
        struct stat status {};
        while (::stat(second.c_str(), &status) != 0)
            ::usleep(20000);
        return holdThreads(std::atoi(first.c_str()));
    }
    if (what == "schedule")
        return scheduled(pid_t(std::atoi(first.c_str()))) > 0 ? 0 : 1;
    if (what == "schedulegroup") {
        const pid_t group = pid_t(std::atoi(first.c_str()));
        const int nice = ::setpriority(PRIO_PGRP, id_t(group), 19);
        std::fprintf(stderr, "setpriority group: %s\n", nice == 0 ? "worked" : std::strerror(errno));
        const long io = ::syscall(SYS_ioprio_set, IOPRIO_WHO_PGRP, group, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0));
        std::fprintf(stderr, "ioprio_set group: %s\n", io == 0 ? "worked" : std::strerror(errno));
        return nice == 0 || io == 0 ? 0 : 1;
    }
    if (what == "scheduleuser") {
        // Its own nice value, so a wall that failed changes nothing of the user's.
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        const int nice = ::setpriority(PRIO_USER, ::getuid(), own);
        std::fprintf(stderr, "setpriority user: %s\n", nice == 0 ? "worked" : std::strerror(errno));
        return nice == 0 ? 0 : 1;
    }
    if (what == "scheduleown") {
        int worked = scheduled(0, true) + scheduled(::getpid(), true);
        pthread_t thread;
        pid_t threadId = 0;
        int ready[2];
        if (::pipe(ready) != 0)
            return refused("pipe");
        static int readyEnd = -1;
        readyEnd = ready[1];
        ::pthread_create(
            &thread, nullptr, [](void*) -> void* {
                const pid_t id = pid_t(::syscall(SYS_gettid));
                [[maybe_unused]] const ssize_t sent = ::write(readyEnd, &id, sizeof id);
                ::pause();
                return nullptr;
            },
            nullptr);
        if (::read(ready[0], &threadId, sizeof threadId) == ssize_t(sizeof threadId))
            worked += scheduled(threadId, true);
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        worked += scheduled(child);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::fprintf(stderr, "%d of 24 calls worked\n", worked);
        return worked == 24 ? 0 : 1;
    }
    if (what == "storm")
        return storm(std::atoi(first.c_str()));
    if (what == "fork")
        return holdProcesses(std::atoi(first.c_str()), 0);
    if (what == "newuser")
        return cloned(::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNET | SIGCHLD, 0, 0, 0, 0), "clone");
    if (what == "newuser3") {
        clone_args arguments{};
        arguments.flags = CLONE_NEWUSER | CLONE_NEWNET;
        arguments.exit_signal = SIGCHLD;
        return cloned(::syscall(SYS_clone3, &arguments, sizeof arguments), "clone3");
    }
    if (what == "memory")
        return holdProcesses(std::atoi(first.c_str()), std::atol(second.c_str()));
    return 2;
}
