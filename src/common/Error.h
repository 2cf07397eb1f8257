// The one error type of the core: it carries the text the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace quornel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace quornel
