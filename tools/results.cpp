/*
 * Puts the library's numeric results into words and raises the failed ones. Check decides by sign
 * alone and throws what Answered composes; Answered takes the explanation from Meaning, which
 * looks it up in a fixed table. The table therefore affects only the wording, never whether a call
 * counts as failed.
 */
#include "results.h"

#include <cstring>

namespace zarnex::tool {

namespace {

// Call and result together form the key, since the same number differs by call: -2 is a line
// settings error for ZARN_OpenConnection but a node number error for ZARN_SetWavelength.
struct Code {
    const char *call;
    int32_t result;
    const char *meaning;
};

// The failure codes of the exports, as the header documents them.
constexpr Code kCodes[] = {
    {"ZARN_OpenConnection", -1, "the port cannot be opened (no such port, in use, or not a serial device)"},
    {"ZARN_OpenConnection", -2, "reading the port's line settings failed"},
    {"ZARN_OpenConnection", -3, "writing the port's line settings failed"},
    {"ZARN_OpenConnection", -4, "reading the port's time-outs failed"},
    {"ZARN_OpenConnection", -5, "writing the port's time-outs failed"},
    {"ZARN_CloseConnection", -1, "the system refused to close the port"},
    {"ZARN_SetWavelength", -1, "the port handle is invalid"},
    {"ZARN_SetWavelength", -2, "the node number is above 255"},
    {"ZARN_SetWavelength", -3, "the wavelength is outside 200.0 to 1000.0 or not a number"},
    {"ZARN_SetWavelength", -4, "no calibration table was given"},
    {"ZARN_SetWavelength", -5, "the final move was not sent, or the line failed before the move was seen to end"},
    {"ZARN_SetPosition", -1, "the move could not be sent to the controller"},
    {"ZARN_RunReferenceSequence", -1, "the homing command could not be sent to the controller"},
    {"ZARN_GetDeviceData", -1, "no answer or an unknown version: the controller's version reply is not a known one"},
    {"ZARN_GetDeviceData", -2, "the program listing carries no instrument identifier"},
    {"ZARN_GetDeviceData", -3, "the identifier is not an instrument's, or the listing does not read"},
    {"ZARN_GetDeviceData", -4, "no storage was given for the table or the identifier"},
};

}  // namespace

std::string Meaning(const char *call, int32_t result) {
    for (const Code &code : kCodes) {
        // Compares the text, not the pointers, so any string with the call's name will do.
        if (std::strcmp(code.call, call) == 0 && code.result == result) return code.meaning;
    }
    return "an unknown result";
}

std::string Answered(const char *call, int32_t result) {
    return std::string(call) + " answered " + std::to_string(result) + ": " + Meaning(call, result);
}

// Zero and positive results are handed back, so a call can be wrapped in place; a negative code
// without a table row still throws, as "an unknown result".
int32_t Check(const char *call, int32_t result) {
    // Every export's failure codes are negative, and a port handle never is.
    if (result < 0) throw Failure(Answered(call, result));
    return result;
}

}  // namespace zarnex::tool
