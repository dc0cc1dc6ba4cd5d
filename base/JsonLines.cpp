/*
 * Flattens a JSON text into path lines with simdjson's on-demand parser, and separately cuts a
 * line of markup into pieces. JsonLines opens the document and passes its root to a Walker, where
 * Value sends containers to Object or Array, which call Value again for their members, and scalars
 * to Scalar, which ends in Emit. One path string is shared by the whole walk: it grows on the way
 * down and is cut back after each member. The parser moves forward only and finds many errors just
 * when a value is read, so values are consumed in document order and each result is checked. An
 * error at any depth discards the lines gathered so far.
 */
#include "base/JsonLines.h"

#include <simdjson.h>
#include <cstring>

namespace tarvo {

namespace {

namespace od = simdjson::ondemand;

// Appends text with CR, LF and the zero byte written as blanks.
void AppendOnOneLine(std::string& out, std::string_view text) {
    const std::size_t from = out.size();
    out.append(text);
    // Starts at the old end, so what the string already held is left untouched.
    for (std::size_t i = from; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\r' || c == '\n' || c == '\0')
            out[i] = ' ';
    }
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    // A leading zero must stand alone: in "01" the index stops at 1, and the length comparison at
    // the end rejects the text.
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Leftover characters make it no number: "1.5e+3" is used up at 6 of 6, while "12x" stops at 2
    // of 3.
    return i == text.size();
}

// The text of a number as it stands (a value's token, or the document's when it is the value).
std::string_view RawToken(od::value& value) {
    return value.raw_json_token();
}
std::string_view RawToken(od::document& document) {
    return document.raw_json_token();
}

// Walks a document in order, keeping the path of the value at hand; false at the first error.
class Walker {
  public:
    explicit Walker(std::vector<std::string>& lines) : lines_(lines) {}

    // An object or array at nesting `depth` (0: the document itself), or a scalar in one.
    bool Value(od::value value, std::size_t depth) {
        od::json_type type;
        // simdjson's get returns an error code that counts as true on failure, so a condition that
        // holds means stop.
        if (value.type().get(type))
            return false;
        if (type == od::json_type::object)
            return Object(value, depth);
        if (type == od::json_type::array)
            return Array(value, depth);
        return Scalar(value, type);
    }

    // A scalar: a value in a container, or the document itself.
    template <class V>
    bool Scalar(V& value, od::json_type type) {
        switch (type) {
            case od::json_type::string: {
                std::string_view text;
                if (value.get_string().get(text))
                    return false;
                Emit(text);
                return true;
            }
            case od::json_type::number: {
                // The raw token can carry the white space that follows it: in "[1 , 2]" the first
                // one is "1 " and would fail the number check untrimmed.
                const std::string_view written = TrimTrailingBlanks(RawToken(value));
                if (!IsJsonNumber(written))
                    return false;
                // Read to move past it: a whole number too large for 64 bits is not an error here.
                double ignored = 0;
                const simdjson::error_code moved = value.get_double().get(ignored);
                static_cast<void>(moved);
                Emit(written);
                return true;
            }
            case od::json_type::boolean: {
                bool truth = false;
                if (value.get_bool().get(truth))
                    return false;
                Emit(truth ? "true" : "false");
                return true;
            }
            case od::json_type::null: {
                bool isNull = false;
                // The type is told from the first character alone, so a misspelt word such as
                // "nul" can get this far and has to be turned down here.
                if (value.is_null().get(isNull) || !isNull)
                    return false;
                Emit("null");
                return true;
            }
            default:
                return false;
        }
    }

  private:
    bool Object(od::value value, std::size_t depth) {
        // The root has depth 0, so depths 0 to 255 pass and the 257th nested container is refused,
        // which bounds the recursion.
        if (depth >= kMaxJsonDepth)
            return false;
        od::object object;
        if (value.get_object().get(object))
            return false;
        // The length of this object's own path, to which each member returns: from "albums[0]" (9)
        // a key gives "albums[0].id", then the path is cut to 9 again. A failed member leaves it
        // uncut, as the walk ends there.
        const std::size_t keep = path_.size();
        for (auto member : object) {
            od::field field;
            std::string_view key;
            if (std::move(member).get(field) || field.unescaped_key().get(key))
                return false;
            // Depth decides this, not an empty path: the top-level key in {"a":{"b":1}} gets no
            // dot and the inner one does, giving "a.b".
            if (depth > 0)
                path_ += '.';
            AppendOnOneLine(path_, key);
            if (!Value(field.value(), depth + 1))
                return false;
            path_.resize(keep);
        }
        return true;
    }

    bool Array(od::value value, std::size_t depth) {
        if (depth >= kMaxJsonDepth)
            return false;
        od::array array;
        if (value.get_array().get(array))
            return false;
        const std::size_t keep = path_.size();
        std::size_t index = 0;
        for (auto element : array) {
            od::value item;
            if (std::move(element).get(item))
                return false;
            // An index follows the path without a dot, also at the root: [{"a":1}] gives
            // "[0].a=1".
            path_ += '[';
            path_ += std::to_string(index++);
            path_ += ']';
            if (!Value(item, depth + 1))
                return false;
            path_.resize(keep);
        }
        return true;
    }

    void Emit(std::string_view text) {
        std::string line;
        line.reserve(path_.size() + 1 + text.size());
        line.append(path_).push_back('=');
        // Only the value needs cleaning here, because Object cleaned each key as it joined the
        // path.
        AppendOnOneLine(line, text);
        lines_.push_back(std::move(line));
    }

    // The path of the value at hand, empty at the root.
    std::string path_;
    // Owned by the caller, and must outlive the walker.
    std::vector<std::string>& lines_;
};

}  // namespace

std::optional<std::vector<std::string>> JsonLines(std::string_view json) {
    // simdjson reads a little past the end of its input, so the text is copied into a padded
    // buffer. The buffer and the parser must outlive the document and the views taken from it.
    const simdjson::padded_string padded(json);
    od::parser parser;
    od::document document;
    if (parser.iterate(padded).get(document))
        return std::nullopt;
    std::vector<std::string> lines;
    Walker walker(lines);
    od::json_type type;
    if (document.type().get(type))
        return std::nullopt;
    bool ok = false;
    // simdjson does not hand out a scalar document as a value, so only containers go through
    // get_value and a lone scalar is read from the document itself.
    if (type == od::json_type::object || type == od::json_type::array) {
        od::value root;
        ok = !document.get_value().get(root) && walker.Value(root, 0);
    } else {
        ok = walker.Scalar(document, type);
    }
    // Past the end of the value there is nothing but blanks.
    const char* trailing = nullptr;
    // Reaching the end is reported as the error OUT_OF_BOUNDS, so success here means that
    // something is left over.
    if (!ok || document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;
    return lines;
}

void AppendSplitBeforeTags(std::string_view line, std::vector<std::string>& out) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* start = begin;
    // Counts the last piece, added after the loop, from the start, so the loop itself adds at most
    // kMaxTagPieces - 1.
    std::size_t pieces = 1;
    while (pieces < kMaxTagPieces && start < end) {
        // Searching from start + 1 skips the "<" that opens the current piece; finding it again
        // would add empty pieces without moving on. "a<b><c>" gives "a", "<b>" and "<c>".
        const void* hit = std::memchr(start + 1, '<', static_cast<std::size_t>(end - start - 1));
        if (start + 1 >= end || hit == nullptr)
            break;
        const char* lt = static_cast<const char*>(hit);
        out.emplace_back(start, static_cast<std::size_t>(lt - start));
        ++pieces;
        start = lt;
    }
    // The remainder is added even when empty, which is how an empty line yields its one piece.
    out.emplace_back(start, static_cast<std::size_t>(end - start));
}

}  // namespace tarvo
