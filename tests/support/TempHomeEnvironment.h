#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ScopedTempHome.h"

/** One temporary home for a whole test run, for tests that create many instances: the first
    instance unpacks the factory bank into it and every later one finds the default preset there.
    Installed with ::testing::AddGlobalTestEnvironment (new TempHomeEnvironment). */
class TempHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { home = std::make_unique<ScopedTempHome>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<ScopedTempHome> home;
};
