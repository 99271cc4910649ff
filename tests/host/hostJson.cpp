/*
 * Parses one fixed JSON text by walking it once from front to back. ParseHostJson chains scanner
 * steps with &&, alternating literal pieces of text with values, so the first mismatch ends the
 * walk and gives an empty result. The scanner's position is the shared state: a step that succeeds
 * moves it past what it took, and the next step starts there. Keys, their order and the spaces
 * between them must match exactly.
 */
#include "tests/host/hostJson.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace plat::test {
namespace {

// Reads the text from the front; each step takes what it knows or fails and takes nothing.
class _Scanner {
public:
    explicit _Scanner(const std::string& text) : _text(text) {}

    bool Literal(const char* word)
    {
        const size_t size = std::strlen(word);
        // Near the end of the text compare sees fewer characters than size, so a word cut short
        // counts as a mismatch.
        if (_text.compare(_at, size, word) != 0) {
            return false;
        }
        _at += size;
        return true;
    }

    bool Bool(bool* value)
    {
        if (Literal("true")) {
            *value = true;
        } else if (Literal("false")) {
            *value = false;
        } else {
            return false;
        }
        return true;
    }

    // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool Number(double* value)
    {
        const size_t begin = _at;
        size_t at = _at;
        if (At(at) == '-') {
            ++at;
        }
        // A leading zero stands alone: from 01 this takes 0, and the 1 left over fails the next
        // literal.
        if (At(at) == '0') {
            ++at;
        } else if (!Digits(&at)) {
            return false;
        }
        // The comma operator steps over the point before digits are required, so 1. fails and 1.5
        // passes.
        if (At(at) == '.' && (++at, !Digits(&at))) {
            return false;
        }
        if (At(at) == 'e' || At(at) == 'E') {
            ++at;
            if (At(at) == '+' || At(at) == '-') {
                ++at;
            }
            if (!Digits(&at)) {
                return false;
            }
        }
        *value = std::strtod(_text.substr(begin, at - begin).c_str(), nullptr);
        _at = at;
        return true;
    }

    bool Count(int* value)
    {
        // No sign is accepted here, so -1 fails.
        size_t at = _at;
        if (At(at) == '0') {
            ++at;
        } else if (!Digits(&at)) {
            return false;
        }
        *value = std::atoi(_text.substr(_at, at - _at).c_str());
        _at = at;
        return true;
    }

    template <size_t N> bool List(std::array<double, N>* values)
    {
        if (!Literal("[")) {
            return false;
        }
        for (size_t i = 0; i < N; ++i) {
            if ((i > 0 && !Literal(", ")) || !Number(&(*values)[i])) {
                return false;
            }
        }
        return Literal("]");
    }

    bool AtEnd() const { return _at == _text.size(); }

private:
    // Past the end this gives a null character, which is no digit, sign or point, so callers can
    // look ahead without a length check.
    char At(size_t at) const { return at < _text.size() ? _text[at] : '\0'; }

    bool Digits(size_t* at) const
    {
        const size_t begin = *at;
        while (std::isdigit(static_cast<unsigned char>(At(*at)))) {
            ++*at;
        }
        return *at > begin;
    }

    // Held by reference, so the text must outlive the scanner.
    const std::string& _text;
    size_t _at = 0;
};

} // namespace

std::optional<HostJson> ParseHostJson(const std::string& text)
{
    _Scanner in(text);
    // The fields start without values; json is returned only after the whole chain below has
    // filled them.
    HostJson json;
    const bool ok =
        in.Literal("{\"read\": ") && in.Bool(&json.read) && in.Literal(", \"width\": ") &&
        in.Count(&json.width) && in.Literal(", \"height\": ") && in.Count(&json.height) &&
        in.Literal(", \"depth\": ") && in.Count(&json.depth) && in.Literal(", \"format\": ") &&
        in.Count(&json.format) && in.Literal(", \"hasRawBuffer\": ") &&
        in.Bool(&json.hasRawBuffer) && in.Literal(", \"range\": {\"min\": ") &&
        in.List(&json.min) && in.Literal(", \"max\": ") && in.List(&json.max) &&
        in.Literal("}, \"matrix\": ") && in.List(&json.matrix) && in.Literal("}\n") && in.AtEnd();
    if (!ok) {
        return std::nullopt;
    }
    return json;
}

} // namespace plat::test
