/*
 * Implements the libkwdll exports. corvaneMainModel parses the run options, and simulate drives a
 * model through its function table, integrating the states with fixed-step Runge-Kutta and
 * stopping at each communication point. At each point, due requests go to the host's request
 * handler, waiting values are pulled in through the host's updater, the states are recorded, and
 * the host's step callback sees all seven vectors and may set the stop flag. The three host
 * callbacks sit in atomics so they can be set from any thread while a model runs. The thread-data
 * record set at the start lets getVariableAllIndex reach the model's lookup entry during the run.
 */
#include "kwdll.h"

#include "modeltable.h"
#include "resultfile.h"
#include "runoptions.h"
#include "threaddata.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<DdeUpdateFunction> stepCallback{nullptr};
std::atomic<HandleRequestFunction> requestHandler{nullptr};
std::atomic<UpdateParametersFunction> parameterUpdater{nullptr};

// Each interval is covered by four Runge-Kutta steps of interval / 4.
constexpr int substepsPerInterval = 4;
// Communication points closer than this fraction of an interval to the stop
// time count as reaching it.
constexpr double stopTolerance = 1e-9;

// The codes corvaneMainModel returns.
enum RunResult {
    RunSucceeded = 0,
    RunFailedAtStart = 1,
    RunFailedAtTime = 2,
    RunBadOptions = 3,
    RunBadModel = 4,
    RunEchoFailed = 5,
    RunResultNotWritten = 6
};

template <class Function>
Function tableEntry(void **table, int entry)
{
    return reinterpret_cast<Function>(table[entry]);
}

struct ModelRun
{
    int sizes[ModelVectorCount] = {};
    std::vector<double> storage[ModelVectorCount];
    double *vectors[ModelVectorCount] = {};
    ModelEvaluateFunction evaluate = nullptr;
    ModelHasUpdatesFunction hasUpdates = nullptr;
    ModelStateInfoFunction stateInfo = nullptr;
};

bool prepareRun(void **table, ModelRun &run, ModelExperimentSettings &experiment)
{
    // These four entries are required; the state-info and has-updates entries may be null and are
    // checked where they are used.
    if (!table || !table[ModelVectorSizes] || !table[ModelInitialize] || !table[ModelEvaluate]
        || !table[ModelExperiment])
        return false;
    tableEntry<ModelVectorSizesFunction>(table, ModelVectorSizes)(run.sizes);
    for (int v = 0; v < ModelVectorCount; ++v) {
        // A negative size marks a bad model.
        if (run.sizes[v] < 0)
            return false;
        // Empty vectors still get an element, so the host is handed valid pointers.
        run.storage[v].assign(std::size_t(std::max(run.sizes[v], 1)), 0.0);
        run.vectors[v] = run.storage[v].data();
    }
    run.evaluate = tableEntry<ModelEvaluateFunction>(table, ModelEvaluate);
    run.stateInfo = tableEntry<ModelStateInfoFunction>(table, ModelStateInfo);
    tableEntry<ModelExperimentFunction>(table, ModelExperiment)(&experiment);
    tableEntry<ModelInitializeFunction>(table, ModelInitialize)(run.vectors);
    return true;
}

void applyOptions(const RunOptions &options, ModelExperimentSettings &experiment)
{
    // Only the options actually given override the model's own experiment settings.
    if (options.hasStartTime)
        experiment.startTime = options.startTime;
    if (options.hasStopTime)
        experiment.stopTime = options.stopTime;
    if (options.hasInterval)
        experiment.interval = options.interval;
}

bool echoArguments(const char *path, int argc, char **argv)
{
    std::FILE *file = std::fopen(path, "w");
    if (!file)
        return false;
    bool written = true;
    for (int i = 0; i < argc; ++i)
        written = std::fprintf(file, "%s\n", argv[i] ? argv[i] : "") >= 0 && written;
    return std::fclose(file) == 0 && written;
}

// One classic Runge-Kutta step of the states over h.
void integrateStep(ModelRun &run, double time, double h)
{
    const int n = run.sizes[VectorStates];
    double *states = run.vectors[VectorStates];
    const double *derivatives = run.vectors[VectorDerivatives];
    // The start states are kept because the states are overwritten with each stage's trial values.
    const std::vector<double> start(states, states + n);
    std::vector<double> sum(std::size_t(n), 0.0);
    // Stage k is evaluated at time + fractions[k]·h, with states start + fractions[k]·h·(previous
    // stage's derivatives). The stage derivatives are summed with weights 1, 2, 2, 1 and divided
    // by 6.
    const double fractions[] = {0.0, 0.5, 0.5, 1.0};
    const double weights[] = {1.0, 2.0, 2.0, 1.0};
    for (int stage = 0; stage < 4; ++stage) {
        run.evaluate(time + fractions[stage] * h, run.vectors);
        for (int i = 0; i < n; ++i) {
            sum[std::size_t(i)] += weights[stage] * derivatives[i];
            if (stage < 3)
                states[i] = start[std::size_t(i)] + fractions[stage + 1] * h * derivatives[i];
        }
    }
    for (int i = 0; i < n; ++i)
        states[i] = start[std::size_t(i)] + h / 6.0 * sum[std::size_t(i)];
    // A last evaluation makes the derivatives and auxiliaries match the new states at time + h,
    // which is what the host and the next step see.
    run.evaluate(time + h, run.vectors);
}

void deliverDueRequests(const RunOptions &options, std::vector<bool> &delivered, double time)
{
    const HandleRequestFunction handler = requestHandler.load();
    for (std::size_t r = 0; r < options.requests.size(); ++r) {
        // Each request is delivered once, at the first point whose time has reached its own.
        // Requests timed before the start all go at the first point.
        if (delivered[r] || options.requests[r].time > time)
            continue;
        delivered[r] = true;
        // Without a handler, due requests are still marked delivered, so they are dropped.
        if (handler)
            handler(options.requests[r].text.c_str());
    }
}

void applyWaitingValues(void **table, ModelRun &run, double time)
{
    const auto hasUpdates = tableEntry<ModelHasUpdatesFunction>(table, ModelHasUpdates);
    const UpdateParametersFunction updater = parameterUpdater.load();
    // The updater is called only when both hooks exist and the model reports waiting values.
    if (!hasUpdates || !updater || !hasUpdates())
        return;
    double **v = run.vectors;
    // The model is re-evaluated at the same time only when the updater wrote something, so the
    // derivatives reflect the new values.
    if (updater(nullptr, v[VectorStates], v[VectorDiscrete], v[VectorDerivatives], v[VectorParameters]))
        run.evaluate(time, run.vectors);
}

// Time and the states, named as the model describes them.
ResultFile resultLayout(const ModelRun &run)
{
    ResultFile results;
    results.variables.push_back({"time", "Simulation time [s]"});
    for (int i = 0; i < run.sizes[VectorStates]; ++i) {
        const char *name = nullptr;
        const char *unit = nullptr;
        const char *description = nullptr;
        if (!run.stateInfo || !run.stateInfo(i, &name, &unit, &description) || !name) {
            // A state the model does not describe is named by its one-based index, for example
            // "state[1]".
            results.variables.push_back({"state[" + std::to_string(i + 1) + "]", ""});
            continue;
        }
        std::string text = description ? description : "";
        if (unit && *unit)
            text += std::string(text.empty() ? "[" : " [") + unit + "]";
        results.variables.push_back({name, text});
    }
    return results;
}

void recordPoint(ResultFile &results, const ModelRun &run, double time)
{
    results.points.push_back(time);
    const double *states = run.vectors[VectorStates];
    // Points are stored as flat rows of time followed by the states, so each row is as long as the
    // variable list.
    results.points.insert(results.points.end(), states, states + run.sizes[VectorStates]);
}

// Writes the file and says on standard output what it holds.
bool saveResults(void **table, const std::string &path, const ResultFile &results)
{
    if (!writeResultFile(path.c_str(), results)) {
        std::fprintf(stderr, "kwdll: cannot write the result file %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const char *model = table[ModelName] ? static_cast<const char *>(table[ModelName]) : "the model";
    // The loop records its first point before anything can end it.
    const std::size_t last = results.points.size() - results.variables.size();
    std::printf("kwdll: %s simulated from %g s to %g s; results written to %s\n", model, results.points.front(),
                results.points[last], path.c_str());
    std::fflush(stdout);
    return true;
}

int simulate(void **table, const RunOptions &options)
{
    ModelRun run;
    ModelExperimentSettings experiment{};
    if (!prepareRun(table, run, experiment))
        return RunBadModel;
    applyOptions(options, experiment);
    // Written as a negated test so that a NaN interval is rejected as well.
    if (!(experiment.interval > 0))
        return RunBadModel;
    if (options.warmupSeconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(options.warmupSeconds));
    // The failure is reported only after the warm-up pause.
    if (options.failAtStart)
        return RunFailedAtStart;

    KwThreadData *record = nullptr;
    if (!options.noThreadData) {
        record = newThreadData();
        record->functionTable = table;
        record->experimentStartTime = experiment.startTime;
    }
    // With noThreadData the current record is null, so getVariableAllIndex finds nothing during
    // the run.
    setCurrentThreadData(record);

    const double span = (experiment.stopTime - experiment.startTime) / experiment.interval;
    // A stop time at or before the start gives a single point.
    const long lastPoint = span > 0 ? long(std::floor(span + stopTolerance)) : 0;
    std::vector<bool> delivered(options.requests.size(), false);
    double **v = run.vectors;
    // The first evaluation makes the derivatives and outputs valid before the first point is
    // recorded.
    run.evaluate(experiment.startTime, v);
    ResultFile results = resultLayout(run);
    int result = RunSucceeded;
    for (long point = 0;; ++point) {
        // Time is computed from the point index, not accumulated, so rounding errors do not build
        // up.
        double time = experiment.startTime + double(point) * experiment.interval;
        deliverDueRequests(options, delivered, time);
        applyWaitingValues(table, run, time);
        if (!options.resultFile.empty())
            recordPoint(results, run, time);
        int stopFlag = 0;
        // The host may change the time through the pointer; the changed value is what the fail
        // check and the following integration steps use.
        if (const DdeUpdateFunction callback = stepCallback.load())
            callback(&time, v[VectorStates], v[VectorDiscrete], v[VectorDerivatives], v[VectorParameters],
                     v[VectorInputs], v[VectorAuxiliaries], v[VectorOutputs], &stopFlag);
        // The failure is checked after the callback, so the host has already seen that point.
        if (options.hasFailTime && time >= options.failTime) {
            result = RunFailedAtTime;
            break;
        }
        if (stopFlag || point >= lastPoint)
            break;
        if (options.stepDelaySeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(options.stepDelaySeconds));
        const double h = experiment.interval / substepsPerInterval;
        for (int s = 0; s < substepsPerInterval; ++s)
            integrateStep(run, time + s * h, h);
    }
    setCurrentThreadData(nullptr);
    // Results are saved even after a failure. A write failure changes the result only when the run
    // had otherwise succeeded.
    if (!options.resultFile.empty() && !saveResults(table, options.resultFile, results) && result == RunSucceeded)
        result = RunResultNotWritten;
    return result;
}

} // namespace

extern "C" {

void setDdeUpdateFunction(DdeUpdateFunction callback)
{
    stepCallback.store(callback);
}

void setHandleRequest(HandleRequestFunction callback)
{
    requestHandler.store(callback);
}

void setUpdateParametersCB(UpdateParametersFunction callback)
{
    parameterUpdater.store(callback);
}

int corvaneMainModel(int argc, char **argv, void **functionTable)
{
    RunOptions options;
    const bool valid = parseRunOptions(argc, argv, options);
    // The arguments are echoed before the options are checked, so bad options are echoed too, and
    // an echo failure takes precedence.
    if (!options.echoFile.empty() && !echoArguments(options.echoFile.c_str(), argc, argv))
        return RunEchoFailed;
    if (!valid)
        return RunBadOptions;
    return simulate(functionTable, options);
}

void *corvaneGetThreadData(void)
{
    return currentThreadData();
}

void corvaneSetThreadData(void *threadData)
{
    setCurrentThreadData(static_cast<KwThreadData *>(threadData));
}

void getVariableAllIndex(const char *name, int *typeIx, int *index, int *sign)
{
    // With no name, record or lookup entry, the caller gets typeIx -1, index -1 and sign 0.
    int found[3] = {-1, -1, 0};
    const KwThreadData *record = currentThreadData();
    if (name && record && record->functionTable && record->functionTable[ModelFindVariable])
        tableEntry<ModelFindVariableFunction>(record->functionTable, ModelFindVariable)(name, &found[0], &found[1],
                                                                                       &found[2]);
    if (typeIx)
        *typeIx = found[0];
    if (index)
        *index = found[1];
    if (sign)
        *sign = found[2];
}

// This runtime takes its requests from the run options only, so there is
// nothing waiting to be received here.
void ReceiveAndHandleRequest(int, int, int, int)
{
}
}
