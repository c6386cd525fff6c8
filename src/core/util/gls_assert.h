// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's assertion error: a broken invariant (a missing object, an index out
// of range, an empty key) raises it with a fixed English message and the name of
// the unit that detected it. Polls and user commands catch it and report it.
#include <stdexcept>
#include <string>

class EGlsAssertion : public std::runtime_error
{
public:
    EGlsAssertion(const std::string &message, std::string unit)
        : std::runtime_error(message), m_unit(std::move(unit))
    {
    }
    const std::string &Unit() const noexcept { return m_unit; }

private:
    std::string m_unit;
};

// Raises EGlsAssertion(message, unit) unless the condition holds.
inline void GlsAssert(bool condition, const char *message, const char *unit)
{
    if (!condition)
        throw EGlsAssertion(message, unit);
}
