/*
 * refhost: the bench's raw reference host. It does what zornflash does on the
 * wire for an upload, with nothing else around it: no Qt, no event loop, no
 * window, one process and one UDP socket on port 13724.
 *
 *   1. discovery: one opPing broadcast (sent again every second until
 *      --count interfaces have answered), collecting the opPingReply
 *      datagrams;
 *   2. opLock to every interface found, waiting for each opLockReply;
 *   3. "refhost: ready N" on stdout; with --wait-go it then waits for SIGUSR1
 *      (the bench takes its CPU readings just before sending it);
 *   4. the upload, to every interface at once: one opFirmwareLine per line,
 *      each followed at once by its opLCDStatus progress text, the next line
 *      only after that interface's opFirmwareLineReply; after the last line
 *      one more progress text and opDoneAndUnlock with --version and --type.
 *
 * The datagrams are byte for byte the ones zornflash sends for the same file:
 * a line ends at LF or CR LF (a lone CR at the very end belongs to the line,
 * a last line without a break counts), lines longer than 483 bytes are
 * refused, and the progress text after line k of n is 20 characters, 'X' at
 * every position i <= k * 20 / n and '.' elsewhere. The file is read whole
 * before the upload starts.
 *
 * Output: "refhost: iface ..." per interface and "refhost: total ..." with
 * lines per second and the CPU time of the upload (getrusage), then with
 * --linger it stays until SIGTERM / SIGINT or the end of --duration, so the
 * caller can read its /proc figures after the upload. Exit status 0 when
 * every upload was acknowledged to the end, 1 otherwise, 2 on bad usage.
 *
 * Run it only inside a network namespace of its own (tests/support/netlab.sh):
 * it broadcasts to 255.255.255.255.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum {
    kHeader = 17,
    kMaxLine = 483,
    kMaxIfaces = 4096,
    opPing = 0,
    opPingReply = 1,
    opLock = 2,
    opLockReply = 3,
    opFirmwareLine = 4,
    opFirmwareLineReply = 5,
    opDoneAndUnlock = 6,
    opLCDStatus = 8,
};

static const char kSignature[10] = {'K', 'O', 'R', 'V', 'A', 'N', 'E', 'Z', 'R', 'N'};

typedef enum { stFound, stLocked, stWaitAck, stDone, stFailed } TState;

typedef struct {
    uint8_t id[4];
    struct in_addr ip;
    uint8_t model;
    TState state;
    long current;      /* lines sent so far */
    double started;    /* first line sent */
    double finished;   /* last line acknowledged */
    double lastSend;
    const char* why;   /* reason of a failure */
} TIface;

typedef struct {
    int count;
    const char* firmware;
    char version[2];
    int type;
    double duration;
    double discoverTimeout;
    double ackTimeout;
    int waitGo;
    int linger;
    uint16_t port;
    const char* bind;
} TOptions;

static volatile sig_atomic_t gStop = 0;
static int gSocket = -1;
static TIface gIfaces[kMaxIfaces];
static int gFound = 0;

/* The firmware file, and where each line starts and how long it is. */
static char* gData = NULL;
static long* gLineStart = NULL;
static int* gLineLength = NULL;
static long gLines = 0;

static void OnStop(int sig)
{
    (void)sig;
    gStop = 1;
}

static double Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void Die(int status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("refhost: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(status);
}

static void Usage(void)
{
    fputs("Usage: refhost --count N --firmware FILE --version VV [--type T] [--duration S]\n"
          "               [--discover-timeout S] [--ack-timeout S] [--wait-go] [--linger]\n"
          "               [--port PORT] [--bind A.B.C.D]\n"
          "Discovers N interfaces on UDP (port 13724), locks them and uploads FILE to all of\n"
          "them in lock-step, as zornflash does. Only inside a network namespace of its own.\n"
          "  --count N              interfaces to wait for (1..4096)\n"
          "  --firmware FILE        firmware file, sent line by line\n"
          "  --version VV           the two characters of opDoneAndUnlock\n"
          "  --type T               firmware type byte of opDoneAndUnlock (default 0)\n"
          "  --duration S           hard limit of the whole run (default 600)\n"
          "  --discover-timeout S   limit of discovery and of locking, each (default 20)\n"
          "  --ack-timeout S        an interface that leaves a line unacknowledged this\n"
          "                         long fails (default 5)\n"
          "  --wait-go              after locking, wait for SIGUSR1 before the upload\n"
          "  --linger               after the upload, stay until SIGTERM/SIGINT or --duration\n",
          stdout);
}

static double ParseSeconds(const char* name, const char* text)
{
    char* end = NULL;
    const double v = strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0) || v > 86400) {
        Die(2, "%s must be seconds above 0 and up to 86400: \"%s\"", name, text);
    }
    return v;
}

static long ParseLong(const char* name, const char* text, long min, long max)
{
    char* end = NULL;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) {
        Die(2, "%s must be %ld..%ld: \"%s\"", name, min, max, text);
    }
    return v;
}

static void ParseOptions(int argc, char** argv, TOptions* o)
{
    memset(o, 0, sizeof *o);
    o->type = 0;
    o->duration = 600;
    o->discoverTimeout = 20;
    o->ackTimeout = 5;
    o->port = 13724;
    o->bind = "0.0.0.0";
    int haveVersion = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = (i + 1 < argc) ? argv[i + 1] : NULL;
#define NEED_VALUE()                                   \
    do {                                               \
        if (value == NULL) Die(2, "%s needs a value", arg); \
        ++i;                                           \
    } while (0)
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            Usage();
            exit(0);
        } else if (strcmp(arg, "--count") == 0) {
            NEED_VALUE();
            o->count = (int)ParseLong(arg, value, 1, kMaxIfaces);
        } else if (strcmp(arg, "--firmware") == 0) {
            NEED_VALUE();
            o->firmware = value;
        } else if (strcmp(arg, "--version") == 0) {
            NEED_VALUE();
            if (strlen(value) != 2) {
                Die(2, "--version must be two characters: \"%s\"", value);
            }
            o->version[0] = value[0];
            o->version[1] = value[1];
            haveVersion = 1;
        } else if (strcmp(arg, "--type") == 0) {
            NEED_VALUE();
            o->type = (int)ParseLong(arg, value, 0, 255);
        } else if (strcmp(arg, "--duration") == 0) {
            NEED_VALUE();
            o->duration = ParseSeconds(arg, value);
        } else if (strcmp(arg, "--discover-timeout") == 0) {
            NEED_VALUE();
            o->discoverTimeout = ParseSeconds(arg, value);
        } else if (strcmp(arg, "--ack-timeout") == 0) {
            NEED_VALUE();
            o->ackTimeout = ParseSeconds(arg, value);
        } else if (strcmp(arg, "--port") == 0) {
            NEED_VALUE();
            o->port = (uint16_t)ParseLong(arg, value, 1, 65535);
        } else if (strcmp(arg, "--bind") == 0) {
            NEED_VALUE();
            o->bind = value;
        } else if (strcmp(arg, "--wait-go") == 0) {
            o->waitGo = 1;
        } else if (strcmp(arg, "--linger") == 0) {
            o->linger = 1;
        } else {
            Die(2, "unknown argument \"%s\" (see --help)", arg);
        }
#undef NEED_VALUE
    }
    if (o->count == 0 || o->firmware == NULL || !haveVersion) {
        Die(2, "--count, --firmware and --version are required (see --help)");
    }
}

/* Reads the file and splits it into lines by zornflash's rules. */
static void LoadFirmware(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL) {
        Die(1, "cannot open %s: %s", path, strerror(errno));
    }
    long size = 0;
    if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        Die(1, "cannot read %s", path);
    }
    gData = malloc((size_t)size + 1);
    if (gData == NULL || fread(gData, 1, (size_t)size, f) != (size_t)size) {
        Die(1, "cannot read %s", path);
    }
    fclose(f);

    long capacity = 1024;
    gLineStart = malloc(sizeof *gLineStart * (size_t)capacity);
    gLineLength = malloc(sizeof *gLineLength * (size_t)capacity);
    long start = 0;
    while (start < size) {
        const char* lf = memchr(gData + start, '\n', (size_t)(size - start));
        long length = (lf != NULL) ? (long)(lf - (gData + start)) : size - start;
        /* CR LF ends a line too; a CR without LF after it belongs to the line. */
        if (lf != NULL && length > 0 && gData[start + length - 1] == '\r') {
            --length;
        }
        if (length > kMaxLine) {
            Die(1, "%s: line %ld is longer than %d bytes", path, gLines + 1, kMaxLine);
        }
        if (gLines == capacity) {
            capacity *= 2;
            gLineStart = realloc(gLineStart, sizeof *gLineStart * (size_t)capacity);
            gLineLength = realloc(gLineLength, sizeof *gLineLength * (size_t)capacity);
        }
        if (gLineStart == NULL || gLineLength == NULL) {
            Die(1, "out of memory");
        }
        gLineStart[gLines] = start;
        gLineLength[gLines] = (int)length;
        ++gLines;
        start = (lf != NULL) ? (long)(lf - gData) + 1 : size;
    }
}

static size_t PutHeader(uint8_t* buffer, const uint8_t id[4], uint8_t op, size_t payloadLength)
{
    memcpy(buffer, kSignature, 10);
    memcpy(buffer + 10, id, 4);
    buffer[14] = op;
    buffer[15] = (uint8_t)(payloadLength >> 8);
    buffer[16] = (uint8_t)(payloadLength & 0xFF);
    return kHeader + payloadLength;
}

static void SendTo(struct in_addr ip, uint16_t port, const uint8_t* data, size_t size)
{
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = ip;
    for (;;) {
        if (sendto(gSocket, data, size, 0, (const struct sockaddr*)&to, sizeof to) == (ssize_t)size) {
            return;
        }
        if (errno != EINTR) {
            Die(1, "cannot send to %s: %s", inet_ntoa(ip), strerror(errno));
        }
    }
}

static void SendFixed(const TIface* f, uint16_t port, uint8_t op, const uint8_t* payload, size_t length)
{
    uint8_t buffer[kHeader + 32];
    const size_t size = PutHeader(buffer, f->id, op, length);
    if (length > 0) {
        memcpy(buffer + kHeader, payload, length);
    }
    SendTo(f->ip, port, buffer, size);
}

static void SendProgress(const TIface* f, uint16_t port)
{
    uint8_t text[20];
    const long long pos = gLines > 0 ? (long long)f->current * 20 / gLines : 0;
    for (int i = 0; i < 20; ++i) {
        text[i] = (i <= pos) ? 'X' : '.';
    }
    SendFixed(f, port, opLCDStatus, text, sizeof text);
}

/* The next step of one interface's upload: the next line and its progress
   text, or at the end the final progress text and opDoneAndUnlock. */
static void SendNext(TIface* f, const TOptions* o, double now)
{
    if (f->current < gLines) {
        uint8_t buffer[kHeader + kMaxLine];
        const int length = gLineLength[f->current];
        PutHeader(buffer, f->id, opFirmwareLine, (size_t)length);
        memcpy(buffer + kHeader, gData + gLineStart[f->current], (size_t)length);
        SendTo(f->ip, o->port, buffer, kHeader + (size_t)length);
        ++f->current;
        SendProgress(f, o->port);
        f->state = stWaitAck;
        f->lastSend = now;
    } else {
        SendProgress(f, o->port);
        const uint8_t done[3] = {(uint8_t)o->version[0], (uint8_t)o->version[1], (uint8_t)o->type};
        SendFixed(f, o->port, opDoneAndUnlock, done, sizeof done);
        f->state = stDone;
        f->finished = now;
    }
}

/* Receives one datagram if one arrives within timeout seconds; returns its
   size (0 when none) and the sender in *from. */
static ssize_t Receive(uint8_t* buffer, size_t size, struct in_addr* from, double timeout)
{
    struct pollfd p = {gSocket, POLLIN, 0};
    int ms = (int)(timeout * 1000.0 + 0.999);
    if (ms < 0) {
        ms = 0;
    }
    const int r = poll(&p, 1, ms);
    if (r <= 0) {
        if (r < 0 && errno != EINTR) {
            Die(1, "poll: %s", strerror(errno));
        }
        return 0;
    }
    struct sockaddr_in peer;
    socklen_t peerLength = sizeof peer;
    const ssize_t n = recvfrom(gSocket, buffer, size, 0, (struct sockaddr*)&peer, &peerLength);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return 0;
        }
        Die(1, "recvfrom: %s", strerror(errno));
    }
    *from = peer.sin_addr;
    return n;
}

static int IsOurs(const uint8_t* d, ssize_t n, uint8_t op, uint8_t length)
{
    return n >= kHeader && memcmp(d, kSignature, 10) == 0 && d[14] == op && d[15] == 0 && d[16] == length &&
           n >= kHeader + length;
}

static TIface* Find(const uint8_t* id, struct in_addr ip)
{
    for (int i = 0; i < gFound; ++i) {
        if (gIfaces[i].ip.s_addr == ip.s_addr && memcmp(gIfaces[i].id, id, 4) == 0) {
            return &gIfaces[i];
        }
    }
    return NULL;
}

static void Discover(const TOptions* o, double deadline)
{
    uint8_t ping[kHeader + 1];
    const uint8_t everyone[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    PutHeader(ping, everyone, opPing, 1);
    ping[kHeader] = 0x00; /* no IP reset */
    struct in_addr broadcast;
    broadcast.s_addr = htonl(INADDR_BROADCAST);

    const double end = Now() + o->discoverTimeout;
    double nextPing = 0;
    uint8_t buffer[2048];
    while (gFound < o->count && !gStop) {
        const double now = Now();
        if (now >= end || now >= deadline) {
            Die(1, "discovery found %d of %d interfaces", gFound, o->count);
        }
        if (now >= nextPing) {
            SendTo(broadcast, o->port, ping, sizeof ping);
            nextPing = now + 1.0;
        }
        struct in_addr from;
        const ssize_t n = Receive(buffer, sizeof buffer, &from, nextPing - now);
        if (!IsOurs(buffer, n, opPingReply, 4) || buffer[kHeader] > 1 || Find(buffer + 10, from) != NULL) {
            continue; /* our own ping coming back, an unknown model, or known already */
        }
        TIface* f = &gIfaces[gFound++];
        memset(f, 0, sizeof *f);
        memcpy(f->id, buffer + 10, 4);
        f->ip = from;
        f->model = buffer[kHeader];
        f->state = stFound;
    }
}

static void LockAll(const TOptions* o, double deadline)
{
    const double end = Now() + o->discoverTimeout;
    double nextLock = 0;
    int locked = 0;
    uint8_t buffer[2048];
    while (locked < gFound && !gStop) {
        const double now = Now();
        if (now >= end || now >= deadline) {
            Die(1, "%d of %d interfaces granted the lock", locked, gFound);
        }
        if (now >= nextLock) {
            for (int i = 0; i < gFound; ++i) {
                if (gIfaces[i].state == stFound) {
                    SendFixed(&gIfaces[i], o->port, opLock, NULL, 0);
                }
            }
            nextLock = now + 1.0;
        }
        struct in_addr from;
        const ssize_t n = Receive(buffer, sizeof buffer, &from, nextLock - now);
        if (!IsOurs(buffer, n, opLockReply, 0)) {
            continue;
        }
        TIface* f = Find(buffer + 10, from);
        if (f != NULL && f->state == stFound) {
            f->state = stLocked;
            ++locked;
        }
    }
}

static void WaitForGo(double deadline)
{
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    while (!gStop) {
        if (Now() >= deadline) {
            Die(1, "no SIGUSR1 before the end of --duration");
        }
        const struct timespec step = {0, 200 * 1000 * 1000};
        if (sigtimedwait(&go, NULL, &step) == SIGUSR1) {
            return;
        }
    }
}

static void Upload(const TOptions* o, double deadline)
{
    const double start = Now();
    for (int i = 0; i < gFound; ++i) {
        gIfaces[i].current = 0;
        gIfaces[i].started = start;
        SendNext(&gIfaces[i], o, start);
    }
    int open = 0;
    for (int i = 0; i < gFound; ++i) {
        open += gIfaces[i].state == stWaitAck;
    }
    uint8_t buffer[2048];
    while (open > 0 && !gStop) {
        double now = Now();
        /* The oldest unanswered line sets the timeout. */
        double oldest = now;
        for (int i = 0; i < gFound; ++i) {
            if (gIfaces[i].state == stWaitAck && gIfaces[i].lastSend < oldest) {
                oldest = gIfaces[i].lastSend;
            }
        }
        if (now - oldest > o->ackTimeout || now >= deadline) {
            for (int i = 0; i < gFound; ++i) {
                if (gIfaces[i].state == stWaitAck && (now - gIfaces[i].lastSend > o->ackTimeout || now >= deadline)) {
                    gIfaces[i].state = stFailed;
                    gIfaces[i].why = now >= deadline ? "end of --duration" : "no acknowledgement";
                    --open;
                }
            }
            continue;
        }
        struct in_addr from;
        const ssize_t n = Receive(buffer, sizeof buffer, &from, oldest + o->ackTimeout - now);
        if (!IsOurs(buffer, n, opFirmwareLineReply, 1)) {
            continue;
        }
        TIface* f = Find(buffer + 10, from);
        if (f == NULL || f->state != stWaitAck) {
            continue;
        }
        now = Now();
        if (buffer[kHeader] == 0xFF) {
            f->state = stFailed;
            f->why = "line refused";
            --open;
            continue;
        }
        SendNext(f, o, now);
        if (f->state != stWaitAck) {
            --open;
        }
    }
}

static double CpuSeconds(const struct rusage* r, int system)
{
    const struct timeval* t = system ? &r->ru_stime : &r->ru_utime;
    return (double)t->tv_sec + (double)t->tv_usec / 1e6;
}

int main(int argc, char** argv)
{
    TOptions o;
    ParseOptions(argc, argv, &o);
    LoadFirmware(o.firmware);
    const double deadline = Now() + o.duration;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    sigprocmask(SIG_BLOCK, &go, NULL); /* taken by sigtimedwait only */

    gSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (gSocket < 0) {
        Die(1, "socket: %s", strerror(errno));
    }
    const int on = 1;
    if (setsockopt(gSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        Die(1, "SO_BROADCAST: %s", strerror(errno));
    }
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(o.port);
    if (inet_pton(AF_INET, o.bind, &local.sin_addr) != 1) {
        Die(2, "--bind needs an IPv4 address: \"%s\"", o.bind);
    }
    if (bind(gSocket, (const struct sockaddr*)&local, sizeof local) != 0) {
        Die(1, "cannot bind UDP port %u: %s", o.port, strerror(errno));
    }

    Discover(&o, deadline);
    LockAll(&o, deadline);
    if (gStop) {
        Die(1, "stopped before the upload");
    }
    printf("refhost: ready %d interfaces, %ld lines each\n", gFound, gLines);
    fflush(stdout);
    if (o.waitGo) {
        WaitForGo(deadline);
        if (gStop) {
            Die(1, "stopped before the upload");
        }
    }

    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    Upload(&o, deadline);
    getrusage(RUSAGE_SELF, &after);

    int ok = 1;
    long total = 0;
    double first = 0, last = 0;
    for (int i = 0; i < gFound; ++i) {
        const TIface* f = &gIfaces[i];
        const int done = f->state == stDone;
        ok = ok && done;
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &f->ip, ip, sizeof ip);
        const double seconds = done ? f->finished - f->started : 0;
        printf("refhost: iface %02X%02X%02X%02X ip=%s lines=%ld seconds=%.6f lines_per_s=%.1f status=%s\n", f->id[0],
               f->id[1], f->id[2], f->id[3], ip, f->current, seconds, seconds > 0 ? (double)f->current / seconds : 0.0,
               done ? "ok" : (f->why ? f->why : "stopped"));
        total += f->current;
        if (i == 0 || f->started < first) {
            first = f->started;
        }
        if (done && f->finished > last) {
            last = f->finished;
        }
    }
    const double user = CpuSeconds(&after, 0) - CpuSeconds(&before, 0);
    const double system = CpuSeconds(&after, 1) - CpuSeconds(&before, 1);
    const double wall = last > first ? last - first : 0;
    printf("refhost: total interfaces=%d lines=%ld seconds=%.6f lines_per_s=%.1f cpu_user_s=%.6f cpu_sys_s=%.6f "
           "cpu_us_per_line=%.3f status=%s\n",
           gFound, total, wall, wall > 0 ? (double)total / wall : 0.0, user, system,
           total > 0 ? (user + system) * 1e6 / (double)total : 0.0, ok ? "ok" : "failed");
    fflush(stdout);

    while (o.linger && !gStop && Now() < deadline) {
        poll(NULL, 0, 200);
    }
    close(gSocket);
    return ok ? 0 : 1;
}
