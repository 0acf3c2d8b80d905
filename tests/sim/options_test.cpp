/*
 * Checks how command-line arguments become the simulator's options, and that the built-in defaults
 * make sense. Parse registers the options on a fresh parser, runs it over a made-up command line
 * and turns a parse error into false, so each test compares fields or expects a refusal. An option
 * that is not given leaves its field as it was preset. The last test needs no parser: it measures
 * the default identifier, version text and table directly.
 */
#include "sim/options.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace zarnex::sim {
namespace {

// Parses `args` (without the program name) into options preset to `options`.
bool Parse(std::vector<std::string> args, Options &options) {
    CLI::App app;
    AddOptions(app, options);
    // The parser takes the first entry as the program name, so without it the first real argument
    // would be swallowed. The other pointers borrow from `args`, which must stay alive and
    // unchanged until parsing ends.
    std::vector<const char *> argv{"zarnex-sim"};
    for (const std::string &arg : args) argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError &) {
        return false;
    }
    return true;
}

TEST(OptionsTest, EveryOptionReachesItsField) {
    Options options;
    // Values differ from one another, so a value stored in the wrong field shows up. `--trace` is
    // followed by another option and so gets no file name.
    ASSERT_TRUE(Parse({"--node", "12", "--identifier", "65619999", "--version-text", "V 3150", "--speed", "500",
                       "--homing-ms", "300", "--crlf", "--no-ok", "--instant", "--reply-delay", "40", "--no-reply",
                       "--reply-pause", "250", "--never-reach", "--noise", "15", "--hangup-after", "3", "--trace",
                       "--link", "/tmp/zarnex-port"},
                      options));
    EXPECT_EQ(options.node, 12);
    EXPECT_EQ(options.identifier, 65619999);
    EXPECT_EQ(options.versionText, "V 3150");
    EXPECT_EQ(options.speed, 500.0);
    EXPECT_EQ(options.homingMs, 300);
    EXPECT_TRUE(options.crlf);
    EXPECT_FALSE(options.ok);
    EXPECT_TRUE(options.instant);
    EXPECT_EQ(options.replyDelayMs, 40);
    EXPECT_TRUE(options.noReply);
    EXPECT_EQ(options.replyPauseMs, 250);
    EXPECT_TRUE(options.neverReach);
    EXPECT_EQ(options.noiseMs, 15);
    EXPECT_EQ(options.hangupAfter, 3);
    EXPECT_TRUE(options.trace);
    EXPECT_EQ(options.link, "/tmp/zarnex-port");
}

// The value of `--trace` is optional: a following word becomes the file name, while a following
// option such as `--link` is parsed as itself.
TEST(OptionsTest, TraceGoesToStandardErrorOrToAFile) {
    Options alone;
    ASSERT_TRUE(Parse({"--trace", "--link", "/tmp/zarnex-port"}, alone));
    EXPECT_TRUE(alone.trace);
    EXPECT_EQ(alone.traceFile, "");
    EXPECT_EQ(alone.link, "/tmp/zarnex-port");
    Options toFile;
    ASSERT_TRUE(Parse({"--trace", "session.trace", "--instant"}, toFile));
    EXPECT_TRUE(toFile.trace);
    EXPECT_EQ(toFile.traceFile, "session.trace");
    EXPECT_TRUE(toFile.instant);
    Options none;
    ASSERT_TRUE(Parse({"--instant"}, none));
    EXPECT_FALSE(none.trace);
}

TEST(OptionsTest, NothingGivenChangesNothing) {
    Options options;
    ASSERT_TRUE(Parse({}, options));
    EXPECT_EQ(options.node, 1);
    EXPECT_EQ(options.identifier, kDefaultIdentifier);
    EXPECT_TRUE(options.ok);
    EXPECT_FALSE(options.instant);
    EXPECT_EQ(options.table, DefaultTable());
    EXPECT_TRUE(options.table_file.empty());
}

TEST(OptionsTest, RefusesValuesOutOfRange) {
    // Some rows sit just past a limit: 65536 is one more than 16 bits hold, 4294967296 one more
    // than 32 bits hold.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--node", "65536"}, {"--node", "-1"}, {"--speed", "0"}, {"--homing-ms", "-5"},
             {"--identifier", "4294967296"}, {"--table", "/nonexistent/table"},
             // Decimal notation only: the parser alone would read these as numbers.
             {"--node", "0x1"}, {"--speed", "0x10"}, {"--speed", "inf"}, {"--speed", "nan"},
             {"--reply-delay", "0b11"}, {"--reply-delay", "1.5"}, {"--hangup-after", "1e3"}}) {
        Options options;
        EXPECT_FALSE(Parse(args, options)) << args[0] << " " << args[1];
    }
    Options options;
    // Set directly, past the parser, so CheckOptions alone has to refuse it and give a reason.
    options.speed = -1;
    std::string error;
    EXPECT_FALSE(CheckOptions(options, error));
    EXPECT_FALSE(error.empty());
}

TEST(OptionsTest, DefaultInstrumentIsPlausible) {
    EXPECT_GE(kDefaultIdentifier, 65610000);
    EXPECT_LE(kDefaultIdentifier, 65619999);
    EXPECT_NE(std::string(kDefaultVersionText).find("3050"), std::string::npos);
    // The 2 is for the carriage return and line feed that end the reply: 16 characters of text
    // make 18 bytes.
    EXPECT_LE(std::string(kDefaultVersionText).size() + 2, 20u) << "the reply must fit the library's 20 bytes";

    const formats::TableFileValues table = DefaultTable();
    EXPECT_GT(table[0], 0);
    std::int32_t smallestStep = INT32_MAX;
    std::int32_t largestStep = 0;
    // Starts at 1 because each step needs a predecessor. Entries 100, 250, 300 would give steps
    // 150 and 50, so a smallest step above zero proves that every step rises.
    for (std::size_t k = 1; k < table.size(); ++k) {
        const std::int32_t step = table[k] - table[k - 1];
        smallestStep = std::min(smallestStep, step);
        largestStep = std::max(largestStep, step);
    }
    EXPECT_GT(smallestStep, 0) << "strictly increasing";
    EXPECT_LE(largestStep, 33098) << "within what a 16-bit interpolation step holds";
    EXPECT_LT(smallestStep, largestStep) << "not a straight line";
}

}  // namespace
}  // namespace zarnex::sim
