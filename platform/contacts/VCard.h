#pragma once

// One vCard (versions 2.1, 3.0 and 4.0) as the bytes of its file. Reading takes what the
// store reports of a card; changing it gives new bytes in which every line that is not added
// or removed stays exactly as it was: folded lines, groups, parameters, escapes, properties
// nobody here knows, the line ends and anything after the card.
//
// Lines may end in CR LF, LF or CR; a line that begins with a space or a tab continues the
// one before. A leading UTF-8 byte-order mark is skipped. Values of vCard 2.1 written as
// QUOTED-PRINTABLE (soft line breaks included) and values with a CHARSET are decoded. Only the
// file's first card is read and changed; a card nested in it (a 2.1 AGENT) belongs to that property
// and is not read.

#include "platform/contacts/CardStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vantrelle {

class VCard {
  public:
    // None unless `bytes` hold a BEGIN:VCARD line with an END:VCARD line after it.
    static std::optional<VCard> parse(QByteArray bytes);
    // The bytes of a new vCard 3.0 card with the given UID, CR LF line ends and lines folded
    // at 75 bytes. Its formatted name is the given and the family name with a space between.
    static QByteArray make(const NewContactCard& card, const QString& uid);

    // FN, and ORG's first part (the organisation's name), unescaped; empty when missing.
    QString fullName() const;
    QString organization() const;
    // The values of every EMAIL and URL property, unescaped, in the card's order.
    QStringList emails() const;
    QStringList urls() const;

    // The card's bytes with `itemN.URL:url` and `itemN.X-ABLabel:label` (N the smallest
    // number no itemN group uses) inserted before END:VCARD, in the line ends of the card.
    QByteArray withUrl(const QString& label, const QString& url) const;
    // The card's bytes without every URL property whose value `matches`. When that leaves
    // the property's group with nothing but its label, the label goes too.
    QByteArray withoutUrls(const std::function<bool(const QString& url)>& matches) const;

  private:
    // One logical line of the card: bytes [begin, end) of the file, its line ends included.
    struct Property {
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArray group; // as written
        QByteArray name;  // upper case
        QByteArray value; // unfolded, still escaped and encoded
        bool quotedPrintable = false;
        QByteArray charset; // as written; UTF-8 when empty
    };

    VCard() = default;
    // `value` (the property's or a part of it) unescaped and decoded.
    static QString text(const Property& property, QByteArrayView value);
    QStringList valuesOf(const char* name) const;
    // Where `withUrl` puts its lines in.
    qsizetype insertionPoint() const;
    const Property* first(const char* name) const;

    QByteArray bytes_;
    std::vector<Property> properties_; // the card's own, BEGIN and END left out
    qsizetype endLine_ = 0;            // where the END:VCARD line begins
    QByteArray lineEnd_;
};

} // namespace vantrelle
