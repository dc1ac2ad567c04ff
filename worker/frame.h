#pragma once

#include <cstddef>

// TCP frames: "#" + decimal length of the body + body, the body being "#field" for every field and then "#$#".

// Puts "#" and the body's length in front of body. Returns the frame's length, or -1 when it does not fit.
int wrapBody(char *out, size_t size, const char *body);
// Builds the frame whose body carries the fields in order. Returns its length, or -1 when it does not fit.
int encodeFrame(char *out, size_t size, const char *const fields[], int count);
// Returns the whole frame's size once the header "#<digits>#" is complete, 0 while it needs more bytes,
// -1 when the header is malformed or announces a frame longer than MAX_MESSAGE.
int frameSize(const char *bytes, size_t have);
// Returns 0 when the length bytes form a complete frame: header, a body starting with "#" and ending in "#$#",
// and no NUL byte; else -1.
int checkFrame(const char *bytes, size_t length);
// Splits a frame's text in place at runs of "#"; the closing "#$#" ends the fields. Stores up to max tokens
// (the length first) and returns how many were stored.
int splitFields(char *text, char *tokens[], int max);
