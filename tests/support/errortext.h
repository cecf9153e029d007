// What an action throws, as the box would say it; empty when it throws nothing.
#pragma once

#include "common/apperror.h"

#include <QString>
#include <functional>

inline QString errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}
