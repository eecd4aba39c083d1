/* Included before every C++ source file of the AppImage's release build (packaging/appimage/bullseye.cmake),
 * which compiles against Debian 11's headers: what the programs use from newer versions.
 */
#ifndef TARVO_BULLSEYE_COMPAT_H
#define TARVO_BULLSEYE_COMPAT_H

/* libsndfile 1.0.31 names the opaque handle's tag SNDFILE_tag; newer versions (and the sources'
 * forward declaration) sf_private_tag. The library is opened at run time, so only the name differs. */
#define SNDFILE_tag sf_private_tag

#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>

/* Adds a close action for every descriptor from `from` up that is open now, but its own. A
 * descriptor closed before the spawn is skipped there, as posix_spawn ignores EBADF from a close
 * action. Used where the C library cannot close them all itself. */
static inline int tarvo_spawn_close_open_fds(posix_spawn_file_actions_t* actions, int from) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    int own = dirfd(dir);
    int rc = 0;
    for (struct dirent* entry = readdir(dir); entry && rc == 0; entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = atoi(entry->d_name);
        if (fd >= from && fd != own) rc = posix_spawn_file_actions_addclose(actions, fd);
    }
    closedir(dir);
    return rc;
}

/* glibc 2.31 lacks this function of 2.34: it is taken from the running system's C library when
 * that has it, and done descriptor by descriptor when it does not. */
#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ < 34
static inline int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions, int from) {
    typedef int (*closefrom_fn)(posix_spawn_file_actions_t*, int);
    closefrom_fn native = (closefrom_fn)dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np");
    if (native) return native(actions, from);
    return tarvo_spawn_close_open_fds(actions, from);
}
#endif

#endif
