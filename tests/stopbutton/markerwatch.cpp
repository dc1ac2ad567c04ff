/*
 * Reports file creations and removals in one directory through inotify. The descriptor is
 * non-blocking, so events() reads whatever is pending and returns at once. Each call adds the new
 * events to a history that is never cleared. first and firstCreatedOtherThan search that whole
 * history from the oldest event. If inotify cannot be set up, the descriptor stays -1 and the
 * history stays empty.
 */
#include "markerwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

MarkerWatch::MarkerWatch(const std::string &directory)
{
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0)
        inotify_add_watch(fd, directory.c_str(), IN_CREATE | IN_DELETE);
}

MarkerWatch::~MarkerWatch()
{
    if (fd >= 0)
        close(fd);
}

const std::vector<MarkerWatch::Event> &MarkerWatch::events()
{
    // Aligned to the event struct; a single read may return several events.
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    // With nothing pending, the non-blocking read returns -1 and ends the loop.
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
        for (char *p = buffer; p < buffer + n;) {
            struct inotify_event e;
            // The header is copied out, and the null-terminated name follows it directly in the
            // buffer.
            std::memcpy(&e, p, sizeof e);
            // Events with no name concern the watched directory itself and are skipped.
            if (e.len > 0)
                seen.push_back({std::string(p + sizeof e), (e.mask & IN_CREATE) != 0});
            // len includes the name's padding, so this lands on the next header.
            p += sizeof e + e.len;
        }
    }
    return seen;
}

std::optional<MarkerWatch::Event> MarkerWatch::first(const std::string &name, bool created)
{
    for (const Event &e : events())
        if (e.name == name && e.created == created)
            return e;
    return std::nullopt;
}

std::optional<std::string> MarkerWatch::firstCreatedOtherThan(const std::string &name)
{
    for (const Event &e : events())
        if (e.created && e.name != name)
            return e.name;
    return std::nullopt;
}
