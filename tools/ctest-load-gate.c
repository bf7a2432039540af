/* Loaded into ctest by tools/dev.sh test (LD_PRELOAD) beside ctest's --test-load.

   ctest starts no test while the load average is above its limit, even when none of its own
   tests runs, so on a machine kept busy by other work a test run can wait without end. ctest
   reads the load through getloadavg before it starts tests (after each test and, while it
   waits, every 1 to 5 s); this getloadavg answers the real load, except that once no child
   of ctest (no test) has been running for VELMOR_TEST_IDLE_SECONDS (60 by default) and the
   load is above VELMOR_TEST_LOAD_LIMIT, it answers one below the limit, which lets ctest start
   exactly one test. The tests themselves do not inherit this library.

   Build: cc -shared -fPIC -O2 -o ctest-load-gate.so ctest-load-gate.c -ldl */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*getloadavg_fn) (double*, int);

static getloadavg_fn real_getloadavg;
static double load_limit;
static double idle_limit = 60.0;
static double idle_since;
static int child_seen;

static double now_seconds (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec / 1e9;
}

__attribute__ ((constructor)) static void load_gate_start (void)
{
    const char* limit = getenv ("VELMOR_TEST_LOAD_LIMIT");
    const char* idle = getenv ("VELMOR_TEST_IDLE_SECONDS");
    if (limit != NULL)
        load_limit = atof (limit);
    if (idle != NULL && atof (idle) > 0.0)
        idle_limit = atof (idle);
    idle_since = now_seconds();

    /* The tests ctest starts get the preload the caller had before, not this library. */
    const char* before = getenv ("VELMOR_TEST_PRELOAD_BEFORE");
    if (before != NULL && before[0] != '\0')
        setenv ("LD_PRELOAD", before, 1);
    else
        unsetenv ("LD_PRELOAD");
}

/* Whether a process whose parent is this one exists (a test ctest runs). */
static int has_child (void)
{
    DIR* proc = opendir ("/proc");
    if (proc == NULL)
        return 1; /* unknown: keep to the real load */
    const pid_t self = getpid();
    int found = 0;
    struct dirent* entry;
    while (! found && (entry = readdir (proc)) != NULL)
    {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[300], line[512];
        snprintf (path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE* stat = fopen (path, "r");
        if (stat == NULL)
            continue;
        const size_t length = fread (line, 1, sizeof line - 1, stat);
        fclose (stat);
        line[length] = '\0';
        /* "pid (name) state ppid ...": the name may hold spaces and parentheses. */
        const char* after_name = strrchr (line, ')');
        char state;
        int parent;
        if (after_name != NULL && sscanf (after_name + 1, " %c %d", &state, &parent) == 2 && parent == self)
            found = 1;
    }
    closedir (proc);
    return found;
}

int getloadavg (double loads[], int count)
{
    if (real_getloadavg == NULL)
        real_getloadavg = (getloadavg_fn) dlsym (RTLD_NEXT, "getloadavg");
    if (real_getloadavg == NULL)
        return -1;
    const int result = real_getloadavg (loads, count);
    if (result < 1 || load_limit < 1.0)
        return result;

    const double now = now_seconds();
    if (has_child())
    {
        child_seen = 1;
        return result;
    }
    if (child_seen)
    {
        /* The last test ended since the previous look. */
        child_seen = 0;
        idle_since = now;
    }
    if (loads[0] > load_limit && now - idle_since >= idle_limit)
    {
        fprintf (stderr,
                 "ctest-load-gate: no test has run for %.0f s and the load is %.1f (limit %.0f): "
                 "the next test starts anyway\n",
                 now - idle_since, loads[0], load_limit);
        loads[0] = load_limit - 1.0;
        idle_since = now; /* one test; the next only after another idle period */
    }
    return result;
}
