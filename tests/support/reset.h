// Puts every module back into its program-start state, with the layers wired
// together as at start-up, so that tests stay independent of each other.
#pragma once

#include <gtest/gtest.h>

#include <string>

void ResetAllModules();

// Line n of the status screen as UTF-8.
std::string ScreenLine(int line);

// Feeds every byte to the framer.
void FeedBytes(const std::string& bytes);

// A fixture that resets all modules before each test.
class TrelvixTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetAllModules(); }
    void TearDown() override { ResetAllModules(); }
};
