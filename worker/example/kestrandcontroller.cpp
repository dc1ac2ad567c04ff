// kestrand-controller: the controlling process's side of a kestrand job, as a small example. It listens for the
// job's hellos, tells the slaves where the master is, runs one batch and finishes the job. Given a command after
// "--" (mpirun ... kestrand HOST PORT), it starts the job itself once it listens and ends with it.
#include "decimal.h"
#include "frame.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char **environ;

static const int START_TIME_LIMIT_SECONDS = 300;  // for every hello and the start-up acknowledgement
static const int CHECK_INTERVAL_MS = 200;          // how often a wait looks whether the job has ended
static const int MAX_FIELDS = 16;
static const int MAX_INPUTS = 64;
static const int EXIT_FAILED = 1;
static const int EXIT_USAGE = 2;
static const int TOOK_SLAVE = -2;
// The master's log, in the job's directory: rank 0's working directory, this one's when it started the job.
static const char MASTER_LOG[] = "TimeInfo0.txt";
static const int MAX_LOG_LINES_SHOWN = 10;
static const int MAX_LOG_LINE = MAX_MESSAGE + 64;  // a frame the master logged, and its time

struct Batch {
    const char *executable;
    const char *prefix;
    const char *suffix;
    int finalFlag;
    long copyStep;   // q; multi runs when it is set
    long copyExtra;  // r
    const char *inputs[MAX_INPUTS];
    int inputCount;
    long runs;
};

struct Job {
    pid_t launcher;  // the command that started the job, or -1
    int status;      // its exit status once it has ended, else -1
    char masterHost[MAX_HOSTNAME + 1];
    char masterPort[16];
    struct sockaddr_in masterAddress;  // where the master's hello came from, and its server's port
};

static void usage(void)
{
    fprintf(stderr,
            "usage: kestrand-controller [-p prefix] [-s suffix] [-f] [-q q -r r] [-i input]...\n"
            "                           port processes executable runs [-- command...]\n"
            "  port        the TCP port to listen on, as given to kestrand\n"
            "  processes   the job's MPI processes: a master and processes - 1 slaves\n"
            "  executable  the model in every SimTemp/Simulation<rank>/\n"
            "  runs        the simulations of the batch, numbered 1 to runs\n"
            "  -p, -s      result file SimTemp/<prefix><k><suffix> (res_ and .txt)\n"
            "  -f          the model keeps its final state in SimTemp/kvfinal<k>.txt\n"
            "  -q, -r      multi runs; input copies in blocks of q, the first r blocks one longer\n"
            "  -i          an input file: run k reads SimTemp/<input><copy> as <input>\n"
            "  command     starts the job (mpirun ... kestrand host port) once the port listens\n");
    exit(EXIT_USAGE);
}

static long numberArgument(const char *text, long min, long max)
{
    long value;

    if (parseDecimal(text, min, max, &value) != 0)
        usage();
    return value;
}

// Waits until fd has something to read, looking every moment whether the job has ended. Returns 1, 0 when
// seconds (-1: no limit) have passed, -1 when the job ended first.
static int awaitReadable(int fd, struct Job *job, int seconds)
{
    struct pollfd watch = {fd, POLLIN, 0};
    time_t deadline = time(NULL) + seconds;
    int ready;
    int status;

    for (;;) {
        ready = poll(&watch, 1, CHECK_INTERVAL_MS);
        if (ready > 0)
            return 1;
        if (ready < 0 && errno != EINTR) {
            perror("kestrand-controller: poll");
            return -1;
        }
        if (job->launcher > 0 && waitpid(job->launcher, &status, WNOHANG) == job->launcher) {
            job->launcher = -1;
            job->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            fprintf(stderr, "kestrand-controller: the job ended early with status %d\n", job->status);
            return -1;
        }
        if (seconds >= 0 && time(NULL) >= deadline)
            return 0;
    }
}

// Reads one frame into text (MAX_MESSAGE + 1 bytes) and ends it with a NUL. Returns 0, or -1.
static int readFrame(int fd, struct Job *job, int seconds, char *text)
{
    size_t have = 0;
    int total = 0;
    ssize_t got;

    while (total == 0 || have < (size_t)total) {
        if (awaitReadable(fd, job, seconds) != 1)
            return -1;
        // The header a byte at a time, then the rest of the frame it announces.
        got = recv(fd, text + have, total == 0 ? 1 : (size_t)total - have, 0);
        if (got <= 0)
            return -1;
        have += (size_t)got;
        if (total == 0 && (total = frameSize(text, have)) < 0)
            return -1;
    }
    text[have] = '\0';
    return checkFrame(text, have);
}

static int sendFrame(int fd, const char *const fields[], int count)
{
    char frame[MAX_MESSAGE + 1];
    int length = encodeFrame(frame, sizeof(frame), fields, count);

    return length >= 0 && send(fd, frame, (size_t)length, MSG_NOSIGNAL) == length ? 0 : -1;
}

static int listenOn(int port)
{
    struct sockaddr_in address;
    int on = 1;
    int fd;

    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons((uint16_t)port);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, (struct sockaddr *)&address, sizeof(address)) != 0 || listen(fd, MAX_SLAVES + 1) != 0) {
        perror("kestrand-controller: listen");
        return -1;
    }
    return fd;
}

static int startLauncher(struct Job *job, char *const command[])
{
    int failure = posix_spawnp(&job->launcher, command[0], NULL, NULL, command, environ);

    if (failure != 0) {
        fprintf(stderr, "kestrand-controller: cannot start %s: %s\n", command[0], strerror(failure));
        return -1;
    }
    return 0;
}

// Takes one hello. Returns the master's connection (its address remembered in job), TOOK_SLAVE when a slave's
// connection went into slaves, or -1.
static int takeHello(int listener, struct Job *job, int slaves[], int *slaveCount)
{
    char text[MAX_MESSAGE + 1];
    char *fields[MAX_FIELDS];
    struct sockaddr_in peer;
    socklen_t length = sizeof(peer);
    long port;
    int fd;

    if (awaitReadable(listener, job, START_TIME_LIMIT_SECONDS) != 1)
        return -1;
    fd = accept4(listener, (struct sockaddr *)&peer, &length, SOCK_CLOEXEC);
    if (fd < 0 || readFrame(fd, job, START_TIME_LIMIT_SECONDS, text) != 0) {
        fprintf(stderr, "kestrand-controller: a hello did not come\n");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    if (splitFields(text, fields, MAX_FIELDS) >= 4 && strcmp(fields[1], "M") == 0 &&
        parseDecimal(fields[3], 1, 65535, &port) == 0 && job->masterPort[0] == '\0') {
        snprintf(job->masterHost, sizeof(job->masterHost), "%s", fields[2]);
        snprintf(job->masterPort, sizeof(job->masterPort), "%ld", port);
        job->masterAddress = peer;
        job->masterAddress.sin_port = htons((uint16_t)port);
        return fd;
    }
    if (*slaveCount < MAX_SLAVES) {
        slaves[(*slaveCount)++] = fd;
        return TOOK_SLAVE;
    }
    close(fd);
    return -1;
}

// Collects the job's hellos, tells every slave where the master is and waits for the master's acknowledgement.
// Returns 0, or -1.
static int startJob(int listener, long processes, struct Job *job)
{
    char text[MAX_MESSAGE + 1];
    const char *address[2];
    int slaves[MAX_SLAVES];
    int slaveCount = 0;
    int master = -1;
    int taken;
    int failed = 0;
    long i;

    for (i = 0; i < processes && !failed; i++) {
        taken = takeHello(listener, job, slaves, &slaveCount);
        if (taken >= 0)
            master = taken;
        failed = taken == -1;
    }
    failed = failed || master < 0;
    address[0] = job->masterHost;
    address[1] = job->masterPort;
    for (i = 0; i < slaveCount; i++) {
        if (!failed && sendFrame(slaves[i], address, 2) != 0)
            failed = 1;
        close(slaves[i]);
    }
    if (!failed && (readFrame(master, job, START_TIME_LIMIT_SECONDS, text) != 0 || strcmp(text, REPLY_OK) != 0))
        failed = 1;
    if (master >= 0)
        close(master);
    if (failed) {
        fprintf(stderr, "kestrand-controller: the job did not start\n");
        return -1;
    }
    printf("job started: master on %s port %s, %d slaves\n", job->masterHost, job->masterPort, slaveCount);
    return 0;
}

// Sends one command on a connection of its own and waits for the reply, however long the batch takes.
// Returns the reply, or "" when none came.
static char *command(struct Job *job, const char *const fields[], int count, char *reply)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    reply[0] = '\0';
    // The master takes commands only from the controller's addresses: it is reached where its hello came from.
    if (fd < 0 || connect(fd, (struct sockaddr *)&job->masterAddress, sizeof(job->masterAddress)) != 0 ||
        sendFrame(fd, fields, count) != 0 || readFrame(fd, job, -1, reply) != 0) {
        reply[0] = '\0';
        fprintf(stderr, "kestrand-controller: no reply from the master\n");
    }
    if (fd >= 0)
        close(fd);
    return reply;
}

static char *runBatch(struct Job *job, const struct Batch *batch, char *reply)
{
    const char *fields[10 + MAX_INPUTS];
    char numbers[6][24];
    int count = 0;
    int i;

    snprintf(numbers[0], sizeof(numbers[0]), "%ld", batch->runs);
    snprintf(numbers[1], sizeof(numbers[1]), "%d", batch->finalFlag);
    snprintf(numbers[2], sizeof(numbers[2]), "%d", batch->copyStep > 0);
    snprintf(numbers[3], sizeof(numbers[3]), "%ld", batch->copyStep);
    snprintf(numbers[4], sizeof(numbers[4]), "%ld", batch->copyExtra);
    snprintf(numbers[5], sizeof(numbers[5]), "%d", batch->inputCount);
    fields[count++] = "R";
    fields[count++] = numbers[0];
    fields[count++] = batch->executable;
    fields[count++] = batch->prefix;
    fields[count++] = batch->suffix;
    fields[count++] = numbers[1];
    fields[count++] = numbers[2];
    fields[count++] = numbers[3];
    fields[count++] = numbers[4];
    fields[count++] = numbers[5];
    for (i = 0; i < batch->inputCount; i++)
        fields[count++] = batch->inputs[i];
    return command(job, fields, count, reply);
}

// Waits for the command that started the job, ending it first unless it is to end by itself. Returns its exit
// status, 0 when there is none.
static int awaitLauncher(struct Job *job, int stop)
{
    int status;

    if (job->launcher <= 0)
        return job->status > 0 ? job->status : 0;
    if (stop && kill(job->launcher, SIGTERM) != 0)
        perror("kestrand-controller: kill");
    while (waitpid(job->launcher, &status, 0) < 0)
        if (errno != EINTR)
            return EXIT_FAILED;
    job->launcher = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The size of the master's log, or -1 when it cannot be read here.
static long masterLogSize(void)
{
    FILE *log = fopen(MASTER_LOG, "r");
    long size;

    if (log == NULL)
        return -1;
    size = fseek(log, 0, SEEK_END) == 0 ? ftell(log) : -1;
    fclose(log);
    return size;
}

// Says where the master tells why a batch went wrong and, when its log can be read here, the last lines it wrote
// since `from` (its size when the batch began).
static void explainBatchError(long from)
{
    static char lines[MAX_LOG_LINES_SHOWN][MAX_LOG_LINE];
    FILE *log = fopen(MASTER_LOG, "r");
    long read = 0;
    int i;

    if (log == NULL || from < 0 || fseek(log, from, SEEK_SET) != 0) {
        printf("the reason is in the master's log, %s in the job's directory\n", MASTER_LOG);
        if (log != NULL)
            fclose(log);
        return;
    }
    while (fgets(lines[read % MAX_LOG_LINES_SHOWN], MAX_LOG_LINE, log) != NULL)
        read++;
    fclose(log);
    printf("the master's log, %s, ends:\n", MASTER_LOG);
    for (i = read > MAX_LOG_LINES_SHOWN ? (int)(read - MAX_LOG_LINES_SHOWN) : 0; i < read; i++)
        printf("  %s", lines[i % MAX_LOG_LINES_SHOWN]);
}

// The word of a reply frame: "OK", "ERROR" or "FAILURE"; "none" when nothing came.
static const char *replyWord(char *reply)
{
    char *fields[MAX_FIELDS];

    return splitFields(reply, fields, MAX_FIELDS) >= 2 ? fields[1] : "none";
}

static int parseOptions(int argc, char **argv, struct Batch *batch)
{
    int option;
    int rest;

    batch->prefix = "res_";
    batch->suffix = ".txt";
    while ((option = getopt(argc, argv, "+p:s:fq:r:i:")) != -1) {
        if (option == 'p')
            batch->prefix = optarg;
        else if (option == 's')
            batch->suffix = optarg;
        else if (option == 'f')
            batch->finalFlag = 1;
        else if (option == 'q')
            batch->copyStep = numberArgument(optarg, 1, 1000000);
        else if (option == 'r')
            batch->copyExtra = numberArgument(optarg, 0, 1000000);
        else if (option == 'i' && batch->inputCount < MAX_INPUTS)
            batch->inputs[batch->inputCount++] = optarg;
        else
            usage();
    }
    rest = argc - optind;
    if (rest < 4 || (rest > 4 && (strcmp(argv[optind + 4], "--") != 0 || rest == 5)))
        usage();
    return optind;
}

int main(int argc, char **argv)
{
    struct Batch batch;
    struct Job job;
    char reply[MAX_MESSAGE + 1];
    char finishing[MAX_MESSAGE + 1];
    const char *finish[] = {"F"};
    const char *batchReply;
    const char *finishReply;
    int first;
    int listener;
    int finished;
    int ok;
    long port;
    long processes;
    long logBefore;

    memset(&batch, 0, sizeof(batch));
    memset(&job, 0, sizeof(job));
    job.launcher = -1;
    job.status = -1;
    first = parseOptions(argc, argv, &batch);
    port = numberArgument(argv[first], 1, 65535);
    processes = numberArgument(argv[first + 1], 2, MAX_SLAVES + 1);
    batch.executable = argv[first + 2];
    batch.runs = numberArgument(argv[first + 3], 0, 1000000000);
    setvbuf(stdout, NULL, _IOLBF, 0);
    listener = listenOn((int)port);
    if (listener < 0 || (argc > first + 5 && startLauncher(&job, argv + first + 5) != 0))
        return EXIT_FAILED;
    printf("listening on port %ld for a job of %ld processes\n", port, processes);
    if (startJob(listener, processes, &job) != 0) {
        awaitLauncher(&job, 1);
        return EXIT_FAILED;
    }
    close(listener);
    logBefore = masterLogSize();
    batchReply = replyWord(runBatch(&job, &batch, reply));
    printf("batch of %ld runs: %s\n", batch.runs, batchReply);
    ok = strcmp(batchReply, "OK") == 0;
    if (strcmp(batchReply, "FAILURE") == 0)
        printf("the failed run numbers are in SimTemp/SimulationFailureIndices.txt\n");
    else if (!ok)
        explainBatchError(logBefore);
    finishReply = replyWord(command(&job, finish, 1, finishing));
    printf("finish: %s\n", finishReply);
    finished = strcmp(finishReply, "OK") == 0;
    return awaitLauncher(&job, !finished) == 0 && ok && finished ? 0 : EXIT_FAILED;
}
