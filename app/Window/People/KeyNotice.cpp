/*
 * Switches between two pages, the notice about the user's key and a form that takes in another
 * secret key. `using_` and `message_` hold the state, and `refresh()` derives the visible page,
 * the texts and the default button from them and from the Library, so a change of state must end
 * in a call to it. A key reaches the form by pasting or from a file, which only fills the field;
 * `useThisKey()` then checks it, gives it to the Library and closes the notice through `done_`.
 */
#include "app/Window/People/KeyNotice.h"

#include "app/Library/Library.h"
#include "app/Window/People/KeyRow.h"
#include "app/Window/Shared/PanelStyle.h"
#include "core/Format.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

constexpr int noticeWidth = 600;
const QString notAKey = QStringLiteral("That isn't a Vantrelle secret key.");

} // namespace

// `library` is kept by reference and must outlive the notice. `done` must hold a callable, since
// it is called without a test for an empty function.
KeyNotice::KeyNotice(Library& library, std::function<void()> done, QWidget* parent)
    : QWidget(parent), library_(library), done_(std::move(done)) {
    setFixedWidth(noticeWidth);
    pages_ = new QStackedLayout(this);

    notice_ = new QWidget(this);
    auto* column = panelStyle::column(notice_);
    column->addWidget(panelStyle::title(QStringLiteral("Your Key"), notice_));
    column->addWidget(new KeyRow(
        library_, QStringLiteral("Give this line to anyone who should be able to send you a disk."),
        notice_));
    column->addWidget(panelStyle::headline(QStringLiteral("Your secret key"), notice_));
    place_ = panelStyle::paragraph(QString(), notice_);
    place_->setObjectName(QStringLiteral("place"));
    column->addWidget(place_);
    auto* backUp = panelStyle::paragraph(
        QStringLiteral("Back it up in whatever way suits you. If it's lost, so are the disks "
                       "addressed to it, and anyone who has it can open them. To see it, open "
                       "Your Key and choose Show Secret Key."),
        notice_);
    panelStyle::callout(backUp);
    panelStyle::secondary(backUp);
    column->addWidget(backUp);
    auto* buttons = new QHBoxLayout;
    haveKey_ = panelStyle::button(QStringLiteral("I Already Have a Key…"),
                                  QStringLiteral("haveKey"), notice_);
    ok_ = panelStyle::button(QStringLiteral("OK"), QStringLiteral("ok"), notice_);
    buttons->addWidget(haveKey_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    column->addStretch();
    pages_->addWidget(notice_);

    form_ = new QWidget(this);
    auto* formColumn = panelStyle::column(form_);
    formColumn->addWidget(panelStyle::title(QStringLiteral("Use Your Key"), form_));
    auto* paste = panelStyle::paragraph(
        QStringLiteral("Paste your secret key, the line that starts with wembix-secret:, or open a "
                       "file that has it."),
        form_);
    panelStyle::secondary(paste);
    formColumn->addWidget(paste);
    pasted_ = new QLineEdit(form_);
    pasted_->setObjectName(QStringLiteral("pasted"));
    pasted_->setPlaceholderText(QStringLiteral("wembix-secret:…"));
    panelStyle::callout(pasted_);
    panelStyle::monospaced(pasted_);
    formColumn->addWidget(pasted_);
    messageLine_ = panelStyle::paragraph(QString(), form_);
    messageLine_->setObjectName(QStringLiteral("message"));
    panelStyle::callout(messageLine_);
    panelStyle::warning(messageLine_);
    panelStyle::keepsRoom(messageLine_);
    formColumn->addWidget(messageLine_);
    auto* formButtons = new QHBoxLayout;
    auto* open =
        panelStyle::button(QStringLiteral("Open a File…"), QStringLiteral("openFile"), form_);
    auto* backButton = panelStyle::button(QStringLiteral("Back"), QStringLiteral("back"), form_);
    use_ = panelStyle::button(QStringLiteral("Use This Key"), QStringLiteral("useKey"), form_);
    formButtons->addWidget(open);
    formButtons->addStretch();
    formButtons->addWidget(backButton);
    formButtons->addWidget(use_);
    formColumn->addLayout(formButtons);
    formColumn->addStretch();
    pages_->addWidget(form_);

    connect(haveKey_, &QPushButton::clicked, this, &KeyNotice::useKeyForm);
    connect(ok_, &QPushButton::clicked, this, [this] { done_(); });
    connect(open, &QPushButton::clicked, this, &KeyNotice::openFile);
    connect(backButton, &QPushButton::clicked, this, &KeyNotice::back);
    connect(use_, &QPushButton::clicked, this, &KeyNotice::useThisKey);
    // Any of these changes may alter where the key is kept or whether the Library still holds
    // nothing, and `refresh()` reads both again. The loop deduces one type for the whole list, so
    // a signal added here must have the same signature as the others.
    for (auto changed : {&Library::keyChanged, &Library::disksChanged, &Library::outgoingChanged,
                         &Library::doorstepChanged})
        connect(&library_, changed, this, &KeyNotice::refresh);
    refresh();
}

// Lets a key be found among other words: with the prefix `wembix-secret:`, the text "My key:
// wembix-secret:abc thanks" splits into four pieces and the third is returned. The prefix must
// open the piece, in the same case, so "key=wembix-secret:abc" gives none. Only the prefix is
// checked; whether the rest is a key is for the caller to find out.
std::optional<QString> KeyNotice::secret(const QString& text) {
    // With Unicode properties on, `\s` also matches such characters as the no-break space, which
    // text copied from a web page or a letter may hold.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QString prefix = QString::fromLatin1(Format::secretKeyPrefix.data(),
                                               qsizetype(Format::secretKeyPrefix.size()));
    for (const QString& piece : text.split(whiteSpace, Qt::SkipEmptyParts))
        if (piece.startsWith(prefix, Qt::CaseSensitive)) return piece;
    return std::nullopt;
}

void KeyNotice::useKeyForm() {
    using_ = true;
    refresh();
}

void KeyNotice::back() {
    using_ = false;
    // Also refreshes, which is what brings the notice page back.
    setMessage(std::nullopt);
}

void KeyNotice::useThisKey() {
    const std::optional<QString> line = secret(pasted_->text());
    if (!line) return setMessage(notAKey);
    try {
        // Parsed only to see whether it throws; the result is dropped. Doing this apart from
        // `useKey()` lets a malformed key get the fixed sentence, while a failure to take in a
        // well-formed one is shown in the error's own words.
        KeyPair::fromSecretText(line->toStdString());
    } catch (const std::exception&) {
        return setMessage(notAKey);
    }
    try {
        library_.useKey(line->toStdString());
    } catch (const std::exception& error) {
        return setMessage(QString::fromUtf8(error.what()));
    }
    // Reached only when the Library took the key. It stays the last step, as the host closes the
    // notice in it.
    done_();
}

void KeyNotice::openFile() {
    // `open()` returns at once, so the dialog must live on the heap; it deletes itself when
    // closed, and the chosen path arrives later through the signal.
    auto* dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &KeyNotice::takeFile);
    dialog->open();
}

void KeyNotice::takeFile(const QString& path) {
    // Only a regular file of a size a key file can have is read: a device or a pipe could
    // never end, and a huge file would be read whole for one line.
    const QFileInfo info(path);
    // A file of exactly 65536 bytes still passes. Here and at the returns below, the field and the
    // message stay as they were.
    if (!info.isFile() || info.size() > largestKeyFile) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    // Asks for one byte more than the limit, so a file that has grown since its size was checked
    // yields 65537 bytes and is dropped, not cut short and searched.
    const QByteArray bytes = file.read(largestKeyFile + 1);
    if (bytes.size() > largestKeyFile) return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString, so the type must be spelled
    // out: with `auto`, the error test below would run before anything was decoded.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return;
    // Replaces whatever the field held with the key alone, or empties it when the file has none.
    // The key is not used until the user presses the button.
    pasted_->setText(secret(text).value_or(QString()));
    setMessage(pasted_->text().isEmpty() ? std::optional(notAKey) : std::nullopt);
}

void KeyNotice::setMessage(std::optional<QString> message) {
    message_ = std::move(message);
    refresh();
}

void KeyNotice::refresh() {
    place_->setText(QStringLiteral("Your secret key is kept ") + library_.keyPlace() + u'.');
    haveKey_->setVisible(library_.holdsNothing());
    messageLine_->setText(message_.value_or(QString()));
    // The line sits on the form's page, so a message is seen only while that page is up.
    messageLine_->setVisible(message_.has_value());
    pages_->setCurrentWidget(using_ ? form_ : notice_);
    // Return answers the page on screen, through its own default button alone: one dialog has
    // one default, and a button on the hidden page would take Return to nothing. A field that
    // ran the button as well would act twice on one Return.
    QPushButton* shown = using_ ? use_ : ok_;
    QPushButton* hidden = using_ ? ok_ : use_;
    hidden->setDefault(false);
    shown->setDefault(true);
}

} // namespace vantrelle
