#include "app/Window/DiskPanel/DiskPanel.h"

#include "app/Label/LabelArt.h"
#include "app/Label/LabelDraft.h"
#include "app/Label/LabelEditor.h"
#include "app/Label/StickerModel.h"
#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/SavedFile.h"
#include "app/Library/TemporaryFolders.h"
#include "app/Library/Words.h"
#include "app/Readme/LinkPrompt.h"
#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Window/DiskPanel/AttachmentList.h"
#include "app/Window/DiskPanel/History/HistorySheet.h"
#include "app/Window/Sending/SendSheet.h"
#include "app/Window/Shared/PanelStyle.h"
#include "core/Format.h"
#include "core/Volume.h"
#include "platform/desktop/Alert.h"
#include "platform/desktop/HandOver.h"
#include "platform/desktop/SheetQueue.h"
#include "platform/desktop/ThemeIcon.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

constexpr int padding = 16;
constexpr int spacing = 12;
constexpr int thumbnailWidth = 84;
constexpr int thumbnailHeight = 65;
constexpr int readmeMinimumHeight = 160;
// The drop tint: the accent colour at 8 % opacity.
constexpr int dropTintAlpha = 20;
// A label draft holds the label's layers as pictures; no draft the editor writes comes near
// this, and a larger file is no draft of ours.
constexpr qint64 draftLimit = 64 * 1024 * 1024;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The front of the label (rows 73 to 319), stretched into the header's frame with a hairline
// inside its edge; none when the pixels are no label.
std::optional<QPixmap> thumbnailOf(const Bytes& pixels, const QColor& border) {
    const std::optional<QImage> label = LabelArt::image(pixels);
    if (!label) return std::nullopt;
    const QImage crop =
        label->copy(0, Format::labelFrontFirstRow, Format::labelWidth, Format::labelFrontRows);
    if (crop.isNull()) return std::nullopt;
    QPixmap picture = QPixmap::fromImage(crop.scaled(
        thumbnailWidth, thumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QPainter painter(&picture);
    painter.setPen(border);
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

// Three dots in a ring, for desktops whose icon theme has no "more" icon.
void drawMore(QPainter& painter) {
    const QColor ink = painter.pen().color();
    painter.setPen(QPen(ink, 1.2));
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    for (double x : {4.8, 8.0, 11.2}) painter.drawEllipse(QPointF(x, 8), 1.1, 1.1);
}

// Whether a drag carries at least one file of this machine.
bool carriesFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (DiskPanel::localPath(url)) return true;
    return false;
}

// A new folder in the temporary folder for a copy of the attachment `name` to open.
QString madeToOpen(const QString& name) {
    try {
        return TemporaryFolders::make({name}, TemporaryFolders::Names::outside);
    } catch (const AppError& error) {
        // Where others could take every folder made, the user learns what to do about it.
        const std::optional<QString> cause = TemporaryFolders::openToOthers();
        if (!cause || error.sentence() != *cause) throw;
        throw AppError(QStringLiteral("Vantrelle cannot make a folder of its own in the temporary "
                                      "folder %1, where it puts the copy of “%2” to open: %3. Set "
                                      "TMPDIR to a folder of your own and start Vantrelle again.")
                           .arg(TemporaryFolders::root(), name, *cause));
    }
}

} // namespace

DiskPanel::DiskPanel(Library& library, HeldDisk held, DiskRequestSlot& request, QWidget* parent)
    : QWidget(parent), library_(library), held_(std::move(held)), request_(request) {
    setObjectName(QStringLiteral("diskPanel"));
    setMinimumWidth(400);
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addLayout(makeHeader());
    column->addLayout(makeActions());
    column->addWidget(divider(this));
    column->addWidget(makeReadmeBox(), 1);
    column->addWidget(makeAttachmentsSection());

    connect(&request_, &DiskRequestSlot::changed, this, [this] {
        if (isVisible()) answer();
    });
    // The version count and the sender's name follow the Library and the contacts.
    connect(&library_, &Library::disksChanged, this, &DiskPanel::redraw);
    if (ContactBook* contacts = library_.contacts())
        connect(contacts, &ContactBook::peopleChanged, this, &DiskPanel::redraw);

    redraw();
    buildReadme(held_.disk.volume().sharedReadme());
}

// The label's front beside where the disk came from, what is on it, and which disk it is.
QLayout* DiskPanel::makeHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(spacing);
    thumbnail_ = new QLabel(this);
    thumbnail_->setObjectName(QStringLiteral("thumbnail"));
    thumbnail_->setFixedSize(thumbnailWidth, thumbnailHeight);
    header->addWidget(thumbnail_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // The panel keeps its width whatever the texts say: a long name or version line wraps.
    origin_ = panelStyle::headline(QString(), this);
    origin_->setObjectName(QStringLiteral("origin"));
    origin_->setTextFormat(Qt::PlainText);
    origin_->setWordWrap(true);
    summary_ = panelStyle::paragraph(QString(), this);
    summary_->setObjectName(QStringLiteral("summary"));
    panelStyle::callout(summary_);
    panelStyle::secondary(summary_);
    versionLine_ = panelStyle::paragraph(QString(), this);
    versionLine_->setObjectName(QStringLiteral("versionLine"));
    panelStyle::caption(versionLine_);
    panelStyle::monospaced(versionLine_);
    panelStyle::secondary(versionLine_);
    texts->addWidget(origin_);
    texts->addWidget(summary_);
    texts->addWidget(versionLine_);
    header->addLayout(texts, 1);
    return header;
}

// The actions on the disk, at their natural size, the rarer and destructive ones in a menu.
QLayout* DiskPanel::makeActions() {
    auto* actions = new QHBoxLayout;
    QPushButton* attach =
        panelStyle::button(QStringLiteral("Attach…"), QStringLiteral("attach"), this);
    QPushButton* label =
        panelStyle::button(QStringLiteral("Edit label"), QStringLiteral("editLabel"), this);
    QPushButton* send = panelStyle::button(QStringLiteral("Send…"), QStringLiteral("send"), this);
    send->setToolTip(Words::sendHelp);
    QPushButton* history =
        panelStyle::button(QStringLiteral("History"), QStringLiteral("history"), this);
    for (QWidget* control :
         std::initializer_list<QWidget*>{attach, label, send, history, makeMoreButton()})
        actions->addWidget(control);
    actions->addStretch();
    connect(attach, &QPushButton::clicked, this, &DiskPanel::pickFiles);
    connect(label, &QPushButton::clicked, this, [this] {
        showSheet({DiskSheet::Kind::label, std::nullopt});
    });
    connect(send, &QPushButton::clicked, this, [this] {
        showSheet({DiskSheet::Kind::send, std::nullopt});
    });
    connect(history, &QPushButton::clicked, this, [this] {
        showSheet({DiskSheet::Kind::history, std::nullopt});
    });
    return actions;
}

QToolButton* DiskPanel::makeMoreButton() {
    auto* more = new QToolButton(this);
    more->setObjectName(QStringLiteral("more"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    // The dots say there is a menu; the arrow Qt adds would say it twice.
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    more->setIcon(desktop::themeIcon("view-more-symbolic", drawMore));
    more->setAccessibleName(QStringLiteral("More"));
    auto* menu = new QMenu(more);
    QAction* eraseItem = menu->addAction(QStringLiteral("Erase Contents…"));
    eraseItem->setObjectName(QStringLiteral("erase"));
    QAction* binItem = menu->addAction(QStringLiteral("Throw Away…"));
    binItem->setObjectName(QStringLiteral("throwAway"));
    more->setMenu(menu);
    connect(eraseItem, &QAction::triggered, this, &DiskPanel::confirmErase);
    connect(binItem, &QAction::triggered, this, &DiskPanel::confirmBin);
    return more;
}

// The room the README editor takes, made anew for each version; and the prompt a Ctrl+clicked
// link of the README waits in for the user's answer.
QWidget* DiskPanel::makeReadmeBox() {
    readmeBox_ = new QWidget(this);
    readmeBox_->setMinimumHeight(readmeMinimumHeight);
    auto* readmeLayout = new QVBoxLayout(readmeBox_);
    readmeLayout->setContentsMargins(0, 0, 0, 0);
    linkPrompt_ = new LinkPrompt(this, [this](const QUrl& url) {
        handToDesktop(url, Words::noProgramForLink);
        return true;
    });
    return readmeBox_;
}

// "Attached" and the list of attachments, shown while the disk has any.
QWidget* DiskPanel::makeAttachmentsSection() {
    attachmentsSection_ = new QWidget(this);
    auto* section = new QVBoxLayout(attachmentsSection_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(spacing);
    section->addWidget(divider(attachmentsSection_));
    section->addWidget(panelStyle::headline(QStringLiteral("Attached"), attachmentsSection_));
    attachments_ = new AttachmentList(attachmentsSection_);
    section->addWidget(attachments_);
    connect(attachments_, &AttachmentList::opening, this, &DiskPanel::open);
    connect(attachments_, &AttachmentList::savingAs, this, &DiskPanel::saveAs);
    connect(attachments_, &AttachmentList::removing, this, &DiskPanel::remove);
    return attachmentsSection_;
}

DiskPanel::~DiskPanel() {
    // The editor saves an edit it has not saved yet as it goes; the panel must still be whole
    // when the Library tells it of that change.
    delete readme_.data();
}

void DiskPanel::setHeld(HeldDisk held) {
    const bool renamed = HeldDisk::name(held.disk) != name();
    held_ = std::move(held);
    redraw();
    // A new version is a new README: the editor reads it only when it is made.
    if (renamed) buildReadme(held_.disk.volume().sharedReadme());
}

ReadmeEditor* DiskPanel::readmeEditor() const {
    return readme_;
}

QString DiskPanel::name() const {
    return HeldDisk::name(held_.disk);
}

QString DiskPanel::origin(const Disk& disk, const ContactBook* contacts) {
    if (disk.chain().empty()) return QStringLiteral("Made by you");
    const PublicKey& sender = disk.chain().back().from();
    if (contacts)
        if (std::optional<Person> person = contacts->person(sender))
            return QStringLiteral("From ") + person->name;
    return QStringLiteral("From ") + QString::fromStdString(sender.shortForm());
}

QString DiskPanel::summary(const Volume& volume) {
    const std::size_t count = volume.attachments().size();
    return (volume.readme().empty() ? QStringLiteral("No README, ")
                                    : QStringLiteral("A README, ")) +
           (count == 1 ? QStringLiteral("1 attachment")
                       : QString::number(count) + QStringLiteral(" attachments"));
}

QString DiskPanel::versionLine(const Disk& disk, qsizetype versions) {
    QString line = QStringLiteral("Disk ") + QString::fromStdString(disk.idHex().substr(0, 8));
    if (versions >= 2)
        line +=
            QStringLiteral(", one of ") + QString::number(versions) + QStringLiteral(" versions");
    return line;
}

QString DiskPanel::freeText(const Volume& volume) {
    return QLocale().toString(qulonglong(volume.freeBytes())) + QStringLiteral(" bytes free.");
}

std::optional<QByteArray> DiskPanel::localPath(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    // The encoded path keeps bytes that are not UTF-8 as they are; decoding it as text would
    // put replacement characters in their place and name another file.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty() || path.contains('\0')) return std::nullopt;
    return path;
}

void DiskPanel::redraw() {
    const Disk& disk = held_.disk;
    // Borrowed: the held disk keeps its label as stored bytes, and pixels made for the panel and
    // kept would stay with it long after it is put back, for every disk ever taken out.
    const std::optional<QPixmap> thumbnail =
        thumbnailOf(*disk.label().sharedPixels().lend(), palette().color(QPalette::Mid));
    thumbnail_->setVisible(thumbnail.has_value());
    thumbnail_->setPixmap(thumbnail.value_or(QPixmap()));
    origin_->setText(origin(disk, library_.contacts()));
    summary_->setText(summary(disk.volume()) + QStringLiteral(". ") + freeText(disk.volume()));
    versionLine_->setText(versionLine(disk, library_.versions(disk)));
    const std::vector<Attachment>& attached = disk.volume().attachments();
    attachments_->showAttachments(attached);
    attachmentsSection_->setVisible(!attached.empty());
}

void DiskPanel::buildReadme(const SharedBytes& original) {
    // The editor going away saves what it has not saved yet, under the name it was made for.
    delete readme_.data();
    const QString name = this->name();
    readme_ = new ReadmeEditor(
        original, nullptr, [this](const QString& link) { linkPrompt_->setLink(link); }, readmeBox_,
        nullptr, name);
    // What was typed while the README was opening is saved once it is in, also after the
    // editor has gone: then only over the README it was typed over, never over one erased or
    // taken in since, and only while the Library is there.
    readme_->setOnSave([library = QPointer<Library>(&library_), name, typedOver = original,
                        editor = QPointer<ReadmeEditor>(readme_)](const Bytes& rtf) mutable {
        if (!library) return false;
        if (!editor) {
            const std::optional<qsizetype> at = library->index(name);
            if (!at ||
                !library->disks()[std::size_t(*at)].disk.volume().sharedReadme().sameAs(typedOver))
                return false;
        }
        if (!library->change(name, DiskEdits::saveReadme(rtf))) return false;
        // Once a save is in, the editor has its README: nothing is left to save after it has
        // gone, and the README it opened need not be kept for that.
        typedOver = {};
        return true;
    });
    readme_->setObjectName(QStringLiteral("readme"));
    readmeBox_->layout()->addWidget(readme_);
    // Files dropped on the text are attached like files dropped anywhere else on the panel.
    readme_->textView()->viewport()->installEventFilter(this);
}

bool DiskPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only drags are of interest. The viewport also reports events while the editor around it
    // is being destroyed, when the editor must no longer be looked at.
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return false;
    if (!readme_ || watched != readme_->textView()->viewport()) return false;
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!carriesFiles(drag->mimeData())) return false;
        drag->acceptProposedAction();
        setDropping(true);
        return true;
    }
    case QEvent::DragLeave:
        setDropping(false);
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!carriesFiles(drop->mimeData())) return false;
        dropEvent(drop);
        return true;
    }
    default:
        return false;
    }
}

void DiskPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    answer();
}

void DiskPanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!dropping_) return;
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(dropTintAlpha);
    QPainter(this).fillRect(rect(), tint);
}

void DiskPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesFiles(event->mimeData())) return;
    event->acceptProposedAction();
    setDropping(true);
}

void DiskPanel::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropping(false);
}

void DiskPanel::dropEvent(QDropEvent* event) {
    setDropping(false);
    event->acceptProposedAction();
    attach(*event->mimeData());
}

void DiskPanel::setDropping(bool dropping) {
    if (dropping == dropping_) return;
    dropping_ = dropping;
    update();
}

void DiskPanel::answer() {
    const std::optional<DiskRequest> request = request_.value();
    if (!request) return;
    // Cleared first, so that the same command given again is a new request.
    request_.set(std::nullopt);
    switch (request->kind) {
    case DiskRequest::Kind::attach:
        pickFiles();
        break;
    case DiskRequest::Kind::label:
        showSheet({DiskSheet::Kind::label, std::nullopt});
        break;
    case DiskRequest::Kind::history:
        showSheet({DiskSheet::Kind::history, std::nullopt});
        break;
    case DiskRequest::Kind::send:
        showSheet({DiskSheet::Kind::send, request->to});
        break;
    }
}

void DiskPanel::pickFiles() {
    present([this]() -> QDialog* {
        auto* chooser = new QFileDialog(this, QStringLiteral("Attach"));
        chooser->setObjectName(QStringLiteral("attachChooser"));
        chooser->setFileMode(QFileDialog::ExistingFiles);
        chooser->setAcceptMode(QFileDialog::AcceptOpen);
        chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
        connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
            if (result != QDialog::Accepted) return;
            // As URLs, so that a chooser that gives names as the file system's bytes keeps them.
            QByteArrayList paths;
            for (const QUrl& url : chooser->selectedUrls())
                if (std::optional<QByteArray> path = localPath(url)) paths << *path;
            if (!paths.isEmpty()) put(name(), paths);
        });
        return chooser;
    });
}

void DiskPanel::attach(const QMimeData& data) {
    QByteArrayList paths;
    for (const QUrl& url : data.urls())
        if (std::optional<QByteArray> path = localPath(url)) paths << *path;
    if (paths.isEmpty()) return;
    // The drop is answered first; the files go to the disk that was in hand when it happened,
    // also when the panel has gone by then.
    QTimer::singleShot(0, &library_, [library = &library_, name = name(), paths] {
        library->change(name, DiskEdits::addFiles(paths));
    });
}

void DiskPanel::put(const QString& name, const QByteArrayList& paths) {
    library_.change(name, DiskEdits::addFiles(paths));
}

void DiskPanel::open(const std::string& attachment) {
    const Attachment* file = held_.disk.volume().find(attachment);
    if (!file) return;
    try {
        // The name becomes one file name inside the new folder and nothing else: the disk's
        // own name rules refuse "..", slashes and control characters. The sender chose it, so it
        // may be any other name, one of the folder's own files' included.
        Volume::checkName(attachment);
        const QString name = QString::fromStdString(attachment);
        const QString folder = madeToOpen(name);
        const QString path = folder + u'/' + name;
        PrivateFiles::write(path,
                            QByteArrayView(file->data().data(), qsizetype(file->data().size())));
        // What the desktop makes of it is its own affair, once it has found a program for it.
        handToDesktop(QUrl::fromLocalFile(path),
                      Words::noProgramForFile(QString::fromStdString(attachment)));
    } catch (const std::exception& error) {
        library_.setProblem(sentenceOf(error));
    }
}

void DiskPanel::handToDesktop(const QUrl& url, const QString& failure) {
    if (opener_) {
        opener_(url);
        return;
    }
    // Said even once the panel has gone: the user chose to open it and waits for it.
    desktop::openUrl(url, &library_,
                     [library = &library_, failure] { library->setProblem(failure); });
}

void DiskPanel::saveAs(const std::string& attachment) {
    const Attachment* file = held_.disk.volume().find(attachment);
    if (!file) return;
    const QByteArray data(reinterpret_cast<const char*>(file->data().data()),
                          qsizetype(file->data().size()));
    present([this, attachment, data]() -> QDialog* {
        auto* chooser = new QFileDialog(this, QStringLiteral("Save As"));
        chooser->setObjectName(QStringLiteral("saveChooser"));
        chooser->setAcceptMode(QFileDialog::AcceptSave);
        chooser->setFileMode(QFileDialog::AnyFile);
        chooser->selectFile(QString::fromStdString(attachment));
        connect(chooser, &QFileDialog::finished, this, [this, chooser, data](int result) {
            if (result != QDialog::Accepted || chooser->selectedFiles().isEmpty()) return;
            try {
                SavedFile::write(chooser->selectedFiles().first(), data);
            } catch (const AppError& error) {
                library_.setProblem(error.sentence());
            }
        });
        return chooser;
    });
}

void DiskPanel::remove(const std::string& attachment) {
    library_.change(name(), DiskEdits::removeAttachment(QString::fromStdString(attachment)));
}

void DiskPanel::showSheet(const DiskSheet& sheet) {
    present([this, sheet] { return makeSheet(sheet); });
}

QDialog* DiskPanel::makeSheet(const DiskSheet& sheet) {
    QDialog* dialog = nullptr;
    switch (sheet.kind) {
    case DiskSheet::Kind::send:
        // The send takes the disk as the Library holds it and then drops the held copy: an
        // edit still waiting to be saved would be lost with it. When it cannot be saved, the
        // Library's alert says why and nothing is sent.
        if (readme_) readme_->saveNow();
        if (readme_ && readme_->isSavePending()) return nullptr;
        dialog = new SendSheet(library_, name(), sheet.to, this);
        break;
    case DiskSheet::Kind::label:
        dialog = makeLabelSheet();
        break;
    case DiskSheet::Kind::history:
        dialog = new HistorySheet(library_, held_.disk, nullptr, this);
        dialog->setObjectName(QStringLiteral("historySheet"));
        break;
    }
    sheet_ = sheet;
    sheetDialog_ = dialog;
    return dialog;
}

QDialog* DiskPanel::makeLabelSheet() {
    const QString name = this->name();
    // A missing, unreadable or damaged draft is no draft: the editor starts from the label.
    std::optional<LabelDraft> draft;
    try {
        if (std::optional<QByteArray> bytes = PrivateFiles::read(
                library_.draftPath(name), draftLimit, PrivateFiles::Links::refuse))
            draft = LabelDraft::decode(
                ByteView(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                         std::size_t(bytes->size())));
    } catch (const AppError&) {
    }
    auto model = std::make_unique<StickerModel>(*held_.disk.label().sharedPixels().lend(), draft);
    auto* editor = new LabelEditor(
        std::move(model),
        [this, name](const Bytes& pixels, const LabelDraft& applied) {
            // A refused label leaves the editor open; the Library has said why.
            if (library_.setLabel(name, pixels, applied) && sheetDialog_) sheetDialog_->accept();
        },
        [this] {
            if (sheetDialog_) sheetDialog_->done(QDialog::Rejected);
        },
        this);
    editor->setObjectName(QStringLiteral("labelSheet"));
    return editor;
}

void DiskPanel::confirm(const QString& objectName, const QString& question, const QString& button,
                        const QString& message, std::function<void()> action) {
    present([=, this]() -> QDialog* {
        auto* ask = new QMessageBox(this);
        ask->setObjectName(objectName);
        ask->setIcon(QMessageBox::Warning);
        ask->setText(question);
        ask->setInformativeText(message);
        QPushButton* act = ask->addButton(button, QMessageBox::DestructiveRole);
        ask->setDefaultButton(ask->addButton(QMessageBox::Cancel));
        desktop::keepTitleWhole(*ask);
        connect(ask, &QMessageBox::finished, this, [ask, act, action] {
            if (ask->clickedButton() == act) action();
        });
        return ask;
    });
}

void DiskPanel::confirmErase() {
    confirm(QStringLiteral("confirmErase"),
            QStringLiteral("Erase the README and every attachment?"), QStringLiteral("Erase"),
            QStringLiteral("The label and the disk's history stay."), [this] { erase(); });
}

void DiskPanel::erase() {
    if (!library_.change(name(), DiskEdits::erase())) return;
    // The text on screen went with the rest: an edit of it still waiting must not bring it
    // back, and the editor shows the emptied README from now on.
    if (readme_) readme_->discardPendingSave();
    buildReadme({});
}

void DiskPanel::confirmBin() {
    confirm(QStringLiteral("confirmBin"), QStringLiteral("Throw this disk away?"),
            QStringLiteral("Throw Away"),
            QStringLiteral("It is gone for good. Nobody else holds it."), [this] {
                // Once the dialog is done with: the main view takes the panel away when the
                // disk has gone.
                QTimer::singleShot(0, this, [this] { library_.bin(name()); });
            });
}

void DiskPanel::present(std::function<QDialog*()> make) {
    desktop::SheetQueue::of(this).present(this, [this, make = std::move(make)]() -> QDialog* {
        QDialog* dialog = make();
        if (!dialog) return nullptr;
        onScreen_ = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (sheetDialog_ == dialog) sheet_.reset();
            if (onScreen_ == dialog) onScreen_ = nullptr;
        });
        return dialog;
    });
}

} // namespace vantrelle
