#pragma once

// Resource identifiers shared by the code and the resource script.
#define STOP_DIALOG 130
