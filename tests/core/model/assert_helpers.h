// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "util/gls_assert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs the action and checks that it raises the assertion error with this message and
// unit name.
inline void ExpectGlsAssertion(const std::function<void()> &action, const std::string &message,
                               const std::string &unit)
{
    try {
        action();
        ADD_FAILURE() << "no assertion error, expected: " << message;
    } catch (const EGlsAssertion &e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.Unit(), unit) << message;
    }
}
