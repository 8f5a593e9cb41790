#pragma once

#include "rest/rest.h"
#include "vardelo_testing/kaplet_loopback.hpp"
#include "vardelo_testing/request_errors.hpp"

#include <gtest/gtest.h>

// One loopback Kaplet server per test suite, reset before every test.
using LoopbackTest = vardelo_testing::KapletServerTest;

using vardelo_testing::requestErrorOf;
