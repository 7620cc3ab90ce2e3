#pragma once

// Binary property lists ("bplist00"): a writer and a strict reader of the part of the format
// that small keyed records need: dictionaries with string keys, arrays, data, strings,
// integers, reals and booleans.
//
// The reader treats its input as hostile. Every offset, count, object reference and
// integer width is checked against the bytes that are there before it is used, a reference
// back into the object being read is a cycle and is refused, nesting is capped, and each
// object is read once however often it is referenced, so the values it builds never take
// more memory than the input does. Anything it does not accept throws `plist::Error`.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrelle::plist {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Value;
using Array = std::vector<Value>;
// Keys are kept sorted; their order carries no meaning in a property list.
using Dictionary = std::map<std::string, Value, std::less<>>;

// An immutable value. Copies share the same contents, so a value read once and referenced
// from many places is held once.
class Value {
  public:
    enum class Type { boolean, integer, real, string, data, array, dictionary };

    explicit Value(bool v);
    explicit Value(std::int64_t v);
    explicit Value(double v);
    explicit Value(std::string v); // UTF-8
    explicit Value(const char* v) : Value(std::string(v)) {}
    explicit Value(Bytes v);
    explicit Value(Array v);
    explicit Value(Dictionary v);

    Type type() const;

    // The contents when the value is of that type, else null.
    const bool* boolean() const;
    const std::int64_t* integer() const;
    const double* real() const;
    const std::string* string() const;
    const Bytes* data() const;
    const Array* array() const;
    const Dictionary* dictionary() const;

    // The value under `key` when this is a dictionary that has it, else null.
    const Value* find(std::string_view key) const;

    // Deep equality; reals compare as doubles (NaN equals nothing).
    friend bool operator==(const Value& a, const Value& b);

  private:
    using Node = std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary>;
    std::shared_ptr<const Node> node_;

    friend class Writer;
};

// The deepest nesting the reader accepts: the root is at depth 1, its elements at 2.
inline constexpr int maxDepth = 64;

// The binary property list of `root`. Throws `Error` for a string that is not valid UTF-8.
Bytes write(const Value& root);

// The root object of a binary property list. Throws `Error` naming what is wrong.
Value read(ByteView bytes);

} // namespace vantrelle::plist
