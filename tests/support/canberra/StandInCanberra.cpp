// A stand-in for libcanberra, preloaded into the real program: every sound the program asks the
// desktop for is written as a line "<event id> <volume in dB>" to the file QV_TEST_SOUND_LOG
// names. Nothing is played.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

struct ca_context {
    int unused;
};

int ca_context_create(ca_context** context)
{
    *context = static_cast<ca_context*>(calloc(1, sizeof(ca_context)));
    return *context ? 0 : -1;
}

int ca_context_destroy(ca_context* context)
{
    free(context);
    return 0;
}

int ca_context_change_props(ca_context* context, ...)
{
    (void)context;
    return 0;
}

int ca_context_cancel(ca_context* context, unsigned id)
{
    (void)context;
    (void)id;
    return 0;
}

int ca_context_play(ca_context* context, unsigned id, ...)
{
    (void)context;
    (void)id;
    const char* event = "";
    const char* volume = "";
    va_list props;
    va_start(props, id);
    for (const char* key = va_arg(props, const char*); key; key = va_arg(props, const char*)) {
        const char* value = va_arg(props, const char*);
        if (strcmp(key, "event.id") == 0)
            event = value;
        else if (strcmp(key, "canberra.volume") == 0)
            volume = value;
    }
    va_end(props);
    const char* path = getenv("QV_TEST_SOUND_LOG");
    if (!path)
        return 0;
    char line[512];
    const int length = snprintf(line, sizeof line, "%s %s\n", event, volume);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    if (length > 0)
        [[maybe_unused]] const ssize_t written = write(fd, line, std::min(size_t(length), sizeof line - 1));
    close(fd);
    return 0;
}

const char* ca_strerror(int code)
{
    (void)code;
    return "stand-in";
}

} // extern "C"
