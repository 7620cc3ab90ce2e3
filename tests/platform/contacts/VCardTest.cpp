// Reading and changing single cards. The cards are written the way desktop address books,
// khard and older phones write them; the expected bytes of every change are the original's
// bytes with exactly the lines in question added or cut out.

#include "platform/contacts/VCard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>

namespace vantrelle {

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A desktop address book's way: CR LF, item groups with labels, escaped colons in URLs, folded
// lines.
const QByteArray addressBook = "BEGIN:VCARD\r\n"
                               "VERSION:3.0\r\n"
                               "N:Doe;Jane;;;\r\n"
                               "FN:Jane\r\n"
                               "  Doe\r\n"
                               "ORG:Acme\\, Inc.\\;Research;Lab\r\n"
                               "item1.EMAIL;type=INTERNET;type=pref:jane@example.org\r\n"
                               "EMAIL;TYPE=\"work,internet\":jane@work.example\r\n"
                               "item2.URL;type=pref:http\\://example.org/jane\r\n"
                               "item2.X-ABLabel:_$!<HomePage>!$_\r\n"
                               "item3.URL:wembix:one\r\n"
                               "item3.X-ABLabel:Vantrelle\r\n"
                               "X-UNKNOWN;X-PARAM=\"a:b\";x=1:strange\\nvalue\r\n"
                               "URL;X-NOTE=\"see: here\":https://q.example\r\n"
                               "item4.URL:WEMBIX:TW\r\n"
                               "\tO\r\n"
                               "item4.X-ABLabel:Other\r\n"
                               "NOTE:line one\\nline two\\, more\r\n"
                               "END:VCARD\r\n";

// A phone's vCard 2.1 with LF line ends, no FN, and a card nested in its AGENT property.
const QByteArray phone = "BEGIN:VCARD\n"
                         "VERSION:2.1\n"
                         "N:;;;;\n"
                         "ORG:Corner Shop\n"
                         "AGENT:\n"
                         "BEGIN:VCARD\n"
                         "FN:The Agent\n"
                         "EMAIL:agent@example.org\n"
                         "URL:wembix:agent\n"
                         "END:VCARD\n"
                         "EMAIL;INTERNET:shop@example.org\n"
                         "ITEM1.URL:wembix:three\n"
                         "END:VCARD\n";

// A phone's export of names that are not ASCII: vCard 2.1 values in QUOTED-PRINTABLE with a
// character set, soft line breaks (an "=" at the end of a line, the next line going on from
// its first byte), and a leading byte-order mark.
const QByteArray exported =
    "\xEF\xBB\xBF"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen=20=\r\n"
    "M=C3=BC=\r\n"
    " ller\r\n"
    "ORG;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:B=E4ckerei=3B Sch=F6n;Filiale\r\n"
    "EMAIL;INTERNET;ENCODING=QUOTED-PRINTABLE:j=3Dm@example.org\r\n"
    "URL;ENCODING=QUOTED-PRINTABLE:wembix:ab=\r\n"
    "cd\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:see=\r\n"
    "URL:not-a-url\r\n"
    "END:VCARD\r\n";

VCard parsed(const QByteArray& bytes) {
    std::optional<VCard> card = VCard::parse(bytes);
    EXPECT_TRUE(card.has_value()) << bytes.toStdString();
    return card.value_or(*VCard::parse("BEGIN:VCARD\r\nEND:VCARD\r\n"));
}

// `bytes` with the line that is exactly `line` (its line end included) cut out.
QByteArray without(QByteArray bytes, const QByteArray& line) {
    qsizetype at = bytes.indexOf(line);
    EXPECT_GE(at, 0) << line.toStdString();
    return bytes.remove(at, line.size());
}

TEST(VCardTest, ReadsNamesAddressesAndUrlsWhateverTheWriter) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString fullName;
        QString organization;
        QStringList emails;
        QStringList urls;
    };
    const Case cases[] = {
        {"folded lines, groups, escapes, quoted colons",
         addressBook,
         "Jane Doe",
         "Acme, Inc.;Research",
         {"jane@example.org", "jane@work.example"},
         {"http://example.org/jane", "wembix:one", "https://q.example", "WEMBIX:TWO"}},
        {"a nested card's properties are not the card's",
         phone,
         "",
         "Corner Shop",
         {"shop@example.org"},
         {"wembix:three"}},
        {"lower-case names, lone CR line ends, text around the card",
         "junk\rbegin:vcard\rfn:Ann\rurl:wembix:x\rend:vcard\rtrailer",
         "Ann",
         "",
         {},
         {"wembix:x"}},
        {"quoted-printable with character sets, soft line breaks, a byte-order mark",
         exported,
         "Jürgen Mü ller",
         "Bäckerei; Schön",
         {"j=m@example.org"},
         {"wembix:abcd"}},
        {"an equals sign that starts no byte, a break left open before the end",
         "BEGIN:VCARD\nFN;QUOTED-PRINTABLE:a=zz=3=\nq\nURL;QUOTED-PRINTABLE:wembix:y=\n"
         "END:VCARD\n",
         "a=zz=3q",
         "",
         {},
         {"wembix:y"}},
        {"a byte-order mark before the address book's card",
         "\xEF\xBB\xBF" + addressBook,
         "Jane Doe",
         "Acme, Inc.;Research",
         {"jane@example.org", "jane@work.example"},
         {"http://example.org/jane", "wembix:one", "https://q.example", "WEMBIX:TWO"}},
        {"an escaped line break in a URL",
         "BEGIN:VCARD\r\nURL:a\\nb\\\\c\r\nEND:VCARD\r\n",
         "",
         "",
         {},
         {"a\nb\\c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VCard card = parsed(c.bytes);
        EXPECT_EQ(card.fullName(), c.fullName);
        EXPECT_EQ(card.organization(), c.organization);
        EXPECT_EQ(card.emails(), c.emails);
        EXPECT_EQ(card.urls(), c.urls);
    }
}

TEST(VCardTest, RefusesWhatIsNotACard) {
    for (const char* bytes :
         {"", "FN:Ann\r\n", "BEGIN:VCARD\r\nFN:Ann\r\n", "END:VCARD\r\nBEGIN:VCARD\r\n",
          "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
          "BEGIN:VCARD\r\nAGENT:\r\nBEGIN:VCARD\r\nEND:VCARD\r\n"}) {
        EXPECT_FALSE(VCard::parse(bytes).has_value()) << bytes;
    }
}

// The new entry takes the smallest free item number and the card's own line ends; every
// other byte stays where it was, text around the card included.
TEST(VCardTest, AddingAUrlInsertsTwoLinesBeforeTheEnd) {
    struct Case {
        const char* what;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"after the address book's item1 to item4", addressBook,
         QByteArray(addressBook)
             .replace("END:VCARD\r\n", "item5.URL:wembix:new\r\n"
                                       "item5.X-ABLabel:Vantrelle\r\n"
                                       "END:VCARD\r\n")},
        {"an item number in upper case is taken, LF line ends", phone,
         QByteArray(phone).replace("ITEM1.URL:wembix:three\nEND:VCARD\n",
                                   "ITEM1.URL:wembix:three\n"
                                   "item2.URL:wembix:new\n"
                                   "item2.X-ABLabel:Vantrelle\n"
                                   "END:VCARD\n")},
        {"the gap between item1 and item3",
         "x\r\nBEGIN:VCARD\r\nitem1.TEL:1\r\nitem3.TEL:3\r\nitem02x.TEL:2\r\nEND:VCARD\r\ny",
         "x\r\nBEGIN:VCARD\r\nitem1.TEL:1\r\nitem3.TEL:3\r\nitem02x.TEL:2\r\n"
         "item2.URL:wembix:new\r\nitem2.X-ABLabel:Vantrelle\r\nEND:VCARD\r\ny"},
        {"a byte-order mark and quoted-printable lines stay", exported,
         QByteArray(exported).replace("END:VCARD\r\n", "item1.URL:wembix:new\r\n"
                                                       "item1.X-ABLabel:Vantrelle\r\n"
                                                       "END:VCARD\r\n")},
        {"before a value that a soft line break left open",
         "BEGIN:VCARD\nFN:A\nNOTE;QUOTED-PRINTABLE:x=\nEND:VCARD\n",
         "BEGIN:VCARD\nFN:A\nitem1.URL:wembix:new\nitem1.X-ABLabel:Vantrelle\n"
         "NOTE;QUOTED-PRINTABLE:x=\nEND:VCARD\n"},
        // After a soft line break a line may begin with a tab without continuing the one
        // before; lines put in before it would become the lines it continues.
        {"before an earlier value when a tab begins the one left open",
         "BEGIN:VCARD\r\nFN;QUOTED-PRINTABLE:a=\rN:b\r\tNOTE;QUOTED-PRINTABLE:c=\r\nEND:VCARD\r\n",
         "BEGIN:VCARD\r\nitem1.URL:wembix:new\r\nitem1.X-ABLabel:Vantrelle\r\n"
         "FN;QUOTED-PRINTABLE:a=\rN:b\r\tNOTE;QUOTED-PRINTABLE:c=\r\nEND:VCARD\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = parsed(c.before).withUrl("Vantrelle", "wembix:new");
        EXPECT_EQ(changed.toStdString(), c.after.toStdString());
        EXPECT_EQ(parsed(changed).urls().last(), "wembix:new");
        EXPECT_EQ(parsed(changed)
                      .withoutUrls([](const QString& url) { return url == "wembix:new"; })
                      .toStdString(),
                  c.before.toStdString());
    }

    // A value that would break the line is escaped and reads back as it was; a vCard knows
    // one kind of line break.
    QString awkward = "a\\b\r\nc,d;e\nf";
    EXPECT_EQ(parsed(parsed(addressBook).withUrl("Odd, label", awkward)).urls().last(),
              "a\\b\nc,d;e\nf");
}

TEST(VCardTest, RemovingUrlsCutsOnlyTheirLines) {
    VCard card = parsed(addressBook);
    auto is = [](const char* value) {
        return [value](const QString& url) { return url == value; };
    };

    // One key of two goes with its label; the folded one goes with all of its lines.
    QByteArray oneGone =
        without(without(addressBook, "item3.URL:wembix:one\r\n"), "item3.X-ABLabel:Vantrelle\r\n");
    EXPECT_EQ(card.withoutUrls(is("wembix:one")).toStdString(), oneGone.toStdString());
    QByteArray otherGone = without(without(addressBook, "item4.URL:WEMBIX:TW\r\n\tO\r\n"),
                                   "item4.X-ABLabel:Other\r\n");
    EXPECT_EQ(card.withoutUrls(is("WEMBIX:TWO")).toStdString(), otherGone.toStdString());
    EXPECT_EQ(card.withoutUrls(is("https://q.example")).toStdString(),
              without(addressBook, "URL;X-NOTE=\"see: here\":https://q.example\r\n").toStdString());
    // A quoted-printable URL goes with the line its soft line break continues on.
    EXPECT_EQ(
        parsed(exported).withoutUrls(is("wembix:abcd")).toStdString(),
        without(exported, "URL;ENCODING=QUOTED-PRINTABLE:wembix:ab=\r\ncd\r\n").toStdString());
    // Nothing matching gives the same bytes.
    EXPECT_EQ(card.withoutUrls(is("wembix:none")), addressBook);

    // A group that holds more than the URL and its label keeps the rest and the label.
    QByteArray shared = "BEGIN:VCARD\r\nitem1.URL:wembix:gone\r\nitem1.NOTE:stays\r\n"
                        "item1.X-ABLabel:L\r\nEND:VCARD\r\n";
    EXPECT_EQ(parsed(shared).withoutUrls(is("wembix:gone")),
              without(shared, "item1.URL:wembix:gone\r\n"));
}

// Cards from elsewhere may be cut short or garbled. Whatever still reads as a card keeps
// every byte that a change does not touch, and an entry added comes off again to the byte.
TEST(VCardTest, DamagedCardsKeepTheirBytes) {
    std::vector<QByteArray> inputs;
    std::mt19937 random(7);
    for (const QByteArray& card : {addressBook, phone, exported}) {
        for (qsizetype cut = 0; cut <= card.size(); ++cut) inputs.push_back(card.first(cut));
        const char alphabet[] = "\r\n \t:;.\"\\=,Ae";
        for (int i = 0; i < 3000; ++i) {
            QByteArray damaged = card;
            for (int n = int(random() % 4); n >= 0; --n)
                damaged[qsizetype(random() % damaged.size())] = alphabet[random() % 13];
            inputs.push_back(damaged);
        }
    }
    const QString added = "wembix:added-by-the-test";
    int read = 0;
    for (const QByteArray& bytes : inputs) {
        std::optional<VCard> card = VCard::parse(bytes);
        if (!card) continue;
        ++read;
        ASSERT_EQ(card->withoutUrls([](const QString&) { return false; }), bytes);
        std::optional<VCard> changed = VCard::parse(card->withUrl("Vantrelle", added));
        ASSERT_TRUE(changed.has_value()) << bytes.toStdString();
        // The entry goes last, unless a soft line break left the last value open.
        QStringList urls = changed->urls();
        QStringList expected = card->urls() + QStringList{added};
        urls.sort();
        expected.sort();
        ASSERT_EQ(urls, expected) << bytes.toStdString();
        ASSERT_EQ(changed->withoutUrls([&](const QString& url) { return url == added; }), bytes)
            << bytes.toStdString();
    }
    EXPECT_GT(read, 1000);
}

TEST(VCardTest, NewCardsReadBackAndKeepLinesShort) {
    struct Case {
        const char* what;
        NewContactCard card;
        QString fullName;
        QStringList emails;
    };
    const Case cases[] = {
        {"two names and an address",
         {"Zoë", "van der Berg, Jr.;x", "z@example.org", "Vantrelle", "wembix:abc"},
         "Zoë van der Berg, Jr.;x",
         {"z@example.org"}},
        {"no family name, no address", {"Ann", "", "", "Vantrelle", "wembix:abc"}, "Ann", {}},
        {"a long name of two-byte letters",
         {QString(100, u'é'), "", "", "Vantrelle", "wembix:abc"},
         QString(100, u'é'),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = VCard::make(c.card, "1234-uid");
        VCard card = parsed(bytes);
        EXPECT_EQ(card.fullName(), c.fullName);
        EXPECT_EQ(card.emails(), c.emails);
        EXPECT_EQ(card.urls(), QStringList{"wembix:abc"});
        EXPECT_TRUE(bytes.endsWith("item1.URL:wembix:abc\r\nitem1.X-ABLabel:Vantrelle\r\n"
                                   "END:VCARD\r\n"));
        for (const QByteArray& line : bytes.split('\n')) {
            EXPECT_LE(line.size(), 76) << line.toStdString(); // 75 and the CR
            EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "a letter cut in two";
        }
    }
    EXPECT_TRUE(VCard::make({"Ann", "", "", "Vantrelle", "k"}, "u").contains("\r\nUID:u\r\n"));
}

} // namespace
} // namespace vantrelle
