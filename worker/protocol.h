#pragma once

// Limits and fixed texts of the worker's TCP frames and MPI messages.

constexpr int MAX_MESSAGE = 4095;      // bytes of one TCP frame
constexpr int MAX_HOSTNAME = 4095;     // characters of a host name
constexpr int MAX_EXECUTABLE = 999;    // characters of the model executable's name
constexpr int MAX_PREFIX = 999;        // characters of the result prefix
constexpr int MAX_SUFFIX = 99;         // characters of the result suffix
constexpr int MAX_SLAVES = 32;         // slave connections and active ranks of the master
constexpr int MAX_INPUT_FILES = 2048;  // more names than a frame of MAX_MESSAGE bytes can carry
constexpr int MAX_TOKENS = MAX_INPUT_FILES + 12;  // length, letter, nine fields, the names and room to spare
constexpr int MAX_PATH = 4096;         // bytes of a path the worker builds
constexpr int MAX_CONTROLLER_ADDRESSES = 16;
constexpr int LISTEN_BACKLOG = 3;
constexpr int FRAME_TIME_LIMIT_SECONDS = 30;  // for a command frame and a slave's introduction, from the connect
constexpr int JOB_TOKEN_LENGTH = 32;          // hex digits of the secret a slave introduces itself with
constexpr int MAX_PENDING = 2 * MAX_SLAVES;   // connections whose first frame is still on its way

constexpr int TAG_SIMULATION = 1;
constexpr int TAG_GOSTANDBY = 2;
constexpr int TAG_SLAVEACTIVE = 3;
constexpr int TAG_TERMINATE = 4;

// A slave's first frame on its slave connection: "S", its rank, the job's token.
constexpr char SLAVE_INTRODUCTION[] = "S";
// What a slave writes on its slave connection after each MPI message to the master, so that the master can sleep
// until one comes.
constexpr char WAKE_UP = '!';

constexpr char REPLY_OK[] = "#6#OK#$#";
constexpr char REPLY_ERROR[] = "#9#ERROR#$#";
constexpr char REPLY_FAILURE[] = "#11#FAILURE#$#";
constexpr char END_ACTIVATION[] = "#23#A#0# # # #0#0#0#0#0#$#";

constexpr char FAILURE_LIST_FILE[] = "SimTemp/SimulationFailureIndices.txt";
