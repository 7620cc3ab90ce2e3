#include "platform/contacts/VCard.h"

#include <QSet>
#include <QStringDecoder>

namespace vantrelle {

namespace {

constexpr QByteArrayView byteOrderMark = "\xEF\xBB\xBF";

// RFC 6350 asks for lines of at most 75 bytes; readers take longer ones, but the cards we
// write keep to it.
constexpr qsizetype foldWidth = 75;

// One physical line: its content is [begin, contentEnd), its line end runs to `end`.
struct PhysicalLine {
    qsizetype begin;
    qsizetype contentEnd;
    qsizetype end;
};

PhysicalLine lineAt(const QByteArray& bytes, qsizetype begin) {
    qsizetype at = begin;
    while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    qsizetype contentEnd = at;
    if (at < bytes.size())
        at += bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
    return {begin, contentEnd, at};
}

bool continuesLine(char c) {
    return c == ' ' || c == '\t';
}

// Text values escape backslash, comma, semicolon and line breaks; a backslash before any
// other character stands for that character (some writers escape the colons of URLs).
QByteArray unescaped(QByteArrayView value) {
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            c = value[++i];
            if (c == 'n' || c == 'N') c = '\n';
        }
        out += c;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// QUOTED-PRINTABLE: "=" and two hex digits stand for a byte. Soft line breaks are joined when
// the line is read; one left open at the value's end is dropped, and any other "=" that
// starts no byte is kept as it is.
QByteArray quotedPrintable(QByteArrayView value) {
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        int high = 0;
        int low = 0;
        if (value[i] == '=' && i + 1 == value.size()) break;
        if (value[i] == '=' && i + 2 < value.size() && (high = hexDigit(value[i + 1])) >= 0 &&
            (low = hexDigit(value[i + 2])) >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The first of a structured value's parts (separated by semicolons that are not escaped).
QByteArrayView firstPart(QByteArrayView value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;
        else if (value[i] == ';')
            return value.first(i);
    }
    return value;
}

QByteArray escaped(const QString& value, bool text) {
    QByteArray out;
    QByteArray utf8 = value.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        char c = utf8[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one line break.
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (c == '\\' || (text && (c == ',' || c == ';'))) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// A content line folded at the width, never inside a UTF-8 sequence.
QByteArray folded(QByteArray line, const QByteArray& lineEnd) {
    QByteArray out;
    qsizetype width = foldWidth;
    while (line.size() > width) {
        qsizetype cut = width;
        while (cut > 1 && (quint8(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.first(cut) + lineEnd + ' ';
        line.remove(0, cut);
        width = foldWidth - 1; // the leading space counts
    }
    return out + line + lineEnd;
}

// The N of an "item<N>" group, which ties a labelled entry (`itemN.URL` with its
// `itemN.X-ABLabel`) together as address books write them; 0 for any other group.
qint64 itemNumber(const QByteArray& group) {
    if (group.size() <= 4 || group.size() > 13 || !group.first(4).toLower().startsWith("item"))
        return 0;
    qint64 n = 0;
    for (char c : group.mid(4)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool isVCardMarker(const QByteArray& value) {
    return value.trimmed().toUpper() == "VCARD";
}

// What a property's parameters say about how its value is written: QUOTED-PRINTABLE as
// "ENCODING=QUOTED-PRINTABLE" or, in vCard 2.1, the bare word; the character set of the
// value's bytes, else UTF-8.
struct ValueEncoding {
    bool quotedPrintable = false;
    QByteArray charset;
};

ValueEncoding encodingOf(QByteArrayView parameters) {
    ValueEncoding encoding;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype at = 0; at <= parameters.size(); ++at) {
        if (at < parameters.size()) {
            if (parameters[at] == '"') quoted = !quoted;
            if (quoted || parameters[at] != ';') continue;
        }
        const QByteArray parameter = parameters.sliced(start, at - start).toByteArray().trimmed();
        start = at + 1;
        const qsizetype equals = parameter.indexOf('=');
        const QByteArray key = equals < 0 ? QByteArray() : parameter.first(equals).toUpper();
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2);
        if ((key.isEmpty() || key == "ENCODING") && value.toUpper() == "QUOTED-PRINTABLE")
            encoding.quotedPrintable = true;
        else if (key == "CHARSET")
            encoding.charset = value;
    }
    return encoding;
}

bool isEndLine(const QByteArray& content) {
    const qsizetype colon = content.indexOf(':');
    return colon >= 0 && content.first(colon).trimmed().toUpper() == "END" &&
           isVCardMarker(content.sliced(colon + 1));
}

} // namespace

std::optional<VCard> VCard::parse(QByteArray bytes) {
    VCard card;
    int depth = 0;
    // A byte-order mark some editors put first is not part of the first line; it stays in
    // the bytes, so a changed card keeps it.
    qsizetype at = bytes.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    while (at < bytes.size()) {
        PhysicalLine first = lineAt(bytes, at);
        QByteArray logical = bytes.sliced(first.begin, first.contentEnd - first.begin);
        at = first.end;
        while (at < bytes.size() && continuesLine(bytes[at])) {
            PhysicalLine next = lineAt(bytes, at);
            logical += bytes.sliced(next.begin + 1, next.contentEnd - next.begin - 1);
            at = next.end;
        }

        // name[;parameters]:value, where a quoted parameter value may hold a colon.
        qsizetype nameEnd = 0;
        while (nameEnd < logical.size() && logical[nameEnd] != ';' && logical[nameEnd] != ':')
            ++nameEnd;
        qsizetype colon = nameEnd;
        for (bool quoted = false; colon < logical.size(); ++colon) {
            if (logical[colon] == '"')
                quoted = !quoted;
            else if (logical[colon] == ':' && !quoted)
                break;
        }
        if (colon >= logical.size()) continue;
        Property property;
        property.begin = first.begin;
        QByteArray fullName = logical.first(nameEnd);
        qsizetype dot = fullName.lastIndexOf('.');
        property.group = dot < 0 ? QByteArray() : fullName.first(dot);
        property.name = fullName.mid(dot + 1).toUpper();
        const ValueEncoding encoding =
            encodingOf(QByteArrayView(logical).sliced(nameEnd, colon - nameEnd));
        property.quotedPrintable = encoding.quotedPrintable;
        property.charset = encoding.charset;

        // A QUOTED-PRINTABLE value goes on over the next line after a soft line break (an
        // "=" at the line's end), whatever that line starts with. A break with nothing but
        // the card's end after it is left open rather than taking the end into the value.
        while (property.quotedPrintable && logical.endsWith('=') && at < bytes.size()) {
            PhysicalLine next = lineAt(bytes, at);
            QByteArray content = bytes.sliced(next.begin, next.contentEnd - next.begin);
            if (isEndLine(content)) break;
            logical.chop(1);
            logical += content;
            at = next.end;
        }
        property.end = at;
        property.value = logical.mid(colon + 1);

        if (property.name == "BEGIN" && isVCardMarker(property.value)) {
            if (depth++ == 0)
                card.lineEnd_ = bytes.sliced(first.contentEnd, first.end - first.contentEnd);
        } else if (depth > 0 && property.name == "END" && isVCardMarker(property.value)) {
            if (--depth == 0) {
                card.endLine_ = first.begin;
                if (card.lineEnd_.isEmpty()) card.lineEnd_ = "\r\n";
                card.bytes_ = std::move(bytes);
                return card;
            }
        } else if (depth == 1) {
            card.properties_.push_back(std::move(property));
        }
    }
    return std::nullopt;
}

QByteArray VCard::make(const NewContactCard& card, const QString& uid) {
    const QByteArray lineEnd = "\r\n";
    QString fullName = card.givenName;
    if (!card.familyName.isEmpty()) fullName += (fullName.isEmpty() ? "" : " ") + card.familyName;
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    out += folded("UID:" + escaped(uid, true), lineEnd);
    out +=
        folded("N:" + escaped(card.familyName, true) + ';' + escaped(card.givenName, true) + ";;;",
               lineEnd);
    out += folded("FN:" + escaped(fullName, true), lineEnd);
    if (!card.homeEmail.isEmpty())
        out += folded("EMAIL;TYPE=HOME:" + escaped(card.homeEmail, true), lineEnd);
    out += folded("item1.URL:" + escaped(card.url, false), lineEnd);
    out += folded("item1.X-ABLabel:" + escaped(card.urlLabel, true), lineEnd);
    return out + "END:VCARD" + lineEnd;
}

const VCard::Property* VCard::first(const char* name) const {
    for (const Property& property : properties_)
        if (property.name == name) return &property;
    return nullptr;
}

QString VCard::text(const Property& property, QByteArrayView value) {
    const QByteArray bytes =
        property.quotedPrintable ? unescaped(quotedPrintable(value)) : unescaped(value);
    if (!property.charset.isEmpty()) {
        if (std::optional<QStringConverter::Encoding> encoding =
                QStringConverter::encodingForName(property.charset.constData()))
            return QStringDecoder(*encoding).decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

QStringList VCard::valuesOf(const char* name) const {
    QStringList values;
    for (const Property& property : properties_)
        if (property.name == name) values += text(property, property.value);
    return values;
}

QString VCard::fullName() const {
    const Property* fn = first("FN");
    return fn ? text(*fn, fn->value) : QString();
}

QString VCard::organization() const {
    const Property* org = first("ORG");
    return org ? text(*org, firstPart(org->value)) : QString();
}

QStringList VCard::emails() const {
    return valuesOf("EMAIL");
}

QStringList VCard::urls() const {
    return valuesOf("URL");
}

QByteArray VCard::withUrl(const QString& label, const QString& url) const {
    QSet<qint64> used;
    for (const Property& property : properties_) used.insert(itemNumber(property.group));
    qint64 n = 1;
    while (used.contains(n)) ++n;
    QByteArray group = "item" + QByteArray::number(n);
    QByteArray entry = folded(group + ".URL:" + escaped(url, false), lineEnd_) +
                       folded(group + ".X-ABLabel:" + escaped(label, true), lineEnd_);
    const qsizetype at = insertionPoint();
    return bytes_.first(at) + entry + bytes_.sliced(at);
}

qsizetype VCard::insertionPoint() const {
    // Lines put in at a place must read as lines of their own and leave every other line
    // reading as it did: a value left open by a soft line break just before would take them
    // into itself, and a line beginning with a space or a tab just after (one that follows a
    // soft line break can) would continue them. So the entry goes before the end, or else before
    // the latest property where neither holds.
    auto fits = [&](qsizetype at, size_t next) {
        if (continuesLine(bytes_[at])) return false;
        if (next == 0) return true;
        const Property& before = properties_[next - 1];
        return before.end != at || !before.quotedPrintable || !before.value.endsWith('=');
    };
    if (fits(endLine_, properties_.size())) return endLine_;
    for (size_t i = properties_.size(); i-- > 0;)
        if (fits(properties_[i].begin, i)) return properties_[i].begin;
    return endLine_;
}

QByteArray VCard::withoutUrls(const std::function<bool(const QString& url)>& matches) const {
    std::vector<bool> removed(properties_.size());
    QSet<QByteArray> groups;
    for (size_t i = 0; i < properties_.size(); ++i) {
        const Property& property = properties_[i];
        if (property.name != "URL" || !matches(text(property, property.value))) continue;
        removed[i] = true;
        if (!property.group.isEmpty()) groups.insert(property.group.toLower());
    }
    // A group's label describes the entries of its group; once they are gone it describes
    // nothing. A group that still holds anything else keeps its label.
    QSet<QByteArray> stillHeld;
    for (size_t i = 0; i < properties_.size(); ++i) {
        const Property& property = properties_[i];
        if (!removed[i] && property.name != "X-ABLABEL") stillHeld.insert(property.group.toLower());
    }
    for (size_t i = 0; i < properties_.size(); ++i) {
        QByteArray group = properties_[i].group.toLower();
        if (groups.contains(group) && !stillHeld.contains(group)) removed[i] = true;
    }

    QByteArray out;
    out.reserve(bytes_.size());
    qsizetype kept = 0;
    for (size_t i = 0; i < properties_.size(); ++i) {
        if (!removed[i]) continue;
        out += bytes_.sliced(kept, properties_[i].begin - kept);
        kept = properties_[i].end;
    }
    return out + bytes_.sliced(kept);
}

} // namespace vantrelle
