/*
 * Prints the object by hand, piece by piece, to the caller's stream. Coordinates and matrix
 * entries go through _WriteNumber, points by way of _WritePoint, while sizes, format and flags are
 * streamed directly. No text from the data is written, so nothing needs escaping.
 */
#include "host/jsonOutput.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace plat {
namespace {

// JSON has no infinities or NaN; null keeps the output parseable.
void _WriteNumber(std::ostream& out, double value)
{
    if (!std::isfinite(value)) {
        out << "null";
        return;
    }
    // A stream of its own keeps the caller's locale and precision out: the decimal sign is a
    // point, and 17 significant digits make 0.1 come out as 0.10000000000000001.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(std::numeric_limits<double>::max_digits10);
    text << value;
    out << text.str();
}

void _WritePoint(std::ostream& out, const EzVec3d& point)
{
    out << '[';
    for (int axis = 0; axis < 3; ++axis) {
        out << (axis ? ", " : "");
        _WriteNumber(out, point[axis]);
    }
    out << ']';
}

const char* _Bool(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void WriteTextureJson(std::ostream& out, bool read, const KelFieldTextureData& data)
{
    const EzBBox3d& box = data.GetBoundingBox();
    out << "{\"read\": " << _Bool(read) << ", \"width\": " << data.ResizedWidth()
        << ", \"height\": " << data.ResizedHeight() << ", \"depth\": " << data.ResizedDepth()
        << ", \"format\": " << int(data.GetFormat())
        << ", \"hasRawBuffer\": " << _Bool(data.HasRawBuffer()) << ", \"range\": {\"min\": ";
    _WritePoint(out, box.GetRange().GetMin());
    out << ", \"max\": ";
    _WritePoint(out, box.GetRange().GetMax());
    out << "}, \"matrix\": [";
    for (int i = 0; i < 16; ++i) {
        // Row by row: i = 7 is row 1, column 3.
        out << (i ? ", " : "");
        _WriteNumber(out, box.GetMatrix()(i / 4, i % 4));
    }
    out << "]}\n";
}

} // namespace plat
