// The Library's own disks: new disks, the welcome disk, and every change of a held disk.

#include "app/Library/Library.h"

#include "app/Label/LabelArt.h"
#include "app/Library/AppError.h"
#include "app/Library/ContactBook.h"
#include "app/Library/WelcomeDisk.h"
#include "core/Rtf.h"

namespace vantrelle {

namespace {

// The rounds of re-making the welcome disk until its id gives it the welcome shell colour:
// each round misses with odds 9 in 10, so 200 all miss about once in 10^9 welcomes.
constexpr int shellRounds = 200;

} // namespace

std::optional<qsizetype> Library::mint() {
    if (!key_) return std::nullopt;
    try {
        Disk disk = Disk::mint(*key_, LabelArt::newDiskLabel());
        held_.write(disk);
        holdFirst(disk);
        return 0;
    } catch (const std::exception& error) {
        setProblem(sentenceOf(error));
        return std::nullopt;
    }
}

QFuture<void> Library::welcome() {
    if (!key_) return QtFuture::makeReadyFuture();
    // Written before anything else, so that a welcome that fails is not tried again.
    if (!folder_.noteWelcome()) return QtFuture::makeReadyFuture();
    const KeyPair key = *key_;
    try {
        // Every round uses the same label: the picture is drawn once, not 200 times.
        const Bytes label = welcomeLabel();
        Disk disk = Disk::mint(key, label);
        for (int round = 0; round < shellRounds && !WelcomeDisk::hasShell(disk.idHex()); ++round)
            disk = Disk::mint(key, label);
        disk.volume().setReadme(
            Rtf::fromPlainText(WelcomeDisk::readmeText(help_.email).toStdString()));
        held_.write(disk);
        holdFirst(disk);
    } catch (const std::exception& error) {
        folder_.noteWelcomeFinished();
        setProblem(sentenceOf(error));
        return QtFuture::makeReadyFuture();
    }
    return addHelpContact();
}

void Library::finishWelcome() {
    // Whether the help contact is known already needs the contacts, which nothing read yet.
    contacts_->reload().then(this, [this] { addHelpContact(); });
}

QFuture<void> Library::addHelpContact() {
    std::optional<PublicKey> helpKey;
    try {
        helpKey = PublicKey::fromText(help_.key.toStdString());
    } catch (const std::exception& error) {
        folder_.noteWelcomeFinished();
        setProblem(sentenceOf(error));
        return QtFuture::makeReadyFuture();
    }
    if (*helpKey == key_->publicKey() || !contacts_ || contacts_->person(*helpKey)) {
        folder_.noteWelcomeFinished();
        return QtFuture::makeReadyFuture();
    }
    // The welcome is finished only once the contact is stored, or its failure reported: a
    // process that ends before leaves it to the next start.
    return contacts_->name(*helpKey, help_.name)
        .then(this,
              [this] {
                  folder_.noteWelcomeFinished();
                  contacts_->reload();
              })
        .onFailed(this, [this](const std::exception& error) {
            folder_.noteWelcomeFinished();
            setProblem(sentenceOf(error));
        });
}

bool Library::change(const QString& name, const DiskEdit& edit) {
    if (!key_) return false;
    const std::optional<qsizetype> at = index(name);
    if (!at) return false;
    Disk changed = disks_[size_t(*at)].disk;
    try {
        edit(changed, *key_);
        held_.write(changed);
    } catch (const std::exception& error) {
        setProblem(sentenceOf(error));
        return false;
    }
    // The name, and so the order, stay: an edit never adds a hop.
    disks_[size_t(*at)].disk = std::move(changed);
    emit disksChanged();
    return true;
}

bool Library::setLabel(const QString& name, Bytes pixels, const LabelDraft& draft) {
    if (!change(name, DiskEdits::setLabel(std::move(pixels)))) return false;
    try {
        held_.writeDraft(name, draft.encode());
    } catch (const std::exception& error) {
        // The label itself is stored; an old draft left behind no longer matches it, and the
        // label editor then starts from the label alone.
        setProblem(sentenceOf(error));
    }
    return true;
}

Bytes Library::welcomeLabel() {
    return WelcomeDisk::label();
}

} // namespace vantrelle
