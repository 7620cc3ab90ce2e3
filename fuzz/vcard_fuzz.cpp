// Contact cards from anywhere: the reader takes any bytes without failing, and a card it
// reads keeps every byte a change does not touch: removing nothing gives the card's bytes,
// and a key added comes off again to the byte.

#include "platform/contacts/VCard.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vantrelle::VCard;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<VCard> card = VCard::parse(bytes);
    if (!card) return 0;
    (void)card->fullName();
    (void)card->organization();
    (void)card->emails();
    const QString added = QStringLiteral("wembix:added-by-the-fuzzer");
    // Removing the entry again would take a URL the card had of the same value too.
    if (card->urls().contains(added)) return 0;
    if (card->withoutUrls([](const QString&) { return false; }) != bytes) std::abort();
    const std::optional<VCard> changed = VCard::parse(card->withUrl("Vantrelle", added));
    if (!changed) std::abort();
    QStringList urls = changed->urls();
    QStringList expected = card->urls() + QStringList{added};
    urls.sort();
    expected.sort();
    if (urls != expected) std::abort();
    if (changed->withoutUrls([&](const QString& url) { return url == added; }) != bytes)
        std::abort();
    return 0;
}
