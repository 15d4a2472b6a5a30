// Test helpers for the emulated card and the video state.
//   FreshCard        no faults, text mode, the video state zeroed, as at the start of a run
//   CardByte         a byte of the card's memory at a linear address
//   ExpectRefusal    the death-test statement's console line and exit code, exactly
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

void FreshCard();

uint8_t& CardByte(uint32_t address);

// Runs statement in a child process whose console output goes to standard error, and
// expects exactly the given lines (each with its end of line) and the exit code.
#define EXPECT_CONSOLE_EXIT(statement, lines, code) \
    EXPECT_EXIT(                                    \
        {                                           \
            RouteConsoleToStderr();                 \
            statement;                              \
        },                                          \
        ::testing::ExitedWithCode(code), ExactOutput(lines))

void RouteConsoleToStderr();
// A regular expression matching exactly text.
std::string ExactOutput(const std::string& text);
