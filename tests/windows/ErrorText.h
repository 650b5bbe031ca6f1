// Shared by the Windows tests: the message of what an action raises.
#pragma once

#include <functional>
#include <string>

#include "Exceptions.h"

// The message of the Exception that `action` raises, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}
