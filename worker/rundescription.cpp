/*
 * Turns the fields of a run command into a RunDescription and turns a description and a run number
 * into the model's argument vector. parseRunDescription checks each number's range and each name,
 * so that no name leads out of the folder it is used in, and stops at the first field that fails.
 * Input names are not copied: desc->inputs points into the fields, so the split frame must outlive
 * the description. copyIndex and simulatorArguments only read a filled description; the argument
 * texts live in the SimulatorArguments storage, and its argv points at them.
 */
#include "rundescription.h"

#include "decimal.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Positions count from 1, as parseRunDescription returns them, so field N is fields[N - 1].
enum {
    FIELD_COUNT = 1,
    FIELD_EXECUTABLE,
    FIELD_PREFIX,
    FIELD_SUFFIX,
    FIELD_FINAL,
    FIELD_MULTI,
    FIELD_COPY_STEP,
    FIELD_COPY_EXTRA,
    FIELD_INPUT_COUNT,
    FIELD_FIRST_INPUT
};

// Names from the wire must stay inside the directory they are used in.
static int isPlainFileName(const char *name, size_t limit)
{
    size_t length = strlen(name);

    return length > 0 && length <= limit && strchr(name, '/') == NULL && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

// Only a component that is exactly ".." counts: "out/../x" returns 1 at its second component,
// while "out/..x" and "a..b" return 0. Empty components, as in "a//b", have length 0 and are
// stepped over.
static int hasUpComponent(const char *name)
{
    const char *component = name;
    const char *end;

    while (*component != '\0') {
        end = strchrnul(component, '/');
        if (end - component == 2 && component[0] == '.' && component[1] == '.')
            return 1;
        component = *end == '/' ? end + 1 : end;
    }
    return 0;
}

// A result name may lead into sub-folders, never out of the folder it is used in. A suffix follows the run's
// number, so it may start with "/".
static int isResultName(const char *name, size_t limit, int leading)
{
    size_t length = strlen(name);

    return length > 0 && length <= limit && !(leading && name[0] == '/') && !hasUpComponent(name);
}

// Each caller's limit is its destination's size minus one, so a name that passes fits with its
// NUL.
static int copyName(char *into, const char *name, size_t limit)
{
    if (!isPlainFileName(name, limit))
        return -1;
    memcpy(into, name, strlen(name) + 1);
    return 0;
}

static int copyResultName(char *into, const char *name, size_t limit, int leading)
{
    if (!isResultName(name, limit, leading))
        return -1;
    memcpy(into, name, strlen(name) + 1);
    return 0;
}

// Each check tests count first, so a short list returns the first missing position instead of
// reading past fields: with count 3, the suffix check returns 4. On failure, desc keeps whatever
// was filled before that field.
int parseRunDescription(char *const fields[], int count, struct RunDescription *desc)
{
    long inputs;
    int i;

    if (count < FIELD_COUNT || parseDecimal(fields[FIELD_COUNT - 1], 0, INT_MAX, &desc->count) != 0)
        return FIELD_COUNT;
    if (count < FIELD_EXECUTABLE || copyName(desc->executable, fields[FIELD_EXECUTABLE - 1], MAX_EXECUTABLE) != 0)
        return FIELD_EXECUTABLE;
    if (count < FIELD_PREFIX || copyResultName(desc->prefix, fields[FIELD_PREFIX - 1], MAX_PREFIX, 1) != 0)
        return FIELD_PREFIX;
    if (count < FIELD_SUFFIX || copyResultName(desc->suffix, fields[FIELD_SUFFIX - 1], MAX_SUFFIX, 0) != 0)
        return FIELD_SUFFIX;
    if (count < FIELD_FINAL || parseDecimal(fields[FIELD_FINAL - 1], INT_MIN, INT_MAX, &desc->finalFlag) != 0)
        return FIELD_FINAL;
    if (count < FIELD_MULTI || parseDecimal(fields[FIELD_MULTI - 1], INT_MIN, INT_MAX, &desc->multiFlag) != 0)
        return FIELD_MULTI;
    if (count < FIELD_COPY_STEP || parseDecimal(fields[FIELD_COPY_STEP - 1], 0, INT_MAX, &desc->copyStep) != 0)
        return FIELD_COPY_STEP;
    if (count < FIELD_COPY_EXTRA || parseDecimal(fields[FIELD_COPY_EXTRA - 1], 0, INT_MAX, &desc->copyExtra) != 0)
        return FIELD_COPY_EXTRA;
    // The cap of MAX_INPUT_FILES is the size of desc->inputs, so the loop below cannot overrun it.
    if (count < FIELD_INPUT_COUNT || parseDecimal(fields[FIELD_INPUT_COUNT - 1], 0, MAX_INPUT_FILES, &inputs) != 0)
        return FIELD_INPUT_COUNT;
    desc->inputCount = inputs;
    for (i = 0; i < inputs; i++) {
        // The i-th input is at position FIELD_FIRST_INPUT + i, so a missing third input (i = 2)
        // returns 12. Inputs are checked against MAX_PATH because they are not copied into a field
        // of their own.
        if (count < FIELD_FIRST_INPUT + i || !isPlainFileName(fields[FIELD_FIRST_INPUT - 1 + i], MAX_PATH))
            return FIELD_FIRST_INPUT + i;
        desc->inputs[i] = fields[FIELD_FIRST_INPUT - 1 + i];
    }
    return 0;
}

// With q = 3 and r = 2: k = 1 gives 0 + 0 + 1 = 1, k = 2 gives 3 + 1 + 1 = 5, and k = 4 gives 9 +
// 2 + 1 = 12. Once k - 1 passes r, every later run's copy moves on by q.
long long copyIndex(const struct RunDescription *desc, long k)
{
    long long previous = (long long)k - 1;

    if (desc->multiFlag == 0)
        return k;
    return previous * desc->copyStep + (desc->copyExtra < previous ? desc->copyExtra : previous) + 1;
}

// Slot s fills argv[s + 1], because argv[0] holds the executable's name; a text of MAX_PATH bytes
// or more gives -1.
static int format(struct SimulatorArguments *args, int slot, const char *text)
{
    int written = snprintf(args->storage[slot], MAX_PATH, "%s", text);

    if (written < 0 || written >= MAX_PATH)
        return -1;
    args->argv[slot + 1] = args->storage[slot];
    return 0;
}

// With head "kvin", k 7 and tail ".txt", this writes "../kvin7.txt": the model runs inside its
// simulation folder, so the run's files are one level up.
static int formatRun(struct SimulatorArguments *args, int slot, const char *head, long k, const char *tail)
{
    int written = snprintf(args->storage[slot], MAX_PATH, "../%s%ld%s", head, k, tail);

    if (written < 0 || written >= MAX_PATH)
        return -1;
    args->argv[slot + 1] = args->storage[slot];
    return 0;
}

static int singleRunArguments(const struct RunDescription *desc, long k, struct SimulatorArguments *args)
{
    int failed = 0;

    // Failures are ORed rather than returned at once, so every slot is still written; any path
    // that does not fit makes the result -1. Slots 0 to 4 fill argv[1] to argv[5].
    failed |= format(args, 0, "-s");
    failed |= format(args, 1, "-f");
    if (desc->finalFlag != 0)
        failed |= formatRun(args, 2, "kvfinal", k, ".txt");
    else
        failed |= format(args, 2, "nolog");
    failed |= formatRun(args, 3, "kvin", k, ".txt");
    failed |= formatRun(args, 4, desc->prefix, k, desc->suffix);
    args->argv[6] = NULL;
    return failed ? -1 : 0;
}

// Slots 0 to 7 fill argv[1] to argv[8], and the NULL at argv[9] takes the last entry of the array.
static int multiRunArguments(const struct RunDescription *desc, long k, struct SimulatorArguments *args)
{
    int failed = 0;

    failed |= format(args, 0, "-M");
    failed |= format(args, 1, "-1");
    failed |= formatRun(args, 2, "MultIn", k, ".csv");
    failed |= format(args, 3, "-2");
    failed |= formatRun(args, 4, "MultOutHeader", k, ".csv");
    failed |= format(args, 5, "-3");
    failed |= formatRun(args, 6, desc->prefix, k, desc->suffix);
    failed |= formatRun(args, 7, "kvin", k, ".txt");
    args->argv[9] = NULL;
    return failed ? -1 : 0;
}

int simulatorArguments(const struct RunDescription *desc, long k, struct SimulatorArguments *args)
{
    args->argv[0] = (char *)desc->executable;
    if (desc->multiFlag != 0)
        return multiRunArguments(desc, k, args);
    return singleRunArguments(desc, k, args);
}
