/*
 * Turns a tree of Value nodes into the bytes of a binary property list and back. Writing numbers
 * the objects while walking the tree, then assembles header, bodies, offset table and trailer,
 * because reference and offset widths depend on totals known only after the walk. Reading goes the
 * other way: it checks the trailer first, then follows references from the root, looking each
 * object's place up in the offset table. The reader's recursion shares a cache of finished
 * objects, a path of those still open and a byte budget, and the first violation throws and ends
 * the whole read.
 */
#include "platform/plist/Plist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace vantrelle::plist {

// ---- Values ----

Value::Value(bool v) : node_(std::make_shared<const Node>(v)) {}
Value::Value(std::int64_t v) : node_(std::make_shared<const Node>(v)) {}
Value::Value(double v) : node_(std::make_shared<const Node>(v)) {}
Value::Value(std::string v) : node_(std::make_shared<const Node>(std::move(v))) {}
Value::Value(Bytes v) : node_(std::make_shared<const Node>(std::move(v))) {}
Value::Value(Array v) : node_(std::make_shared<const Node>(std::move(v))) {}
Value::Value(Dictionary v) : node_(std::make_shared<const Node>(std::move(v))) {}

// The cast relies on the enumerators of Type standing in the same order as the alternatives of
// Node; reorder one and the other has to follow. It needs a live node, which a moved-from Value no
// longer has.
Value::Type Value::type() const {
    return static_cast<Type>(node_->index());
}

// This accessor and those after it return a pointer into the shared node, valid as long as some
// Value still holds that node.
const bool* Value::boolean() const {
    return std::get_if<bool>(node_.get());
}
const std::int64_t* Value::integer() const {
    return std::get_if<std::int64_t>(node_.get());
}
const double* Value::real() const {
    return std::get_if<double>(node_.get());
}
const std::string* Value::string() const {
    return std::get_if<std::string>(node_.get());
}
const Bytes* Value::data() const {
    return std::get_if<Bytes>(node_.get());
}
const Array* Value::array() const {
    return std::get_if<Array>(node_.get());
}
const Dictionary* Value::dictionary() const {
    return std::get_if<Dictionary>(node_.get());
}

const Value* Value::find(std::string_view key) const {
    const Dictionary* d = dictionary();
    if (!d) return nullptr;
    // The map's transparent comparison lets a string_view be looked up without building a
    // std::string first.
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
    // Comparing the variants looks at the kind first, so integer 1 and real 1.0 differ; arrays and
    // dictionaries come back here for their elements.
    return *a.node_ == *b.node_;
}

namespace {

constexpr std::string_view magic = "bplist00";
constexpr std::size_t trailerSize = 32;

// Big-endian unsigned integer of 1 to 8 bytes; the caller has checked the bounds.
std::uint64_t beUint(const std::uint8_t* p, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

// Appends the low `width` bytes of v, highest first; higher bytes are dropped, so the caller picks
// a width that holds the value. 300 in two bytes gives 01 2C.
void putBe(Bytes& out, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Yields only 1, 2, 4 or 8, since integer markers store the width as a power of two. 255 gives 1,
// 256 gives 2, 65536 gives 4.
unsigned widthFor(std::uint64_t maxValue) {
    if (maxValue <= 0xFF) return 1;
    if (maxValue <= 0xFFFF) return 2;
    if (maxValue <= 0xFFFFFFFF) return 4;
    return 8;
}

// UTF-8 to UTF-16 code units; refuses overlong forms, surrogates and values past U+10FFFF.
std::u16string utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<std::uint8_t>(s[i]);
        std::size_t n = 0;
        // `min` is the smallest code point that needs n bytes. The bytes C0 80 decode to 0, which
        // is below 0x80, so that overlong form is refused further down.
        char32_t c = 0, min = 0;
        if (b0 < 0x80)
            n = 1, c = b0;
        else if ((b0 & 0xE0) == 0xC0)
            n = 2, c = b0 & 0x1F, min = 0x80;
        else if ((b0 & 0xF0) == 0xE0)
            n = 3, c = b0 & 0x0F, min = 0x800;
        else if ((b0 & 0xF8) == 0xF0)
            n = 4, c = b0 & 0x07, min = 0x10000;
        else
            throw Error("A text to be written is not valid UTF-8.");
        // Has to come before the continuation bytes are read, as a text may be cut off inside a
        // character; i is below the size here, so the subtraction cannot wrap.
        if (s.size() - i < n) throw Error("A text to be written is not valid UTF-8.");
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<std::uint8_t>(s[i + k]);
            if ((b & 0xC0) != 0x80) throw Error("A text to be written is not valid UTF-8.");
            c = c << 6 | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            throw Error("A text to be written is not valid UTF-8.");
        // Past U+FFFF a code point becomes a surrogate pair. U+1F600 leaves 0xF600: the upper ten
        // bits, 0x3D, give D83D and the lower ten, 0x200, give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return out;
}

// Expects a whole code point, with surrogates already joined. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

// ---- Writer ----

// Lays the objects out depth first. A value shared between several places (the same
// contents, not merely equal ones) and a repeated dictionary key are written once.
class Writer {
  public:
    // Objects, shared nodes and keys pile up in the members and are not cleared afterwards, so one
    // Writer serves one run.
    Bytes run(const Value& root) {
        objects_.emplace_back(); // the root is object 0
        encode(root, 0);
        const std::uint64_t count = objects_.size();
        // References go from 0 to count - 1, so 256 objects still fit one-byte references and 257
        // need two. With the root present, count is at least 1 and the subtraction cannot wrap.
        refWidth_ = widthFor(count - 1);
        // Object bodies hold references, whose width is known only now: assemble them.
        Bytes out(magic.begin(), magic.end());
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const Object& o : objects_) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.head.begin(), o.head.end());
            for (std::uint64_t ref : o.refs) putBe(out, ref, refWidth_);
        }
        // The table starts after the last body, so its own offset is larger than those it lists,
        // and a width that holds it holds them too.
        const std::uint64_t tableOffset = out.size();
        const unsigned offsetWidth = widthFor(tableOffset);
        for (std::uint64_t off : offsets) putBe(out, off, offsetWidth);
        // These 6 bytes, two widths and three eight-byte numbers make up the 32 bytes of
        // trailerSize; the reader picks them up at positions 6, 7, 8, 16 and 24.
        out.insert(out.end(), 6, 0); // five unused bytes and the sort version
        out.push_back(static_cast<std::uint8_t>(offsetWidth));
        out.push_back(static_cast<std::uint8_t>(refWidth_));
        putBe(out, count, 8);
        putBe(out, 0, 8); // the root object
        putBe(out, tableOffset, 8);
        return out;
    }

  private:
    struct Object {
        Bytes head;                      // marker, count and inline contents
        std::vector<std::uint64_t> refs; // followed by these object references
    };

    std::vector<Object> objects_;
    // Keyed by node address, which stays valid because the root keeps the nodes alive during the
    // run. Node is private to Value, and the friend declaration there names this class in the
    // plist namespace, so Writer must stay out of the unnamed one.
    std::map<const Value::Node*, std::uint64_t> shared_;
    // Kept apart from shared_: a dictionary key and a string value with the same text become two
    // objects.
    std::map<std::string, std::uint64_t, std::less<>> keys_;
    unsigned refWidth_ = 1;

    // The low nibble holds counts up to 14; 15 is the sign that an integer object with the real
    // count follows. An array of 3 starts with A3, data of 20 bytes with 4F 10 14.
    static void marker(Bytes& out, std::uint8_t type, std::uint64_t count) {
        if (count < 15) {
            out.push_back(static_cast<std::uint8_t>(type << 4 | count));
            return;
        }
        out.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
        integer(out, static_cast<std::int64_t>(count));
    }

    static void integer(Bytes& out, std::int64_t v) {
        // Negative numbers take the full eight bytes, as every reader expects them there.
        const unsigned width = v < 0 ? 8 : widthFor(static_cast<std::uint64_t>(v));
        // The low nibble is the base-2 logarithm of the width. 300 is written as 11 01 2C, and -1
        // as 13 followed by eight FF bytes.
        out.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(width)));
        putBe(out, static_cast<std::uint64_t>(v), width);
    }

    // Pure ASCII goes out byte for byte; other text goes out as UTF-16, whose count is in code
    // units, not bytes. One U+00E9 becomes 61 00 E9. Invalid UTF-8 makes utf16 throw, which ends
    // the write.
    static void string(Bytes& out, const std::string& s) {
        if (std::all_of(s.begin(), s.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            marker(out, 0x5, s.size());
            out.insert(out.end(), s.begin(), s.end());
            return;
        }
        const std::u16string units = utf16(s);
        marker(out, 0x6, units.size());
        for (char16_t u : units) putBe(out, u, 2);
    }

    // Reserves a number and an empty slot before the body exists, so that a container's own number
    // is settled before its children claim theirs.
    std::uint64_t add() {
        objects_.emplace_back();
        return objects_.size() - 1;
    }

    // Finds sharing by node identity: copies of one Value lead to a single object, while equal
    // values built separately are each encoded.
    std::uint64_t reference(const Value& v) {
        if (auto it = shared_.find(v.node_.get()); it != shared_.end()) return it->second;
        const std::uint64_t index = add();
        shared_.emplace(v.node_.get(), index);
        encode(v, index);
        return index;
    }

    std::uint64_t key(const std::string& k) {
        if (auto it = keys_.find(k); it != keys_.end()) return it->second;
        const std::uint64_t index = add();
        keys_.emplace(k, index);
        // Writing straight into the slot is fine here, as encoding a string adds no objects and so
        // cannot move the vector's storage.
        string(objects_[index].head, k);
        return index;
    }

    // Fills slot `index` with the body of v, recursing through reference() for children. Empty
    // containers get a marker with count 0 and no references.
    void encode(const Value& v, std::uint64_t index) {
        Object o;
        if (const bool* b = v.boolean()) {
            o.head.push_back(*b ? 0x09 : 0x08);
        } else if (const std::int64_t* i = v.integer()) {
            integer(o.head, *i);
        } else if (const double* d = v.real()) {
            // Marker 23 announces a real of eight bytes. The bits are copied as they are, so
            // negative zero and NaN payloads are kept.
            o.head.push_back(0x23);
            putBe(o.head, std::bit_cast<std::uint64_t>(*d), 8);
        } else if (const std::string* s = v.string()) {
            string(o.head, *s);
        } else if (const Bytes* data = v.data()) {
            marker(o.head, 0x4, data->size());
            o.head.insert(o.head.end(), data->begin(), data->end());
        } else if (const Array* a = v.array()) {
            marker(o.head, 0xA, a->size());
            for (const Value& e : *a) o.refs.push_back(reference(e));
        } else if (const Dictionary* dict = v.dictionary()) {
            marker(o.head, 0xD, dict->size());
            // The format wants the keys together and then the values. Both loops walk the same map
            // in the same order, which pairs key i with value i: for {a: 1, b: 2} as root, the
            // references are 1, 2 for the keys and 3, 4 for the values.
            for (const auto& [k, e] : *dict) o.refs.push_back(key(k));
            for (const auto& [k, e] : *dict) o.refs.push_back(reference(e));
        }
        // `objects_` may have grown while the children were encoded: index, don't hold.
        objects_[index] = std::move(o);
    }
};

Bytes write(const Value& root) {
    return Writer().run(root);
}

// ---- Reader ----

namespace {

// Works on a view and copies out what it keeps, so the input has to stay alive only until run()
// returns.
class Reader {
  public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}

    Value run() {
        // At least 40 bytes must be there before the header is compared and the trailer is located
        // from the end.
        if (bytes_.size() < magic.size() + trailerSize)
            throw Error("The property list is too short to be one.");
        if (!std::equal(magic.begin(), magic.end(), bytes_.begin()))
            throw Error("The data is not a binary property list.");
        const std::uint8_t* trailer = bytes_.data() + bytes_.size() - trailerSize;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        const std::uint64_t count = beUint(trailer + 8, 8);
        const std::uint64_t top = beUint(trailer + 16, 8);
        tableOffset_ = beUint(trailer + 24, 8);
        // A width of 0 would divide by zero in the table check below, and one above 8 would not
        // fit the 64-bit result of beUint.
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8)
            throw Error("The property list's trailer gives an impossible integer width.");
        // The count is compared by division, because count * offsetWidth_ could wrap for a huge
        // count. Once this passes, an index below count_ has its table entry inside the data.
        const std::uint64_t tableRoom = bytes_.size() - trailerSize;
        // Objects lie between the header and the offset table, which ends at the trailer.
        if (tableOffset_ < magic.size() || tableOffset_ > tableRoom ||
            count > (tableRoom - tableOffset_) / offsetWidth_)
            throw Error("The property list's offset table lies outside the data.");
        if (count == 0 || top >= count)
            throw Error("The property list's root object does not exist.");
        count_ = count;
        // Every object costs at least as many bytes of the input as it is charged here, so
        // a file whose objects are laid out side by side never runs out; objects that
        // overlap, each claiming the same bytes again, do.
        budget_ = bytes_.size();
        return object(top, 1).value;
    }

  private:
    // The height is kept with the value so that a cached object can be tested against the depth
    // limit wherever it turns up again.
    struct Read {
        Value value;
        int height; // 1 for a leaf, 1 + the tallest child for a container
    };

    ByteView bytes_;
    unsigned offsetWidth_ = 0, refWidth_ = 0;
    std::uint64_t tableOffset_ = 0, count_ = 0, budget_ = 0;
    // Objects already read, by their offset: several references, even through several
    // table entries, to the same bytes give the same value, read once.
    std::unordered_map<std::uint64_t, Read> done_;
    std::vector<std::uint64_t> path_; // offsets of the containers being read, outermost first

    // Object `index`, read at nesting depth `depth`.
    Read object(std::uint64_t index, int depth) {
        if (index >= count_)
            throw Error("The property list refers to an object that does not exist.");
        // From here on an object is known by its offset, not its index, so two table entries
        // pointing at the same bytes count as one object in the cache and in the cycle check.
        const std::uint64_t off = offsetOf(index);
        if (auto it = done_.find(off); it != done_.end()) {
            // An object first read near the root may be referenced again deeper down. With height
            // 3 it fits at depth 62, ending at level 64, but at depth 63 it would reach 65 and is
            // refused.
            if (depth - 1 + it->second.height > maxDepth)
                throw Error("The property list is nested too deeply.");
            return it->second;
        }
        // An object still being read is not in done_ yet, so a reference back to it is caught
        // here. The depth limit keeps path_ to at most maxDepth entries, which keeps this linear
        // search short.
        if (std::find(path_.begin(), path_.end(), off) != path_.end())
            throw Error("The property list contains itself.");
        if (depth > maxDepth) throw Error("The property list is nested too deeply.");
        path_.push_back(off);
        Read r = parse(off, depth);
        path_.pop_back();
        // Entered only once the object is complete. If parse throws, path_ keeps its entry, which
        // does not matter because the whole read is given up.
        done_.emplace(off, r);
        return r;
    }

    // The caller must have checked index against count_; the table entry is read without another
    // check.
    std::uint64_t offsetOf(std::uint64_t index) const {
        const std::uint64_t off =
            beUint(bytes_.data() + tableOffset_ + index * offsetWidth_, offsetWidth_);
        // A valid offset leaves at least the marker byte between the header and the table.
        if (off < magic.size() || off >= tableOffset_)
            throw Error("The property list places an object outside its data.");
        return off;
    }

    void charge(std::uint64_t n) {
        // Compared before subtracting, since the unsigned budget would otherwise wrap to a huge
        // number.
        if (n > budget_) throw Error("The property list's objects overlap.");
        budget_ -= n;
    }

    // Checks that n bytes starting at pos lie before the offset table.
    void need(std::uint64_t pos, std::uint64_t n) const {
        // Written without pos + n, which could wrap for a large n; the first test keeps the
        // subtraction from going below zero.
        if (pos > tableOffset_ || n > tableOffset_ - pos)
            throw Error("The property list ends inside an object.");
    }

    // The element count in the low nibble of a marker, or in the integer that follows it.
    std::uint64_t countAt(std::uint64_t& pos, std::uint8_t low) const {
        // A short count leaves pos alone; a long one moves pos past the integer, so that the
        // caller finds the contents there in both cases. For 4F 10 14, pos goes from the 10 to the
        // byte after the 14, and the result is 20.
        if (low != 0x0F) return low;
        need(pos, 1);
        const std::uint8_t m = bytes_[pos];
        if (m >> 4 != 0x1 || (m & 0x0F) > 3)
            throw Error("The property list gives a count that is not an integer.");
        const unsigned width = 1u << (m & 0x0F);
        need(pos + 1, width);
        const std::uint64_t n = beUint(bytes_.data() + pos + 1, width);
        pos += 1 + width;
        // Not yet limited by the size of the data; the callers pass it to span() before they use
        // it.
        return n;
    }

    // Checks that `count` items of `unit` bytes fit at pos; returns their byte length.
    std::uint64_t span(std::uint64_t pos, std::uint64_t count, std::uint64_t unit) const {
        need(pos, 0);
        // Dividing avoids an overflow in count * unit, which is computed only after the test. With
        // 9 bytes left and a unit of 2, four items pass and five are refused.
        if (count > (tableOffset_ - pos) / unit)
            throw Error("The property list ends inside an object.");
        return count * unit;
    }

    // Reads without a check; the containers have passed their whole reference list through span()
    // first.
    std::uint64_t refAt(std::uint64_t pos) const { return beUint(bytes_.data() + pos, refWidth_); }

    // The marker's high nibble picks the kind and its low nibble gives a width or count. pos is a
    // copy, which moves past the marker and any separate count. Sizes are checked and charged
    // before contents are read or children visited.
    Read parse(std::uint64_t pos, int depth) {
        need(pos, 1);
        const std::uint8_t m = bytes_[pos++];
        charge(1);
        const std::uint8_t low = m & 0x0F;
        const std::uint8_t* p = bytes_.data();
        switch (m >> 4) {
        case 0x0:
            // Other markers with this high nibble fall out of the switch to the throw at its end.
            if (m == 0x08 || m == 0x09) return leaf(Value(m == 0x09));
            break;
        case 0x1: {
            if (low > 4) throw Error("The property list holds an integer of an impossible width.");
            const unsigned width = 1u << low;
            need(pos, width);
            charge(width);
            // Integers shorter than eight bytes are unsigned: a single FF is 255, not -1. At eight
            // bytes the same bits are taken as two's complement, which is why the writer uses that
            // width for negatives.
            if (width < 8) return leaf(Value(static_cast<std::int64_t>(beUint(p + pos, width))));
            if (width == 8) return leaf(Value(static_cast<std::int64_t>(beUint(p + pos, 8))));
            // Sixteen bytes: accepted only when the number fits in 64 signed bits.
            const std::uint64_t high = beUint(p + pos, 8), lowPart = beUint(p + pos + 8, 8);
            // The upper half must merely repeat the sign of the lower one. Sixteen FF bytes read
            // as -1, whereas 2^63 has a zero upper half but the top bit set below, and is refused.
            const bool negative = lowPart >> 63;
            if (high != (negative ? ~std::uint64_t{0} : 0))
                throw Error("The property list holds an integer too large to read.");
            return leaf(Value(static_cast<std::int64_t>(lowPart)));
        }
        case 0x2:
            if (low == 2) {
                need(pos, 4);
                charge(4);
                // The writer produces only eight-byte reals, but four-byte ones are accepted and
                // widened, which loses nothing.
                return leaf(Value(static_cast<double>(
                    std::bit_cast<float>(static_cast<std::uint32_t>(beUint(p + pos, 4))))));
            }
            if (low == 3) {
                need(pos, 8);
                charge(8);
                return leaf(Value(std::bit_cast<double>(beUint(p + pos, 8))));
            }
            throw Error("The property list holds a real number of an impossible width.");
        case 0x4: {
            const std::uint64_t n = countAt(pos, low);
            const std::uint64_t len = span(pos, n, 1);
            charge(len);
            return leaf(Value(Bytes(p + pos, p + pos + len)));
        }
        case 0x5: {
            const std::uint64_t n = countAt(pos, low);
            const std::uint64_t len = span(pos, n, 1);
            charge(len);
            std::string s(reinterpret_cast<const char*>(p + pos), len);
            // Values hold their strings as UTF-8, and bytes below 0x80 are valid UTF-8 as they
            // stand; anything higher could break that.
            if (!std::all_of(s.begin(), s.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                throw Error("The property list holds an ASCII string that is not ASCII.");
            return leaf(Value(std::move(s)));
        }
        case 0x6: {
            const std::uint64_t n = countAt(pos, low);
            // n counts code units of two bytes each, so the span is twice as long.
            charge(span(pos, n, 2));
            return leaf(Value(utf8(p + pos, n)));
        }
        case 0xA: {
            const std::uint64_t n = countAt(pos, low);
            charge(span(pos, n, refWidth_));
            Array a;
            // Comes after span(), so an absurd count has been refused before memory is reserved
            // for it.
            a.reserve(n);
            int height = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                Read child = object(refAt(pos + i * refWidth_), depth + 1);
                height = std::max(height, child.height);
                a.push_back(std::move(child.value));
            }
            // An empty array has height 1, like a leaf.
            return {Value(std::move(a)), height + 1};
        }
        case 0xD: {
            const std::uint64_t n = countAt(pos, low);
            // Keys, then values: 2n references. n fits the data, so 2n cannot overflow.
            charge(span(pos, n, 2 * std::uint64_t{refWidth_}));
            Dictionary d;
            int height = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                // Keys take the first n references and values the next n. With two pairs and
                // one-byte references, the keys lie at pos and pos + 1, their values at pos + 2
                // and pos + 3.
                Read k = object(refAt(pos + i * refWidth_), depth + 1);
                // Points into the node held by k, so k must live until emplace has copied the
                // text.
                const std::string* key = k.value.string();
                if (!key)
                    throw Error("The property list has a dictionary key that is not a string.");
                Read v = object(refAt(pos + (n + i) * refWidth_), depth + 1);
                // Keys can be left out of the height: they are strings of height 1, and the value
                // beside each is at least as tall.
                height = std::max(height, v.height);
                // emplace does not replace an existing entry but reports it, so a repeated key is
                // refused rather than one value silently winning.
                if (!d.emplace(*key, std::move(v.value)).second)
                    throw Error("The property list has a dictionary with a repeated key.");
            }
            return {Value(std::move(d)), height + 1};
        }
        default:
            break;
        }
        throw Error("The property list holds a kind of value this reader does not take.");
    }

    static Read leaf(Value v) { return {std::move(v), 1}; }

    // Big-endian UTF-16 to UTF-8; an unpaired surrogate is refused.
    static std::string utf8(const std::uint8_t* p, std::uint64_t units) {
        std::string out;
        // A lower bound: a single unit yields one to three bytes, and a pair of units yields four.
        out.reserve(units);
        for (std::uint64_t i = 0; i < units; ++i) {
            char32_t c = static_cast<char32_t>(p[2 * i] << 8 | p[2 * i + 1]);
            // A low surrogate is consumed together with the high one before it, so meeting one
            // here means it stands alone.
            if (c >= 0xDC00 && c <= 0xDFFF)
                throw Error("The property list holds a string that is not valid UTF-16.");
            if (c >= 0xD800 && c <= 0xDBFF) {
                // Must precede the read of the next unit, which would otherwise lie past the
                // string.
                if (i + 1 == units)
                    throw Error("The property list holds a string that is not valid UTF-16.");
                const char32_t next = static_cast<char32_t>(p[2 * i + 2] << 8 | p[2 * i + 3]);
                if (next < 0xDC00 || next > 0xDFFF)
                    throw Error("The property list holds a string that is not valid UTF-16.");
                // Undoes the split in utf16(): D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
                // U+1F600. The extra step of i then skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
            appendUtf8(out, c);
        }
        return out;
    }
};

} // namespace

// The returned value owns its contents, so the caller may release the bytes afterwards.
Value read(ByteView bytes) {
    return Reader(bytes).run();
}

} // namespace vantrelle::plist
