#pragma once

// The contact cards of a vCard folder (a "vdir", as khard and vdirsyncer keep one): one card
// per ".vcf" file, in the folder itself or in one level of address-book subfolders. A card's
// id is its file's path relative to the folder ("friends/4b1f….vcf").
//
// Access is the folder's state: missing means the user has not been asked; a folder that
// cannot be read and written (or a file in its place) means refused. Asking for access makes
// the folder, private to the user.
//
// Cards come from elsewhere (other programs, synchronisation): a card file larger than
// `maximumCardBytes` or that is not a vCard is left out of the list and refused by the single
// card operations, anything but a regular file is never opened, and a scan looks at no more
// than `maximumScanEntries` folder entries. Changes are written atomically and keep every
// other line of the card as it was (see `VCard`).

#include "platform/contacts/CardStore.h"

namespace vantrelle {

class VCardFolder final : public CardStore {
  public:
    static constexpr qint64 maximumCardBytes = qint64(4) << 20;
    static constexpr int maximumScanEntries = 50'000;

    // $VANTRELLE_CONTACTS when it is set and not empty, else ~/.contacts; absolute.
    static QString defaultRoot();

    explicit VCardFolder(QString root);

    const QString& root() const { return root_; }

    Status status() const override;
    bool requestAccess() override;
    QFuture<QList<ContactCard>> enumerate(Order order) const override;
    ContactCard card(const QString& id) const override;
    void addUrl(const QString& id, const QString& label, const QString& url) override;
    void removeUrls(const QString& id,
                    const std::function<bool(const QString& url)>& matches) override;
    QString create(const NewContactCard& card) override;

  private:
    void requireAccess() const;
    QString pathOf(const QString& id) const;

    QString root_;
};

} // namespace vantrelle
