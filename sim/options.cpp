/*
 * Supplies the built-in calibration table, ties the command line to an Options object and checks
 * such an object when it was filled in by code. Parsing writes into the caller's object, and what
 * it holds at registration is what the help shows as defaults. CheckOptions works on the finished
 * object alone, so it needs no CLI::App and no parse before it.
 */
#include "sim/options.h"

#include <CLI/CLI.hpp>

#include "sim/controller.h"
#include "formats/number_options.h"

namespace zarnex::sim {

formats::TableFileValues DefaultTable() {
    // Smooth and strictly increasing, and slightly curved as a real drive's
    // calibration is, so that interpolation errors would show.
    formats::TableFileValues table{};
    for (std::size_t k = 0; k < table.size(); ++k) {
        const auto step = static_cast<std::int32_t>(k);
        // The product is multiplied out before it is halved, so only the last half is dropped: k =
        // 3 gives 45 / 2 = 22 and the entry 15172. Halving step * step first would give 5 * 4 = 20
        // instead.
        table[k] = 12000 + 1050 * step + 5 * step * step / 2;
    }
    return table;
}

// `options` is bound by reference, in the callbacks too, and written during the parse, so it must
// outlive the parsing of `app`.
void AddOptions(CLI::App &app, Options &options) {
    const std::string controller = "Controller";
    const std::string faults = "Faults";
    const std::string line = "Line";
    // Times in milliseconds and counts of lines: whole, and not negative.
    const CLI::Validator notNegative = formats::WholeNumber(0, INT32_MAX);

    // The upper bound is the largest value the std::uint16_t field can hold.
    app.add_option("--node", options.node, "Node number the controller answers to")
        ->type_name("N")->check(formats::WholeNumber(0, 65535))->capture_default_str()->group(controller);
    app.add_option("--identifier", options.identifier, "Device identifier on line 1 of the program listing")
        ->type_name("N")->check(formats::WholeNumber(INT32_MIN, INT32_MAX))->capture_default_str()->group(controller);
    // The check here is only that the file exists; its contents are read at Start().
    app.add_option("--table", options.table_file,
                   "Calibration table file: 81 whole numbers, '#' starts a comment (default: built-in table)")
        ->type_name("FILE")->check(CLI::ExistingFile)->group(controller);
    app.add_option("--version-text", options.versionText, "Reply to VER")
        ->type_name("TEXT")->capture_default_str()->group(controller);
    app.add_option("--speed", options.speed, "Motor speed in position units per second")
        ->type_name("UNITS_PER_S")->check(formats::NumberAboveZero())->capture_default_str()->group(controller);
    app.add_option("--homing-ms", options.homingMs, "Length of the homing run, which ends at position 0")
        ->type_name("MS")->check(notNegative)->capture_default_str()->group(controller);
    app.add_flag("--crlf", options.crlf, "End the program listing's lines with CR LF instead of CR")
        ->group(controller);
    // A callback, because the field starts out true and the flag has to clear it.
    app.add_flag_callback("--no-ok", [&options] { options.ok = false; },
                          "Do not answer the send-only commands (LA, M, GOHOSEQ) with OK")
        ->group(controller);
    app.add_flag("--instant", options.instant, "Send replies at once instead of at 9600 baud")->group(line);

    app.add_option("--reply-delay", options.replyDelayMs, "Start every reply MS late")
        ->type_name("MS")->check(notNegative)->group(faults);
    app.add_flag("--no-reply", options.noReply, "Never send anything back")->group(faults);
    app.add_option("--reply-pause", options.replyPauseMs, "Pause MS in the middle of every reply")
        ->type_name("MS")->check(notNegative)->group(faults);
    app.add_flag("--never-reach", options.neverReach,
                 "Let every move stall " + std::to_string(kStallShort) + " units short of its target (GST keeps '0')")
        ->group(faults);
    app.add_option("--noise", options.noiseMs, "Send one unasked byte every MS while the line is open (0: none)")
        ->type_name("MS")->check(notNegative)->group(faults);
    app.add_option("--hangup-after", options.hangupAfter,
                   "Hang the line up, and stop, after N command lines (a move is two; 0: never)")
        ->type_name("N")->check(notNegative)->group(faults);

    // "--trace" alone logs on standard error, "--trace FILE" to the file.
    app.add_option_function<std::string>(
           "--trace",
           [&options](const std::string &file) {
               // Runs only when --trace is given. The bare form leaves the file name empty, so
               // `trace` has to be set separately to tell it from no tracing at all.
               options.trace = true;
               options.traceFile = file;
           },
           "Log every command and reply, time-stamped, on standard error or to FILE")
        ->expected(0, 1)->type_name("[FILE]")->group(line);
    app.add_option("--link", options.link, "Also make PATH a symbolic link to the device, removed at the end")
        ->type_name("PATH")->group(line);
}

bool CheckOptions(const Options &options, std::string &error) {
    // Negated so that NaN is refused as well: each comparison with NaN is false, and `speed <=
    // 0.0` would let it through.
    if (!(options.speed > 0.0)) {
        error = "the speed must be positive";
    } else if (options.homingMs < 0 || options.replyDelayMs < 0 || options.replyPauseMs < 0 ||
               options.noiseMs < 0 || options.hangupAfter < 0) {
        error = "times and counts must not be negative";
    } else {
        // On success `error` keeps whatever it held before.
        return true;
    }
    return false;
}

}  // namespace zarnex::sim
