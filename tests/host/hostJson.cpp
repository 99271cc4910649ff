#include "tests/host/hostJson.h"

#include <cstdlib>
#include <regex>

namespace plat::test {
namespace {

const std::string _number = R"((-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?))";
const std::string _integer = "(0|[1-9][0-9]*)";
const std::string _bool = "(true|false)";

std::string _List(int count)
{
    std::string list = R"(\[)" + _number;
    for (int i = 1; i < count; ++i) {
        list += ", " + _number;
    }
    return list + R"(\])";
}

const std::regex& _Pattern()
{
    static const std::regex pattern(
        R"(\{"read": )" + _bool + R"(, "width": )" + _integer + R"(, "height": )" + _integer +
        R"(, "depth": )" + _integer + R"(, "format": )" + _integer + R"(, "hasRawBuffer": )" +
        _bool + R"(, "range": \{"min": )" + _List(3) + R"(, "max": )" + _List(3) +
        R"(\}, "matrix": )" + _List(16) + R"(\}\n)");
    return pattern;
}

} // namespace

std::optional<HostJson> ParseHostJson(const std::string& text)
{
    std::smatch match;
    if (!std::regex_match(text, match, _Pattern())) {
        return std::nullopt;
    }
    size_t group = 1;
    const auto next = [&] { return match[group++].str(); };
    const auto number = [&] { return std::strtod(next().c_str(), nullptr); };
    HostJson json;
    json.read = next() == "true";
    json.width = std::atoi(next().c_str());
    json.height = std::atoi(next().c_str());
    json.depth = std::atoi(next().c_str());
    json.format = std::atoi(next().c_str());
    json.hasRawBuffer = next() == "true";
    for (double& value : json.min) {
        value = number();
    }
    for (double& value : json.max) {
        value = number();
    }
    for (double& value : json.matrix) {
        value = number();
    }
    return json;
}

} // namespace plat::test
