/*
 * Turns the bytes of a contacts file into sorted entries and back, and changes the file by
 * rewriting it whole. Bytes are decoded, cut into lines and parsed one line at a time, and the
 * accepted entries are then sorted. Plain reading answers an `AppError` or bad UTF-8 with an empty
 * list, while a change reads through a stricter path that throws instead. Nothing is cached
 * between calls, so each change starts from the file as it stands.
 */
#include "app/Library/ContactsFile.h"
#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "core/DiskError.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

namespace vantrelle::ContactsFile {

namespace {

// Splitting and the name check in `store` share this set, so a name that was accepted cannot break
// its line when read back.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

std::optional<QString> decoded(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // Asked only after the conversion, because bad bytes become replacement characters in the text
    // and show up as an error only here.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void parseLine(QStringView line, std::vector<Entry>& entries) {
    qsizetype from = 0;
    while (from < line.size() && line[from] == u'\t') ++from;
    qsizetype tab = line.indexOf(u'\t', from);
    // The name cannot be empty, since `from` stands on a character that is not a tab. For
    // "\tAnn\tK1", `from` is 1 and `tab` is 4, so the name is "Ann" and the key text "K1".
    if (tab < 0 || tab + 1 == line.size()) return;
    try {
        entries.push_back({line.sliced(from, tab - from).toString(),
                           PublicKey::fromText(line.sliced(tab + 1).toUtf8().toStdString())});
    } catch (const VantrelleError&) {
        // A key with a typo is skipped like any other line that is not an entry.
    }
}

std::vector<Entry> entriesOf(const QString& text) {
    std::vector<Entry> entries;
    qsizetype start = 0;
    // Runs one step past the end so that a last line without a break is parsed too. In
    // "Ann\tK1\r\nBob\tK2" the CR at 6 ends the first line, the LF is stepped over, and the second
    // runs from 8 to the end at 14.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isLineBreak(text[at])) continue;
        parseLine(QStringView(text).sliced(start, at - start), entries);
        // CR LF is one break.
        if (at + 1 < text.size() && text[at] == u'\r' && text[at + 1] == u'\n') ++at;
        start = at + 1;
    }
    sortByName(entries, [](const Entry& entry) -> const QString& { return entry.name; });
    return entries;
}

// What a change starts from. Unlike `read`, a file that is there but cannot be read stops the
// change: rewriting it from nothing would throw its entries away.
std::vector<Entry> readForChange(const QString& path) {
    std::optional<QByteArray> bytes = PrivateFiles::read(path, maximumBytes);
    if (!bytes) return {};
    std::optional<QString> text = decoded(*bytes);
    if (!text)
        throw AppError(QStringLiteral("The contacts file is not UTF-8 text, so it was left as it "
                                      "is. Correct or remove it, then try again."));
    return entriesOf(*text);
}

void write(const QString& path, const std::vector<Entry>& entries) {
    try {
        PrivateFiles::write(path, format(entries));
    } catch (const AppError& error) {
        throw unsaved(QStringLiteral("The contacts file"), error.sentence());
    }
}

} // namespace

NameOrder::NameOrder() : collator_(QLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

std::vector<Entry> parse(QByteArrayView bytes) {
    std::optional<QString> text = decoded(bytes);
    return text ? entriesOf(*text) : std::vector<Entry>();
}

std::vector<Entry> read(const QString& path) {
    try {
        std::optional<QByteArray> bytes = PrivateFiles::read(path, maximumBytes);
        return bytes ? parse(*bytes) : std::vector<Entry>();
    } catch (const AppError&) {
        return {};
    }
}

// Nothing is escaped, so a name must hold no tab or line break to read back the same.
QByteArray format(const std::vector<Entry>& entries) {
    QByteArray bytes;
    for (const Entry& entry : entries)
        bytes += entry.name.toUtf8() + '\t' + QByteArray::fromStdString(entry.key.text()) + '\n';
    return bytes;
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

void store(const QString& path, const PublicKey& key, const QString& name) {
    QString trimmed = trimSpacesAndTabs(name);
    // Checked before the folder or file is touched, so a refused name leaves no trace.
    if (std::any_of(trimmed.begin(), trimmed.end(),
                    [](QChar c) { return c == u'\t' || isLineBreak(c); }))
        throw AppError(QStringLiteral("A name cannot contain a tab or a line break."));
    PrivateFiles::makeFolder(QFileInfo(path).path());
    std::vector<Entry> entries = readForChange(path);
    // Matches by case folding, not by the locale's collator: storing "ann" drops both "Ann" and
    // "ANN".
    std::erase_if(entries, [&](const Entry& entry) {
        return entry.name.compare(trimmed, Qt::CaseInsensitive) == 0;
    });
    entries.push_back({trimmed, key});
    sortByName(entries, [](const Entry& entry) -> const QString& { return entry.name; });
    write(path, entries);
}

// The name is not trimmed, because parsing keeps spaces around names and the match must be exact.
void remove(const QString& path, const QString& name) {
    std::vector<Entry> entries = readForChange(path);
    std::erase_if(entries, [&](const Entry& entry) { return entry.name == name; });
    write(path, entries);
}

} // namespace vantrelle::ContactsFile
