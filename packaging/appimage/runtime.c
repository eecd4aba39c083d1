/* The AppImage runtime: the small program at the head of TarvoRecompiled.AppImage.
 *
 * The file is this program followed by a squashfs image of the AppDir; the image starts where the
 * program's ELF data ends. On start the runtime mounts the image read-only in a new private folder
 * with squashfuse (when FUSE is usable), or else extracts it into that folder, then runs AppRun from
 * there with APPIMAGE, APPDIR, OWD and ARGV0 set and every argument passed on. When AppRun ends the
 * folder is unmounted or removed, and the runtime ends with AppRun's exit status.
 *
 * TARVO_APPIMAGE_EXTRACT=1 forces the extraction (tests use it to run the path a machine without
 * FUSE takes).
 */
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <squashfuse/squashfuse.h>

extern char **environ;

static const char *const kName = "TarvoRecompiled.AppImage";
static volatile pid_t child_pid = 0;

/* [SECTION] Where the image starts ------------------------------------------------------------- */

/* The end of the ELF file at the head of the open file `fd`: its section header table is its last
 * part. */
static long image_offset(int fd) {
    Elf64_Ehdr header;
    ssize_t n = pread(fd, &header, sizeof header, 0);
    if (n != (ssize_t)sizeof header || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return -1;
    return (long)(header.e_shoff + (Elf64_Off)header.e_shentsize * header.e_shnum);
}

/* Checks that `path` can be read and holds a whole squashfs image after its ELF part, so a file
 * that is cut short or unreadable is named as such and never blamed on FUSE. Sets *offset and
 * returns 1 when the image is whole; says why on standard error and returns 0 otherwise. */
static int check_image(const char *path, long *offset) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "%s: %s cannot be read (%s)\n", kName, path, strerror(errno));
        return 0;
    }
    struct stat st;
    unsigned char super[96];
    *offset = image_offset(fd);
    int ok = fstat(fd, &st) == 0 && *offset > 0;
    ssize_t n = ok ? pread(fd, super, sizeof super, *offset) : -1;
    close(fd);
    /* A squashfs superblock: the magic "hsqs", and at byte 40 the image's length (little-endian). */
    if (n < 0 || (n >= 4 && memcmp(super, "hsqs", 4) != 0)) {
        fprintf(stderr, "%s: %s holds no image\n", kName, path);
        return 0;
    }
    if (n < (ssize_t)sizeof super) {
        fprintf(stderr, "%s: %s is incomplete: it ends where its image begins. Download the app again.\n", kName,
                path);
        return 0;
    }
    unsigned long long used = 0;
    for (int i = 7; i >= 0; --i) used = used << 8 | super[40 + i];
    unsigned long long have = (unsigned long long)st.st_size - (unsigned long long)*offset;
    if (have < used) {
        fprintf(stderr, "%s: %s is incomplete (%llu of its image's %llu bytes). Download the app again.\n", kName,
                path, have, used);
        return 0;
    }
    return 1;
}

/* [SECTION] Running helper programs ------------------------------------------------------------ */

/* Runs `argv` (searched in PATH) and waits; its exit status, or -1 when it could not run. */
static int run_and_wait(char *const argv[]) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], NULL, NULL, argv, environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int extraction_forced(void) {
    const char *forced = getenv("TARVO_APPIMAGE_EXTRACT");
    return forced && *forced && strcmp(forced, "0") != 0;
}

static int mount_image(const char *image, long offset, const char *dir) {
    char options[64];
    snprintf(options, sizeof options, "ro,offset=%ld", offset);
    char *argv[] = {"squashfuse", "-o", options, (char *)image, (char *)dir, NULL};
    return run_and_wait(argv) == 0;
}

static void unmount_image(const char *dir) {
    char *argv[] = {"fusermount3", "-u", "-z", (char *)dir, NULL};
    if (run_and_wait(argv) != 0) {
        char *fallback[] = {"fusermount", "-u", "-z", (char *)dir, NULL};
        run_and_wait(fallback);
    }
}

/* [SECTION] Extraction without FUSE ------------------------------------------------------------ */

static int extract_file(sqfs *fs, sqfs_inode *inode, const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, inode->base.mode & 0777);
    if (fd < 0) return 0;
    static char buffer[1 << 17];
    sqfs_off_t offset = 0;
    int ok = 1;
    while (ok && (uint64_t)offset < inode->xtra.reg.file_size) {
        sqfs_off_t size = sizeof buffer;
        if (sqfs_read_range(fs, inode, offset, &size, buffer) != SQFS_OK || size <= 0) ok = 0;
        for (sqfs_off_t done = 0; ok && done < size;) {
            ssize_t n = write(fd, buffer + done, (size_t)(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = 0;
            else done += n;
        }
        offset += size;
    }
    if (close(fd) != 0) ok = 0;
    return ok;
}

/* Writes every folder, file and link of the image under `dest`; false on the first failure. */
static int extract_image(const char *image, long offset, const char *dest) {
    sqfs fs;
    if (sqfs_open_image(&fs, image, (size_t)offset) != SQFS_OK) return 0;
    sqfs_traverse trv;
    if (sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) != SQFS_OK) {
        sqfs_destroy(&fs);
        return 0;
    }
    int ok = 1;
    sqfs_err err = SQFS_OK;
    char path[PATH_MAX];
    while (ok && sqfs_traverse_next(&trv, &err)) {
        if (trv.dir_end) continue;
        sqfs_inode inode;
        if (snprintf(path, sizeof path, "%s/%s", dest, trv.path) >= (int)sizeof path ||
            sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
            ok = 0;
            break;
        }
        mode_t mode = inode.base.mode;
        if (S_ISDIR(mode)) {
            ok = mkdir(path, (mode & 0777) | 0700) == 0;
        } else if (S_ISREG(mode)) {
            ok = extract_file(&fs, &inode, path);
        } else if (S_ISLNK(mode)) {
            char target[PATH_MAX];
            size_t size = sizeof target;
            ok = sqfs_readlink(&fs, &inode, target, &size) == SQFS_OK && symlink(target, path) == 0;
        }
    }
    if (err != SQFS_OK) ok = 0;
    sqfs_traverse_close(&trv);
    sqfs_destroy(&fs);
    return ok;
}

static int remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw) {
    (void)st, (void)flag, (void)ftw;
    remove(path);
    return 0;
}

/* [SECTION] Running AppRun --------------------------------------------------------------------- */

static void forward_signal(int signal_number) {
    if (child_pid > 0) kill(child_pid, signal_number);
}

/* Runs dir/AppRun with the runtime's arguments; its exit status (128 + signal when killed). */
static int run_app(const char *dir, int argc, char **argv) {
    char app_run[PATH_MAX];
    if (snprintf(app_run, sizeof app_run, "%s/AppRun", dir) >= (int)sizeof app_run) return 127;
    char **args = calloc((size_t)argc + 1, sizeof *args);
    if (!args) return 127;
    args[0] = app_run;
    for (int i = 1; i < argc; ++i) args[i] = argv[i];

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    int forwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (size_t i = 0; i < sizeof forwarded / sizeof *forwarded; ++i) sigaction(forwarded[i], &action, NULL);

    pid_t pid;
    int rc = posix_spawn(&pid, app_run, NULL, NULL, args, environ);
    free(args);
    if (rc != 0) {
        fprintf(stderr, "%s: %s could not be started (%s)\n", kName, app_run, strerror(rc));
        return 127;
    }
    child_pid = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    child_pid = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

int main(int argc, char **argv) {
    char image[PATH_MAX];
    if (!realpath("/proc/self/exe", image)) {
        fprintf(stderr, "%s: cannot find itself (%s)\n", kName, strerror(errno));
        return 127;
    }
    long offset = 0;
    if (!check_image(image, &offset)) return 127;

    const char *tmp = getenv("TMPDIR");
    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%s/.mount_TarvoR-XXXXXX", tmp && *tmp == '/' ? tmp : "/tmp");
    if (!mkdtemp(dir)) {
        fprintf(stderr, "%s: cannot make a private folder in %s (%s)\n", kName, tmp ? tmp : "/tmp", strerror(errno));
        return 127;
    }

    int mounted = 0;
    if (extraction_forced())
        fprintf(stderr, "%s: TARVO_APPIMAGE_EXTRACT is set; running from a private copy in %s\n", kName, dir);
    else if (access("/dev/fuse", R_OK | W_OK) != 0)
        fprintf(stderr, "%s: FUSE is not available; running from a private copy in %s\n", kName, dir);
    else if (!(mounted = mount_image(image, offset, dir)))
        fprintf(stderr, "%s: the image could not be mounted with FUSE; running from a private copy in %s\n", kName,
                dir);
    if (!mounted) {
        if (!extract_image(image, offset, dir)) {
            fprintf(stderr, "%s: the image could not be extracted into %s\n", kName, dir);
            nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
            return 127;
        }
    }

    char cwd[PATH_MAX];
    setenv("APPIMAGE", image, 1);
    setenv("APPDIR", dir, 1);
    setenv("OWD", getcwd(cwd, sizeof cwd) ? cwd : "", 1);
    setenv("ARGV0", argv[0], 1);

    int status = run_app(dir, argc, argv);

    if (mounted) {
        unmount_image(dir);
        rmdir(dir);
    } else {
        nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    return status;
}
