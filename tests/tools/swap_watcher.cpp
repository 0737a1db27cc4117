// tarvos-swap-watcher: the attacker of the removal tests. It watches a version directory beside a
// launcher's own, and the moment the removal pass has done its COUNT-th step in it (an open, a close, a
// change, a rename or a deletion inside it or of it, as inotify reports them; reads are not counted), or
// the moment the directory is renamed for its removal (with "rename"), it puts a symbolic link to
// TARGET in the directory's place, under whichever name it has then, and moves the directory itself
// aside to ASIDE.
//   tarvos-swap-watcher VERSIONS NAME TARGET ASIDE COUNT|rename
// It prints "ready" once it watches, and at the end "swapped <name> at step <n>"; "gone at step <n>"
// when the step was the directory's last deletion; or "done after <n> steps" when a file named
// .tarvos-swap-stop appears in VERSIONS before the step came. Linux only; the
// launcher runs under Wine meanwhile.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {
constexpr uint32_t kSteps = IN_ALL_EVENTS & ~IN_ACCESS;
const std::string kSuffix = ".tarvos-removing";
const std::string kStop = ".tarvos-swap-stop";

struct Watcher {
    int fd;
    std::map<int, std::string> directories;  // watch descriptor: path
};

void watchTree(Watcher& watcher, const std::string& path) {
    const int wd = inotify_add_watch(watcher.fd, path.c_str(), kSteps);
    if (wd < 0) return;
    watcher.directories[wd] = path;
    const std::string list = "find '" + path + "' -mindepth 1 -type d -print0";
    FILE* found = popen(list.c_str(), "r");
    if (found == nullptr) return;
    std::string directory;
    for (int c; (c = fgetc(found)) != EOF;) {
        if (c != 0) {
            directory += static_cast<char>(c);
            continue;
        }
        const int sub = inotify_add_watch(watcher.fd, directory.c_str(), kSteps);
        if (sub >= 0) watcher.directories[sub] = directory;
        directory.clear();
    }
    pclose(found);
}

// Moves whichever of the two names the directory has now aside and puts the link there. @return false
// when the directory has gone under both names: the step was its last deletion.
bool swap(const std::string& versions, const std::string& name, const std::string& target,
          const std::string& aside, std::string& swapped) {
    // A rename between the two tries finds neither name the first time round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const std::string& candidate : {name + kSuffix, name}) {
            const std::string path = versions + "/" + candidate;
            if (rename(path.c_str(), aside.c_str()) != 0) continue;
            if (symlink(target.c_str(), path.c_str()) != 0) {
                perror("symlink");
                std::exit(1);
            }
            swapped = candidate;
            return true;
        }
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tarvos-swap-watcher VERSIONS NAME TARGET ASIDE COUNT|rename\n");
        return 2;
    }
    const std::string versions = argv[1], name = argv[2], target = argv[3], aside = argv[4];
    const bool atRename = std::strcmp(argv[5], "rename") == 0;
    const long count = atRename ? 0 : std::strtol(argv[5], nullptr, 10);
    Watcher watcher{inotify_init(), {}};
    if (watcher.fd < 0) return perror("inotify_init"), 1;
    const int top = inotify_add_watch(watcher.fd, versions.c_str(), IN_ALL_EVENTS);
    if (top < 0) return perror("inotify_add_watch"), 1;
    watchTree(watcher, versions + "/" + name);
    std::printf("ready\n");
    std::fflush(stdout);

    alignas(inotify_event) char buffer[64 * 1024];
    long steps = 0;
    for (;;) {
        const ssize_t got = read(watcher.fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return 1;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string eventName = event->len > 0 ? event->name : "";
            bool step = false;
            if (event->wd == top && eventName == kStop) {
                std::printf("done after %ld steps\n", steps);
                return 0;
            }
            if (event->wd == top) {
                const bool renamed = eventName == name + kSuffix;
                if (atRename) {
                    step = renamed && (event->mask & IN_MOVED_TO);
                } else {
                    step = (renamed || eventName == name) && (event->mask & kSteps);
                }
            } else {
                step = !atRename && (event->mask & kSteps) != 0;
            }
            if (!step || (!atRename && ++steps < count)) continue;
            std::string swapped;
            if (swap(versions, name, target, aside, swapped)) {
                std::printf("swapped %s at step %ld\n", swapped.c_str(), atRename ? 0 : steps);
            } else {
                std::printf("gone at step %ld\n", steps);
            }
            return 0;
        }
    }
}
