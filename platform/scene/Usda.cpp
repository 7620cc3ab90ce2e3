/*
 * Reads a subset of the text form of USD and turns it into a tree of entities. load checks the
 * file and reads it whole, parse runs a recursive-descent Parser over the text to get a Layer of
 * nested prims, and entities are built from that. Materials are collected in a first pass over all
 * prims, so a mesh may bind one that stands later in the file. Malformed input found on the way
 * ends in a SceneError that names a line, while prims of a type the builder does not know are
 * passed over with everything below them.
 */
#include "platform/scene/Usda.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <vector>

#include "platform/scene/ColorSpace.h"
#include "platform/scene/SceneError.h"

namespace vantrelle::scene::Usda {

namespace {

// 256 MiB. load tests it before it allocates the text, and parse tests it again for callers that
// bring their own text.
constexpr std::size_t largestFile = 256u << 20;
// Bounds the recursion of value and prim, so that a file of endless opening brackets ends in an
// error and not in a stack overflow. Both draw on one depth: a value directly inside a prim at
// depth 3 starts at 4.
constexpr int deepestNesting = 64;

[[noreturn]] void fail(int line, const std::string& what) {
    throw SceneError(SceneError::Kind::malformed, "The model file is malformed: line " +
                                                      std::to_string(line) + ": " + what + ".");
}

// The kind decides which field counts: number for numbers, text for strings, paths and tokens,
// items for tuples and arrays. A dictionary fills none of them. The line is where the value
// starts, for error messages.
struct Value {
    enum class Kind { number, string, path, token, tuple, array, dictionary };
    Kind kind = Kind::token;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    int line = 0;
};

// The value stays empty when a property is declared without one, as in "float x"; find reports
// such a property as missing.
struct Property {
    std::string type; // with "[]" for arrays; "rel" for relationships
    std::optional<Value> value;
    std::map<std::string, Value> metadata;
    int line = 0;
};

// The path joins the names of all ancestors, as in /Root/Looks/Red. It is the key under which
// collectMaterials stores a material and readMesh looks it up.
struct Prim {
    std::string type, name, path;
    std::map<std::string, Property> properties;
    std::vector<Prim> children;
    int line = 0;
};

struct Layer {
    std::map<std::string, Value> metadata;
    std::vector<Prim> prims;
};

// Each reading method leaves pos_ just past what it read, and skips space before it looks, so
// blanks, line breaks and # comments may stand between tokens. layer expects pos_ at 0, so one
// parser serves for one call.
class Parser {
  public:
    // Keeps only a view: the text must outlive the parser. The Layer holds copies of its strings
    // and does not need the text afterwards.
    explicit Parser(std::string_view text) : s_(text) {}

    Layer layer() {
        // The space after the word is part of the test. What follows it on the first line is
        // skipped unread.
        if (s_.substr(0, 6) != "#usda ") fail(1, "it does not start with \"#usda\"");
        skipLine();
        Layer result;
        skipSpace();
        // The layer's metadata can only come here, before the first prim; a parenthesis further
        // down at this level fails as a missing name.
        if (peek() == '(') result.metadata = metadata(0);
        for (skipSpace(); pos_ < s_.size(); skipSpace()) result.prims.push_back(prim("", 0));
        return result;
    }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
    int line_ = 1;

    // The '\0' at the end equals none of the characters the grammar looks for, so callers may
    // compare without a bounds check. Loops that have to know the end for certain test pos_
    // itself.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    // Stops in front of the line break, so that skipSpace counts it and line_ stays right.
    void skipLine() {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
    }
    void skipSpace() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                skipLine();
            } else {
                break;
            }
        }
    }
    void expect(char c) {
        skipSpace();
        if (peek() != c) fail(line_, std::string("expected '") + c + "'");
        ++pos_;
    }
    // When it returns false, only space has been consumed, so the caller can go on to try another
    // reading.
    bool accept(char c) {
        skipSpace();
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    static bool identStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    // Colon and dot belong to the name, so xformOp:translate is one identifier, and
    // inputs:diffuseColor.connect is a key of its own that a search for inputs:diffuseColor does
    // not hit.
    static bool identChar(char c) {
        return identStart(c) || (c >= '0' && c <= '9') || c == ':' || c == '.';
    }
    std::string identifier() {
        skipSpace();
        if (!identStart(peek())) fail(line_, "expected a name");
        const std::size_t start = pos_;
        while (pos_ < s_.size() && identChar(s_[pos_])) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }
    // Returns the text between the delimiters. The opening character sets the rules: the two quote
    // marks have a tripled form that may run over several lines, and backslash escapes; between @
    // signs there is neither.
    std::string string() {
        skipSpace();
        const char quote = peek();
        if (quote != '"' && quote != '\'' && quote != '@') fail(line_, "expected a string");
        // It takes three quotes in a row to open the long form, so two alone are read as an empty
        // string.
        const bool triple = quote != '@' && s_.substr(pos_, 3) == std::string(3, quote);
        pos_ += triple ? 3 : 1;
        std::string out;
        while (true) {
            if (pos_ >= s_.size()) fail(line_, "a string is not closed");
            const char c = s_[pos_];
            if (triple ? s_.substr(pos_, 3) == std::string(3, quote) : c == quote) {
                pos_ += triple ? 3 : 1;
                return out;
            }
            if (c == '\n') {
                if (!triple) fail(line_, "a string is not closed");
                ++line_;
            }
            // Takes the next character as it stands and steps over both, so an escaped quote does
            // not close the string.
            if (c == '\\' && quote != '@' && pos_ + 1 < s_.size()) {
                out += s_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            out += c;
            ++pos_;
        }
    }

    // Reads one value, whose first character alone decides the kind, and recurses for the items of
    // tuples and arrays. Every kind leaves pos_ behind the value's last character.
    Value value(int depth) {
        if (depth > deepestNesting) fail(line_, "values are nested too deeply");
        skipSpace();
        Value v;
        v.line = line_;
        const char c = peek();
        if (c == '(' || c == '[') {
            v.kind = c == '(' ? Value::Kind::tuple : Value::Kind::array;
            const char close = c == '(' ? ')' : ']';
            ++pos_;
            if (accept(close)) return v;
            do {
                if (accept(close)) return v; // a trailing comma
                v.items.push_back(value(depth + 1));
            } while (accept(','));
            expect(close);
        } else if (c == '{') {
            v.kind = Value::Kind::dictionary;
            ++pos_;
            int level = 1; // dictionaries carry nothing we use: skip them whole
            while (level > 0) {
                skipSpace();
                if (pos_ >= s_.size()) fail(line_, "a dictionary is not closed");
                const char d = s_[pos_];
                // Strings are read as strings so that a brace inside one does not count.
                if (d == '"' || d == '\'' || d == '@') {
                    string();
                    continue;
                }
                // The opening brace is already in level, so { a = { } } runs through 1, 2, 1 and
                // 0. Nesting is counted here without recursion, which is why the depth limit plays
                // no part.
                level += d == '{' ? 1 : d == '}' ? -1 : 0;
                ++pos_;
            }
        } else if (c == '"' || c == '\'' || c == '@') {
            v.kind = Value::Kind::string;
            v.text = string();
        } else if (c == '<') {
            v.kind = Value::Kind::path;
            const std::size_t end = s_.find('>', pos_);
            // The second test keeps a forgotten > from swallowing the text up to one on a later
            // line.
            if (end == std::string_view::npos ||
                s_.substr(pos_, end - pos_).find('\n') != std::string_view::npos)
                fail(line_, "a path is not closed");
            v.text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
        } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
            v.kind = Value::Kind::number;
            // from_chars does not accept a leading plus, so it is stepped over.
            const std::size_t start = pos_ + (c == '+' ? 1 : 0);
            std::size_t end = start;
            // Takes the whole run of letters, digits, dots and signs first. 1e-3 is then read in
            // one piece, while 12abc fails below because from_chars stops after 12, short of the
            // end.
            while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) ||
                                       s_[end] == '.' || s_[end] == '-' || s_[end] == '+'))
                ++end;
            const auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + end, v.number);
            if (ec != std::errc() || ptr != s_.data() + end) fail(line_, "a number cannot be read");
            pos_ = end;
        } else if (identStart(c)) {
            v.kind = Value::Kind::token;
            v.text = identifier();
        } else {
            fail(line_, "expected a value");
        }
        return v;
    }

    // ( name = value ... ) with list-op keywords and bare doc strings allowed.
    std::map<std::string, Value> metadata(int depth) {
        std::map<std::string, Value> out;
        expect('(');
        // At the end of the text accept returns false and identifier then throws, so an unclosed
        // list cannot loop for ever.
        while (!accept(')')) {
            skipSpace();
            if (peek() == '"' || peek() == '\'') {
                string();
                continue;
            }
            std::string key = identifier();
            // The list-op word is dropped and the name after it becomes the key. If prepend and
            // append give the same name, they share one entry and the later value stays.
            if (key == "prepend" || key == "append" || key == "add" || key == "delete" ||
                key == "reorder")
                key = identifier();
            expect('=');
            out[key] = value(depth + 1);
            accept(';');
        }
        return out;
    }

    Prim prim(const std::string& parentPath, int depth) {
        if (depth > deepestNesting) fail(line_, "prims are nested too deeply");
        Prim p;
        p.line = line_;
        const std::string specifier = identifier();
        if (specifier != "def" && specifier != "over" && specifier != "class")
            fail(line_, "expected a prim, found \"" + specifier + "\"");
        skipSpace();
        // The type is optional: def "Group" leaves it empty, and build makes a plain entity of
        // such a prim.
        if (identStart(peek())) p.type = identifier();
        p.name = string();
        if (p.name.empty()) fail(line_, "a prim has no name");
        p.path = parentPath + "/" + p.name;
        skipSpace();
        // A prim's metadata is parsed only to get past it; the result is thrown away.
        if (peek() == '(') metadata(depth);
        expect('{');
        while (!accept('}')) {
            skipSpace();
            if (pos_ >= s_.size()) fail(line_, "a prim is not closed");
            // The word must be consumed before it can be judged. If it opens a nested prim,
            // position and line go back, because prim reads the specifier itself.
            const std::size_t mark = pos_;
            const int markLine = line_;
            const std::string word = identifier();
            if (word == "def" || word == "over" || word == "class") {
                pos_ = mark;
                line_ = markLine;
                p.children.push_back(prim(p.path, depth + 1));
            } else {
                property(p, word, depth);
            }
        }
        return p;
    }

    // The caller has already read the first word. For "uniform token[] xformOpOrder = [...]" that
    // is uniform, which is dropped; token[] becomes the type and xformOpOrder the key. Value and
    // metadata are both optional.
    void property(Prim& p, std::string word, int depth) {
        Property prop;
        prop.line = line_;
        while (word == "uniform" || word == "custom" || word == "varying") word = identifier();
        std::string name;
        if (word == "rel") {
            prop.type = "rel";
            name = identifier();
        } else {
            prop.type = word;
            if (accept('[')) {
                expect(']');
                prop.type += "[]";
            }
            name = identifier();
        }
        if (accept('=')) prop.value = value(depth + 1);
        skipSpace();
        if (peek() == '(') prop.metadata = metadata(depth);
        // A name given twice in one prim keeps the later property.
        p.properties[name] = std::move(prop);
    }
};

// ---------------------------------------------------------------------------------------
// From parsed prims to entities

double number(const Value& v, const char* what) {
    // from_chars can read infinities, as in -inf, so they are turned down here before they reach a
    // transform or a vertex.
    if (v.kind != Value::Kind::number || !std::isfinite(v.number))
        fail(v.line, std::string(what) + " must be a finite number");
    return v.number;
}

std::vector<double> tupleOf(const Value& v, std::size_t n, const char* what) {
    // The count must match exactly, so callers may index the result up to n - 1 without a check.
    if (v.kind != Value::Kind::tuple || v.items.size() != n)
        fail(v.line, std::string(what) + " must hold " + std::to_string(n) + " numbers");
    std::vector<double> out;
    for (const Value& item : v.items) out.push_back(number(item, what));
    return out;
}

const Value& arrayOf(const Property& prop, const char* what) {
    if (!prop.value || prop.value->kind != Value::Kind::array)
        fail(prop.line, std::string(what) + " must be an array");
    return *prop.value;
}

std::vector<Vec3> vec3Array(const Property& prop, const char* what) {
    std::vector<Vec3> out;
    for (const Value& v : arrayOf(prop, what).items) {
        const auto t = tupleOf(v, 3, what);
        out.push_back({float(t[0]), float(t[1]), float(t[2])});
    }
    return out;
}

std::vector<std::size_t> indexArray(const Property& prop, const char* what) {
    std::vector<std::size_t> out;
    for (const Value& v : arrayOf(prop, what).items) {
        const double d = number(v, what);
        // The range is tested before the cast, since converting a negative double to an unsigned
        // type is undefined. The upper bound is the largest 32-bit value, and 2.5 fails the
        // comparison with its floor.
        if (d < 0 || d > 4294967295.0 || d != std::floor(d))
            fail(v.line, std::string(what) + " must be whole numbers from 0");
        out.push_back(std::size_t(d));
    }
    return out;
}

// Null also for a property without a value, so whoever gets a pointer may dereference its value at
// once.
const Property* find(const Prim& p, const std::string& name) {
    const auto it = p.properties.find(name);
    return it == p.properties.end() || !it->second.value ? nullptr : &it->second;
}

// Per point or per face corner; anything else is not in our files.
bool perCorner(const Property& prop, bool vertexByDefault, const char* what) {
    // For a cube of 8 points and 6 quads, false calls for 8 entries and true for 24. Normals
    // without an interpolation count as per point; texture coordinates must state theirs.
    const auto it = prop.metadata.find("interpolation");
    if (it == prop.metadata.end()) {
        if (vertexByDefault) return false;
        fail(prop.line, std::string(what) + " has no interpolation");
    }
    const std::string& mode = it->second.text;
    if (mode == "vertex" || mode == "varying") return false;
    if (mode == "faceVarying") return true;
    fail(prop.line, std::string(what) + " has the unsupported interpolation \"" + mode + "\"");
}

using Materials = std::map<std::string, std::shared_ptr<const Material>>;

// Walks the whole tree, so a material is found at any depth, even below prims that build passes
// over. Only Shader prims directly under the material are read; where several set the same input,
// the last one counts.
void collectMaterials(const Prim& p, Materials& out) {
    if (p.type == "Material") {
        Color color{0.8f, 0.8f, 0.8f};
        auto m = std::make_shared<Material>();
        m->color = color;
        for (const Prim& shader : p.children) {
            if (shader.type != "Shader") continue;
            if (const Property* c = find(shader, "inputs:diffuseColor")) {
                const auto t = tupleOf(*c->value, 3, "a diffuse colour");
                // The file's colour is linear and Material keeps sRGB, hence the conversion of
                // each channel.
                m->color = {linearToSrgb(float(t[0])), linearToSrgb(float(t[1])),
                            linearToSrgb(float(t[2]))};
            }
            if (const Property* r = find(shader, "inputs:roughness"))
                m->roughness = float(std::clamp(number(*r->value, "roughness"), 0.0, 1.0));
            if (const Property* r = find(shader, "inputs:metallic"))
                m->metallic = float(std::clamp(number(*r->value, "metallic"), 0.0, 1.0));
            if (const Property* r = find(shader, "inputs:opacity")) {
                m->opacity = float(std::clamp(number(*r->value, "opacity"), 0.0, 1.0));
                // Derived from the clamped opacity, so a file value of 1.2 becomes 1 and the
                // material stays opaque.
                m->transparent = m->opacity < 1;
            }
        }
        // Stored under the full path, because a binding names its target that way and two
        // materials may share a short name.
        out[p.path] = m;
    }
    for (const Prim& c : p.children) collectMaterials(c, out);
}

void readTransform(const Prim& p, Entity& e) {
    if (const Property* order = find(p, "xformOpOrder")) {
        static const char* const allowed[] = {"xformOp:translate", "xformOp:orient",
                                              "xformOp:scale"};
        std::size_t next = 0;
        // An entity has one translation, one rotation and one scale, not a list of ops, so the ops
        // must follow the allowed order, each at most once; gaps are fine. Translate then scale
        // moves next from 0 to 1 and on to 3. Scale then translate leaves next at 3 after the
        // first op, so the second fails.
        for (const Value& op : arrayOf(*order, "xformOpOrder").items) {
            while (next < 3 && op.text != allowed[next]) ++next;
            if (next == 3)
                fail(op.line, "the transform op \"" + op.text + "\" is not supported here");
            ++next;
        }
    }
    if (const Property* t = find(p, "xformOp:translate")) {
        const auto v = tupleOf(*t->value, 3, "a translation");
        e.transform.translation = {float(v[0]), float(v[1]), float(v[2])};
    }
    if (const Property* o = find(p, "xformOp:orient")) {
        const auto v = tupleOf(*o->value, 4, "an orientation"); // real part first
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
        if (!(n > 0)) fail(o->line, "an orientation must not be zero");
        // The file puts the real part first and the entity takes it last. Dividing by the length
        // gives a unit quaternion: (2, 0, 0, 0) becomes {0, 0, 0, 1}.
        e.transform.rotation = {float(v[1] / n), float(v[2] / n), float(v[3] / n), float(v[0] / n)};
    }
    if (const Property* s = find(p, "xformOp:scale")) {
        const auto v = tupleOf(*s->value, 3, "a scale");
        e.transform.scale = {float(v[0]), float(v[1]), float(v[2])};
    }
}

// Checks all counts and indices first and builds vertices afterwards, so the loops further down
// can index points, normals and texture coordinates without tests of their own.
ModelComponent readMesh(const Prim& p, const Materials& materials) {
    const Property* pointsProp = find(p, "points");
    const Property* countsProp = find(p, "faceVertexCounts");
    const Property* indicesProp = find(p, "faceVertexIndices");
    if (!pointsProp || !countsProp || !indicesProp)
        fail(p.line, "the mesh \"" + p.name + "\" lacks points, face vertex counts or indices");
    const auto points = vec3Array(*pointsProp, "points");
    const auto counts = indexArray(*countsProp, "face vertex counts");
    const auto indices = indexArray(*indicesProp, "face vertex indices");
    std::size_t corners = 0;
    for (const std::size_t c : counts) {
        if (c < 3) fail(countsProp->line, "a face has fewer than three corners");
        // corners never exceeds indices.size(), so the subtraction cannot wrap. With 7 indices and
        // two quads, the second asks for 4 where 3 are left, and fails.
        if (c > indices.size() - corners)
            fail(countsProp->line, "the face vertex counts need more indices than there are");
        corners += c;
    }
    if (corners != indices.size())
        fail(indicesProp->line, "there are more face vertex indices than the counts use");
    for (const std::size_t i : indices)
        if (i >= points.size())
            fail(indicesProp->line, "a face vertex index is outside the points");

    std::vector<Vec3> normals;
    bool normalsPerCorner = false;
    const Property* normalsProp = find(p, "normals");
    // The plain normals attribute wins; the primvar is looked at only when the first is missing or
    // has no value.
    if (!normalsProp) normalsProp = find(p, "primvars:normals");
    if (normalsProp) {
        normals = vec3Array(*normalsProp, "normals");
        normalsPerCorner = perCorner(*normalsProp, true, "normals");
        if (normals.size() != (normalsPerCorner ? corners : points.size()))
            fail(normalsProp->line, "the number of normals does not match");
    }
    std::vector<Vec2> st;
    bool stPerCorner = false;
    if (const Property* stProp = find(p, "primvars:st")) {
        for (const Value& v : arrayOf(*stProp, "texture coordinates").items) {
            const auto t = tupleOf(v, 2, "texture coordinates");
            st.push_back({float(t[0]), float(t[1])});
        }
        stPerCorner = perCorner(*stProp, false, "texture coordinates");
        if (st.size() != (stPerCorner ? corners : points.size()))
            fail(stProp->line, "the number of texture coordinates does not match");
    }

    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> triangles;
    // Every face corner gets a vertex of its own, even where points are shared, so that
    // neighbouring faces can differ in normal and texture coordinates. A cube of 6 quads gives 24
    // vertices and 12 triangles.
    vertices.reserve(corners);
    std::size_t first = 0;
    for (const std::size_t count : counts) {
        Vec3 faceNormal; // Newell's method, for meshes without normals
        if (!normalsProp)
            for (std::size_t k = 0; k < count; ++k) {
                const Vec3 a = points[indices[first + k]],
                           b = points[indices[first + (k + 1) % count]];
                // Sums over the edges, with the modulo closing the loop. For the square (0,0,0),
                // (1,0,0), (1,1,0), (0,1,0) only the third edge adds anything, (1 - 0) * (1 + 1),
                // which gives (0, 0, 2): +Z for counterclockwise corners. The length does not
                // matter, as normalize follows.
                faceNormal = faceNormal + Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x),
                                               (a.x - b.x) * (a.y + b.y)};
            }
        // Index of the face's first vertex, taken before its corners are added; the triangles
        // below count from it.
        const auto base = std::uint32_t(vertices.size());
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t corner = first + k, point = indices[corner];
            Vertex v{points[point], {}, {}};
            v.normal =
                normalize(normalsProp ? normals[normalsPerCorner ? corner : point] : faceNormal);
            if (!st.empty()) v.uv = st[stPerCorner ? corner : point];
            vertices.push_back(v);
        }
        // A fan around the first corner: n corners give n - 2 triangles, so a quad becomes (0, 1,
        // 2) and (0, 2, 3), with the winding of the face kept.
        for (std::size_t k = 1; k + 1 < count; ++k)
            triangles.insert(triangles.end(),
                             {base, base + std::uint32_t(k), base + std::uint32_t(k + 1)});
        // Moves on to the next face's slice of indices; the check of the sum above guarantees that
        // the last face ends exactly at their end.
        first += count;
    }

    ModelComponent model;
    model.mesh = std::make_shared<Mesh>(std::move(vertices), std::move(triangles));
    std::shared_ptr<const Material> material;
    if (const Property* binding = find(p, "material:binding")) {
        // The target may stand alone or as the single item of an array. An empty or longer array
        // stays an array here and so fails the test for a path.
        const Value& target =
            binding->value->kind == Value::Kind::array && binding->value->items.size() == 1
                ? binding->value->items[0]
                : *binding->value;
        const auto it = materials.find(target.text);
        if (target.kind != Value::Kind::path || it == materials.end())
            fail(binding->line, "the material binding names no material of the file");
        material = it->second;
    } else {
        // Only a binding on the mesh itself counts; without one the mesh gets this grey, whatever
        // its parents bind.
        material = Material::physical({0.8f, 0.8f, 0.8f}, 0.5f, 0);
    }
    if (const Property* sided = find(p, "doubleSided")) {
        const Value& v = *sided->value;
        bool twoSided = false;
        if (v.kind == Value::Kind::number && (v.number == 0 || v.number == 1))
            twoSided = v.number == 1;
        else if (v.kind == Value::Kind::token && (v.text == "true" || v.text == "false"))
            twoSided = v.text == "true";
        else
            fail(sided->line, "doubleSided must be 0 or 1");
        if (twoSided) {
            // The material is shared by all meshes that bind it, so the flag goes on a copy and
            // the others stay as they are.
            auto copy = std::make_shared<Material>(*material);
            copy->twoSided = true;
            material = copy;
        }
    }
    model.materials.push_back(material);
    return model;
}

void build(const Prim& p, const Materials& materials, Entity& parent) {
    const bool isMesh = p.type == "Mesh";
    // Stops the whole branch: children of a prim of another type, such as a Material or a Camera,
    // are not visited either.
    if (!(p.type.empty() || p.type == "Xform" || p.type == "Scope" || isMesh)) return;
    auto e = Entity::make(p.name);
    readTransform(p, *e);
    if (isMesh) e->model = readMesh(p, materials);
    parent.addChild(e);
    // Children hang below this entity and so inherit its place in the tree; a mesh may have
    // children too.
    for (const Prim& c : p.children) build(c, materials, *e);
}

} // namespace

std::shared_ptr<Entity> parse(std::string_view text) {
    if (text.size() > largestFile) fail(0, "it is too large");
    const Layer layer = Parser(text).layer();
    Materials materials;
    // Has to be finished for all prims before the first build, since readMesh fails on a binding
    // it cannot find.
    for (const Prim& p : layer.prims) collectMaterials(p, materials);
    auto root = Entity::make();
    for (const Prim& p : layer.prims) build(p, materials, *root);

    if (const auto it = layer.metadata.find("metersPerUnit"); it != layer.metadata.end()) {
        const float m = float(number(it->second, "metersPerUnit"));
        // The unit becomes a scale on the unnamed root, and the vertices stay in file units: with
        // 0.01, a point at 150 ends up at 1.5. Without the entry the root's scale is left alone.
        if (!(m > 0)) fail(it->second.line, "metersPerUnit must be positive");
        root->transform.scale = {m, m, m};
    }
    if (const auto it = layer.metadata.find("upAxis"); it != layer.metadata.end()) {
        // A quarter turn back about X brings the file's up to ours: (0, 0, 1) becomes (0, 1, 0).
        if (it->second.text == "Z")
            root->transform.rotation = Quat::axisAngle({1, 0, 0}, -std::numbers::pi_v<float> / 2);
        else if (it->second.text != "Y")
            fail(it->second.line, "upAxis must be \"Y\" or \"Z\"");
    }
    return root;
}

std::shared_ptr<Entity> load(const std::string& path) {
    std::error_code error;
    // The overload with an error code returns false where the other would throw a
    // filesystem_error, so callers see only a SceneError.
    if (!std::filesystem::exists(path, error))
        throw SceneError(SceneError::Kind::fileNotFound,
                         "The model file " + path + " does not exist.");
    std::ifstream in(path, std::ios::binary);
    // Opening a directory can succeed on some systems, hence the separate test for a regular file.
    if (!in || !std::filesystem::is_regular_file(path, error))
        throw SceneError(SceneError::Kind::malformed,
                         "The model file " + path + " cannot be read.");
    // The position at the end is the size in bytes, which holds because the stream is binary.
    // tellg gives -1 on failure, caught by the test for a negative size before the cast.
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || std::size_t(size) > largestFile)
        throw SceneError(SceneError::Kind::malformed,
                         "The model file " + path + " cannot be read.");
    in.seekg(0);
    std::string text(std::size_t(size), '\0');
    // A read that comes up short sets the stream's fail state, so a file that shrank meanwhile is
    // an error and not a text padded with zeros. An empty file passes here and fails in parse for
    // want of its first line.
    if (!in.read(text.data(), size))
        throw SceneError(SceneError::Kind::malformed,
                         "The model file " + path + " cannot be read.");
    return parse(text);
}

} // namespace vantrelle::scene::Usda
