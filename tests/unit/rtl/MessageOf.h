// Test helper: the message of the exception of type E that action raises.
#pragma once

#include <functional>
#include <string>

template <typename E>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    return "(no exception)";
}
