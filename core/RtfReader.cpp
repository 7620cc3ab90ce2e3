// The lenient RTF reader: one pass over the bytes, never failing, holding only the subset of
// RTF that the README model can show.

#include "core/Rtf.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

namespace vantrelle::Rtf {
namespace {

constexpr std::size_t maxWordLetters = 32;
constexpr int maxParameterDigits = 10;
constexpr char16_t replacement = 0xFFFD;

// Bytes 0x80 to 0x9F as Windows-1252 reads them; the five it leaves undefined keep their value.
constexpr std::array<char16_t, 32> windows1252{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Whatever code page a document declares, its bytes are read as Latin-1 with Windows-1252's
// characters in 0x80 to 0x9F.
char16_t unitOfByte(std::uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? windows1252[b - 0x80] : b;
}

bool isLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

int hexValue(std::uint8_t c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// White space as the platform's regular expressions know it: tab, line feed, form feed,
// carriage return and the Unicode space separators (Zs, Zl, Zp). None is a surrogate, so
// testing single UTF-16 units is exact.
bool isWhiteSpace(char16_t u) {
    switch (u) {
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf8Of(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, isHigh(u) || isLow(u) ? replacement : u);
        }
    }
    return out;
}

// The target of a field instruction: the first case-insensitive match of
// HYPERLINK\s+(?:"[^"]*"|\S+), after the white space, without enclosing quotation marks.
std::optional<std::string> hyperlinkTarget(std::u16string_view ins) {
    constexpr std::string_view word = "hyperlink";
    for (std::size_t start = 0; start + word.size() <= ins.size(); ++start) {
        bool matches = true;
        for (std::size_t k = 0; k < word.size() && matches; ++k) {
            char16_t u = ins[start + k];
            if (u >= 'A' && u <= 'Z') u = char16_t(u - 'A' + 'a');
            matches = u == char16_t(word[k]);
        }
        if (!matches) continue;
        const std::size_t spaceFrom = start + word.size();
        std::size_t from = spaceFrom;
        while (from < ins.size() && isWhiteSpace(ins[from])) ++from;
        // Without white space, or with nothing after it, the pattern cannot match here.
        if (from == spaceFrom || from == ins.size()) continue;
        std::size_t end = from;
        const std::size_t closing =
            ins[from] == u'"' ? ins.find(u'"', from + 1) : std::u16string_view::npos;
        if (closing != std::u16string_view::npos) {
            end = closing + 1;
        } else {
            while (end < ins.size() && !isWhiteSpace(ins[end])) ++end;
        }
        std::u16string_view target = ins.substr(from, end - from);
        if (target.size() > 1 && target.front() == u'"' && target.back() == u'"')
            target = target.substr(1, target.size() - 2);
        // The target is bounded by white space, quotation marks or the instruction's ends,
        // so no surrogate pair is cut and decoding it alone equals decoding the whole.
        return utf8Of(target);
    }
    return std::nullopt;
}

enum class Destination : std::uint8_t { shown, skip, colorTable, fieldInstruction };

// A field, shared by every group copied from the one that read its \field.
struct Field {
    std::u16string instruction;
    // Set when the instruction group closes; shared with the runs that carry it.
    std::optional<RtfLink> url;
    // Instruction length the url was taken from; unchanged instruction, unchanged url. This
    // keeps a flood of closing braces at the top level from re-reading the instruction.
    std::size_t urlFrom = std::numeric_limits<std::size_t>::max();
};

// The state that "{" saves and "}" restores, kept small: 100,000 nested groups are legal input.
struct Group {
    std::shared_ptr<Field> field; // the field being read
    std::shared_ptr<Field> link;  // the field whose result is being read
    std::int64_t cf = 0;          // colour table index
    std::uint16_t uc = 1;         // fallback units to skip after \u
    std::uint16_t size = defaultSize;
    Destination destination = Destination::shown;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool instructionRoot = false; // this group started the field instruction

    // Fields compare by identity: a group saved under another field is another state.
    friend bool operator==(const Group&, const Group&) = default;
};

// Saved groups, with runs of equal ones held once and counted: a flood of "{" costs a
// counter, not a copy per brace.
class GroupStack {
  public:
    bool empty() const { return saved_.empty(); }

    void push(const Group& group) {
        if (!saved_.empty() && saved_.back().group == group) {
            ++saved_.back().count;
        } else {
            saved_.push_back({group, 1});
        }
    }

    // Restores the most recently saved group into `group`.
    void pop(Group& group) {
        Saved& top = saved_.back();
        if (--top.count > 0) {
            group = top.group;
        } else {
            group = std::move(top.group);
            saved_.pop_back();
        }
    }

  private:
    struct Saved {
        Group group;
        std::size_t count;
    };
    std::vector<Saved> saved_;
};

struct Style {
    bool bold;
    bool italic;
    bool underline;
    bool strike;
    int size;
    std::optional<RtfColor> color;
    std::optional<RtfLink> link;
};

struct Run {
    std::u16string units;
    Style style;
};

struct Paragraph {
    RtfAlignment alignment;
    std::vector<Run> runs;
};

enum class Word : std::uint8_t {
    other,
    bin,
    u,
    uc,
    par,
    character,
    skipped,
    colortbl,
    fldinst,
    red,
    green,
    blue,
    field,
    fldrslt,
    b,
    i,
    ul,
    ulnone,
    strike,
    fs,
    cf,
    plain,
    pard,
    ql,
    qj,
    qc,
    qr
};

struct WordInfo {
    Word word = Word::other;
    char16_t unit = 0; // for Word::character
};

WordInfo lookUp(std::string_view name) {
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        std::unordered_map<std::string_view, WordInfo> t{{"bin", {Word::bin}},
                                                         {"u", {Word::u}},
                                                         {"uc", {Word::uc}},
                                                         {"par", {Word::par}},
                                                         {"colortbl", {Word::colortbl}},
                                                         {"fldinst", {Word::fldinst}},
                                                         {"red", {Word::red}},
                                                         {"green", {Word::green}},
                                                         {"blue", {Word::blue}},
                                                         {"field", {Word::field}},
                                                         {"fldrslt", {Word::fldrslt}},
                                                         {"b", {Word::b}},
                                                         {"i", {Word::i}},
                                                         {"ul", {Word::ul}},
                                                         {"ulnone", {Word::ulnone}},
                                                         {"strike", {Word::strike}},
                                                         {"fs", {Word::fs}},
                                                         {"cf", {Word::cf}},
                                                         {"plain", {Word::plain}},
                                                         {"pard", {Word::pard}},
                                                         {"ql", {Word::ql}},
                                                         {"qj", {Word::qj}},
                                                         {"qc", {Word::qc}},
                                                         {"qr", {Word::qr}}};
        for (const Character& c : characters) t.emplace(c.word, WordInfo{Word::character, c.unit});
        for (std::string_view s : skipped) t.emplace(s, WordInfo{Word::skipped});
        return t;
    }();
    const auto found = table.find(name);
    return found == table.end() ? WordInfo{} : found->second;
}

template <typename T> T clamped(std::optional<std::int64_t> value, T fallback, T low, T high) {
    return value ? T(std::clamp<std::int64_t>(*value, low, high)) : fallback;
}

class Reader {
  public:
    explicit Reader(ByteView in) : in_(in) {}

    RtfDocument read() {
        while (pos_ < in_.size()) {
            const std::uint8_t c = in_[pos_];
            if (c == '{') {
                ++pos_;
                stack_.push(group_);
                group_.instructionRoot = false;
                skipCount_ = 0;
                star_ = false;
            } else if (c == '}') {
                ++pos_;
                closeGroup();
                skipCount_ = 0;
                star_ = false;
            } else if (c == '\\') {
                if (pos_ + 1 == in_.size()) break;
                if (isLetter(in_[pos_ + 1])) {
                    controlWord();
                } else {
                    controlSymbol();
                }
            } else {
                ++pos_;
                // Line breaks and other control bytes are ignored and leave the star flag set.
                if (c < 0x20) continue;
                star_ = false;
                emit(unitOfByte(c));
            }
        }
        if (!runs_.empty()) paragraphs_.push_back({alignment_, std::move(runs_)});
        RtfDocument document;
        document.paragraphs.reserve(paragraphs_.size());
        for (Paragraph& paragraph : paragraphs_) document.paragraphs.push_back(finished(paragraph));
        return document;
    }

  private:
    void controlSymbol() {
        const std::uint8_t symbol = in_[pos_ + 1];
        pos_ += 2;
        if (symbol == '*') {
            star_ = true;
            return;
        }
        star_ = false;
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            emit(symbol);
            break;
        case '~':
            emit(0x00A0);
            break;
        case '_':
            emit(0x2011);
            break;
        case '\n':
        case '\r':
            if (skipCount_ > 0) {
                --skipCount_;
            } else {
                endParagraph();
            }
            break;
        case '\'':
            hexByte();
            break;
        default:
            break; // ignored, and not a fallback unit
        }
    }

    // After "\'": two hexadecimal digits, or the escape is dropped and reading goes on with
    // whatever follows it.
    void hexByte() {
        if (in_.size() - pos_ < 2) return;
        const int high = hexValue(in_[pos_]);
        const int low = hexValue(in_[pos_ + 1]);
        if (high < 0 || low < 0) return;
        pos_ += 2;
        emit(unitOfByte(std::uint8_t(high << 4 | low)));
    }

    void controlWord() {
        const std::size_t start = pos_ + 1;
        std::size_t end = start;
        while (end < in_.size() && end - start < maxWordLetters && isLetter(in_[end])) ++end;
        const std::string_view name(reinterpret_cast<const char*>(in_.data()) + start, end - start);
        pos_ = end;

        // Ten digits overflow 32 bits, so the parameter is read into 64 before any clamping.
        std::optional<std::int64_t> parameter;
        const bool negative = pos_ + 1 < in_.size() && in_[pos_] == '-' && isDigit(in_[pos_ + 1]);
        if (negative) ++pos_;
        if (pos_ < in_.size() && isDigit(in_[pos_])) {
            std::int64_t value = 0;
            for (int digits = 0;
                 digits < maxParameterDigits && pos_ < in_.size() && isDigit(in_[pos_]); ++digits)
                value = value * 10 + (in_[pos_++] - '0');
            parameter = negative ? -value : value;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        handle(lookUp(name), parameter);
    }

    void handle(WordInfo info, std::optional<std::int64_t> parameter) {
        const Word word = info.word;
        Group& g = group_;
        if (word == Word::bin) {
            // Binary data is skipped unread, in every destination.
            if (parameter && *parameter >= 1)
                pos_ += std::size_t(std::min(*parameter, std::int64_t(in_.size() - pos_)));
            return;
        }
        if (star_) {
            // An ignorable destination: only a field instruction is worth reading.
            if (word == Word::fldinst && g.destination != Destination::skip) {
                g.destination = Destination::fieldInstruction;
                g.instructionRoot = true;
            } else {
                g.destination = Destination::skip;
            }
            return;
        }
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        const bool on = !parameter || *parameter != 0;
        switch (word) {
        case Word::uc:
            g.uc = clamped<std::uint16_t>(parameter, 1, 0, 1000);
            return;
        case Word::u:
            if (parameter) {
                emit(char16_t(std::uint64_t(*parameter) & 0xFFFF));
                skipCount_ = g.uc;
            }
            return;
        case Word::par:
            endParagraph();
            return;
        case Word::character:
            emit(info.unit);
            return;
        case Word::skipped:
            g.destination = Destination::skip;
            return;
        case Word::colortbl:
            if (g.destination != Destination::skip) {
                g.destination = Destination::colorTable;
                colors_.clear();
                pending_.reset();
            }
            return;
        case Word::fldinst:
            if (g.destination != Destination::skip) {
                g.destination = Destination::fieldInstruction;
                g.instructionRoot = true;
            }
            return;
        default:
            break;
        }
        if (g.destination == Destination::colorTable) {
            if (word == Word::red || word == Word::green || word == Word::blue) {
                if (!pending_) pending_ = RtfColor{};
                const auto value = clamped<std::uint8_t>(parameter, 0, 0, 255);
                (word == Word::red     ? pending_->red
                 : word == Word::green ? pending_->green
                                       : pending_->blue) = value;
            }
            return;
        }
        if (g.destination != Destination::shown) return;
        switch (word) {
        case Word::field:
            g.field = std::make_shared<Field>();
            break;
        case Word::fldrslt:
            g.link = g.field;
            break;
        case Word::b:
            g.bold = on;
            break;
        case Word::i:
            g.italic = on;
            break;
        case Word::ul:
            g.underline = on;
            break;
        case Word::ulnone:
            g.underline = false;
            break;
        case Word::strike:
            g.strike = on;
            break;
        case Word::fs:
            g.size = clamped<std::uint16_t>(parameter, defaultSize, 2, 400);
            break;
        case Word::cf:
            g.cf = parameter && *parameter >= 1 ? *parameter : 0;
            break;
        case Word::plain:
            g.bold = g.italic = g.underline = g.strike = false;
            g.size = defaultSize;
            g.cf = 0;
            break;
        // The alignment belongs to the reader, not the group: "}" does not restore it.
        case Word::pard:
        case Word::ql:
        case Word::qj:
            alignment_ = RtfAlignment::left;
            break;
        case Word::qc:
            alignment_ = RtfAlignment::center;
            break;
        case Word::qr:
            alignment_ = RtfAlignment::right;
            break;
        default:
            break;
        }
    }

    void endParagraph() {
        if (group_.destination != Destination::shown) return;
        paragraphs_.push_back({alignment_, std::move(runs_)});
        runs_.clear();
    }

    void emit(char16_t unit) {
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        const Group& g = group_;
        switch (g.destination) {
        case Destination::shown:
            show(unit);
            break;
        case Destination::skip:
            break;
        case Destination::colorTable:
            if (unit == u';') {
                colors_.push_back(pending_);
                pending_.reset();
            }
            break;
        case Destination::fieldInstruction:
            if (g.field && g.field->instruction.size() < maxInstructionUnits)
                g.field->instruction.push_back(unit);
            break;
        }
    }

    // Appends to the last run when the style is equal, compared in place: this runs per unit.
    void show(char16_t unit) {
        const Group& g = group_;
        std::optional<RtfColor> color;
        if (std::uint64_t(g.cf) < colors_.size()) color = colors_[std::size_t(g.cf)];
        static const std::optional<RtfLink> none;
        const std::optional<RtfLink>& link = g.link ? g.link->url : none;
        if (!runs_.empty()) {
            Style& last = runs_.back().style;
            if (last.bold == g.bold && last.italic == g.italic && last.underline == g.underline &&
                last.strike == g.strike && last.size == g.size && last.color == color &&
                sameLink(last.link, link)) {
                runs_.back().units.push_back(unit);
                return;
            }
        }
        runs_.push_back(Run{std::u16string(1, unit),
                            Style{g.bold, g.italic, g.underline, g.strike, g.size, color, link}});
    }

    static bool sameLink(std::optional<RtfLink>& held, const std::optional<RtfLink>& other) {
        if (!held || !other) return !held && !other;
        if (!(*held == *other)) return false;
        // Equal text at another address: take that address, so that the next unit compares
        // by address and a long link is not compared once per character.
        held = other;
        return true;
    }

    void closeGroup() {
        if (group_.instructionRoot && group_.field) {
            Field& f = *group_.field;
            if (f.urlFrom != f.instruction.size()) {
                f.urlFrom = f.instruction.size();
                std::optional<std::string> target = hyperlinkTarget(f.instruction);
                f.url.reset();
                if (isSafeLink(target)) f.url = RtfLink(std::move(*target));
            }
        }
        // An unmatched "}" leaves the group as it is.
        if (stack_.empty()) return;
        stack_.pop(group_);
    }

    // Lone surrogates become U+FFFD; a pair cut between two runs stays whole in the first.
    static RtfParagraph finished(Paragraph& paragraph) {
        std::u16string all;
        for (const Run& run : paragraph.runs) all += run.units;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (isHigh(all[i]) && i + 1 < all.size() && isLow(all[i + 1])) {
                ++i;
            } else if (isHigh(all[i]) || isLow(all[i])) {
                all[i] = replacement;
            }
        }
        RtfParagraph out{paragraph.alignment, {}};
        std::size_t start = 0;
        std::size_t end = 0;
        for (const Run& run : paragraph.runs) {
            end += run.units.size();
            std::size_t cut = std::max(start, end);
            if (cut < all.size() && isHigh(all[cut - 1]) && isLow(all[cut])) ++cut;
            if (cut > start) {
                const Style& s = run.style;
                out.runs.push_back(
                    RtfRun{utf8Of(std::u16string_view(all).substr(start, cut - start)), s.bold,
                           s.italic, s.underline, s.strike, s.size, s.color, s.link});
            }
            start = cut;
        }
        return out;
    }

    ByteView in_;
    std::size_t pos_ = 0;
    Group group_;
    GroupStack stack_;
    std::vector<Paragraph> paragraphs_;
    std::vector<Run> runs_;
    RtfAlignment alignment_ = RtfAlignment::left;
    std::vector<std::optional<RtfColor>> colors_;
    std::optional<RtfColor> pending_;
    int skipCount_ = 0;
    bool star_ = false;
};

} // namespace

RtfDocument parse(ByteView bytes) {
    return Reader(bytes).read();
}

} // namespace vantrelle::Rtf
