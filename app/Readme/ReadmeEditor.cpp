#include "app/Readme/ReadmeEditor.h"

#include "app/Readme/LinkTextView.h"
#include "app/Readme/RichText.h"
#include "core/Rtf.h"
#include "platform/desktop/Alert.h"
#include "platform/desktop/SheetQueue.h"
#include "platform/desktop/ThemeIcon.h"
#include "platform/system/FreedMemory.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrelle {
namespace {

QString linkLimit() {
    return QLocale(QLocale::English).toString(qulonglong(Rtf::maxStoredLinkLength));
}

// A longer link would be cut when the README is read back, and lost.
QString tooLongToLink() {
    return QStringLiteral("That address is too long to keep as a link: a link can be at most %1 "
                          "characters.")
        .arg(linkLimit());
}

QString pastedLinkTooLong() {
    return QStringLiteral("A pasted link was longer than %1 characters, too long to keep; its "
                          "text was pasted without it.")
        .arg(linkLimit());
}

class TimerDelay final : public SaveDelay {
  public:
    TimerDelay() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done_) done_();
        });
    }
    void start(std::chrono::milliseconds wait, std::function<void()> done) override {
        done_ = std::move(done);
        timer_.start(wait);
    }
    void cancel() override { timer_.stop(); }

  private:
    QTimer timer_;
    std::function<void()> done_;
};

std::function<void(QPainter&)> letter(const QString& text, std::function<void(QFont&)> style) {
    return [text, style](QPainter& painter) {
        QFont font = painter.font();
        font.setPixelSize(13);
        style(font);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
    };
}

std::function<void(QPainter&)> lines(Qt::Alignment alignment) {
    return [alignment](QPainter& painter) {
        const double widths[] = {12, 8, 12, 8};
        for (int i = 0; i < 4; ++i) {
            const double w = widths[i];
            const double x = alignment & Qt::AlignHCenter ? 8 - w / 2
                             : alignment & Qt::AlignRight ? 14 - w
                                                          : 2;
            painter.drawLine(QPointF(x, 3.5 + i * 3), QPointF(x + w, 3.5 + i * 3));
        }
    };
}

void chain(QPainter& painter) {
    painter.translate(8, 8);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-7, -2.5, 8, 5), 2.5, 2.5);
    painter.drawRoundedRect(QRectF(-1, -2.5, 8, 5), 2.5, 2.5);
}

QIcon inkDot(const QColor& color) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 24, 24));
    return QIcon(pixmap);
}

// What is typed where nothing says otherwise: the README's plain size.
QTextCharFormat plainTyping() {
    QTextCharFormat typing;
    typing.setFontPointSize(RichText::pointSize(Rtf::defaultSize));
    return typing;
}

// An empty text's one line is of the README's plain size, as every line of a README read in is:
// a caret moved there (by Ctrl+Home, say) takes the form of the line it is on, and would have
// what is typed next drawn at the view's own small size otherwise. No edit to undo.
void typePlainWhereEmpty(QTextDocument& text) {
    if (!text.isEmpty()) return;
    const bool undoable = text.isUndoRedoEnabled();
    text.setUndoRedoEnabled(false);
    QTextCursor(&text).setBlockCharFormat(plainTyping());
    text.setUndoRedoEnabled(undoable);
}

// Set once the application quits: its event loop brings no README in after that.
bool quitting = false;

void watchQuitting() {
    static bool watching = false;
    if (std::exchange(watching, true)) return;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        quitting = true;
        ReadmeEditor::saveWhatWasLeft();
    });
}

std::mutex readingHookMutex;
std::function<void()> readingBegun;

void readingBegins() {
    std::function<void()> hook;
    {
        const std::lock_guard lock(readingHookMutex);
        hook = readingBegun;
    }
    if (hook) hook();
}

QToolButton* toolButton(QWidget* parent, const QIcon& image, const QString& help) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(image);
    button->setToolTip(help);
    button->setFocusPolicy(Qt::NoFocus); // the caret stays in the text
    return button;
}

} // namespace

// What was typed while the README was opening, and where the caret was in it.
struct ReadmeEditor::Typed {
    QTextDocumentFragment text;
    int anchor = 0;
    int position = 0;
    QTextCharFormat typing;

    // What the view holds while the README is opening, if anything.
    static std::optional<Typed> in(const LinkTextView& view) {
        const QTextDocument& typed = *view.document();
        if (typed.isEmpty()) return std::nullopt;
        return Typed{QTextDocumentFragment(&typed), view.textCursor().anchor(),
                     view.textCursor().position(), view.currentCharFormat()};
    }

    // Put in before the README as if typed at its start, where the caret is when it opens,
    // and as one edit: one undo leaves the README as it was read. The README's first paragraph
    // keeps its own form.
    void putBefore(QTextDocument& readme) const {
        QTextCursor start(&readme);
        start.beginEditBlock();
        const QTextBlockFormat first = start.blockFormat();
        start.insertFragment(text);
        start.setBlockFormat(first);
        start.endEditBlock();
    }

    // Shown again in an empty view, as it was typed; taking it over is no edit to undo.
    void showIn(LinkTextView& view) const {
        QTextDocument& shown = *view.document();
        shown.setUndoRedoEnabled(false);
        QTextCursor(&shown).insertFragment(text);
        shown.setUndoRedoEnabled(true);
        placeCaret(view);
        if (!view.textCursor().hasSelection()) view.setCurrentCharFormat(typing);
    }

    // The caret where it was in what was typed, which starts the view's text.
    void placeCaret(LinkTextView& view) const {
        QTextCursor caret(view.document());
        caret.setPosition(anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        view.setTextCursor(caret);
    }
};

// A README read on a worker thread. The editor takes the text once the worker is done; it may
// also wait for it, or read it itself while no worker has begun (the pool may be busy with
// other work), so that it never waits for work that has not started.
struct ReadmeEditor::Reading {
    SharedBytes original;
    QColor linkColor;

    std::mutex mutex;
    std::condition_variable done;
    // Guarded by the mutex.
    bool begun = false;
    bool finished = false;
    std::unique_ptr<QTextDocument> text;

    // On the editor's thread only: the editor the README goes to, or what an editor that went
    // left to be saved with it.
    QPointer<ReadmeEditor> editor;
    struct Left {
        Typed typed;
        SaveHandler onSave;
        QString disk;
    };
    std::optional<Left> left;

    // Whether the calling thread is the one to read the README.
    bool claim() {
        const std::lock_guard lock(mutex);
        return !std::exchange(begun, true);
    }

    // The README's text now: read here while no worker has begun, or waited for.
    std::unique_ptr<QTextDocument> await() {
        if (claim()) return readmeText(original.bytes(), linkColor);
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
        std::unique_ptr<QTextDocument> read = std::move(text);
        lock.unlock();
        // Moved here from the worker thread, the text's timers are taken over by calls posted
        // to each of its objects, which the event loop has not delivered yet: the text is used
        // at once, so they are delivered now.
        QCoreApplication::sendPostedEvents(read.get(), QEvent::MetaCall);
        for (QObject* part : read->findChildren<QObject*>())
            QCoreApplication::sendPostedEvents(part, QEvent::MetaCall);
        return read;
    }
};

ReadmeEditor::ReadmeEditor(SharedBytes original, SaveHandler onSave, LinkHandler onLink,
                           QWidget* parent, std::unique_ptr<SaveDelay> delay, QString disk)
    : QWidget(parent), onSave_(std::move(onSave)), onLink_(std::move(onLink)),
      delay_(delay ? std::move(delay) : std::make_unique<TimerDelay>()), disk_(std::move(disk)) {
    auto* view = new LinkTextView(this);
    textView_ = view;
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setAcceptRichText(true);
    view->viewport()->setAutoFillBackground(false);
    // The panel shows through. Set in the palette rather than a style sheet, which would fix
    // every colour of the view: a change of the application's palette (a light or dark
    // appearance) would no longer reach it, nor the link colour of its links.
    QPalette clear = view->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(clear);

    view->onLink = onLink_;
    view->onLongLinkDropped = [this] { tellLongLinkDropped(); };
    bridge_.setTextView(view);
    // What is typed before the README is in goes into the view's own text, laid out as the
    // README's will be, so that it stays where it is when the README comes in after it.
    inset(*view->document());
    typePlainWhereEmpty(*view->document());
    view->setCurrentCharFormat(plainTyping());

    if (original.size() <= readAtOnce)
        fill(readmeText(original.bytes(), RichText::linkColor()));
    else if (!takeOver(original))
        startReading(std::move(original));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(view, 1);
}

ReadmeEditor::~ReadmeEditor() {
    // What was typed while the README is opening waits for it without the editor, and the
    // window goes on meanwhile. Once the application quits, nothing would bring the README in:
    // the editor waits for it here, as it does for an edit of the README.
    if (quitting || !leaveTyped()) saveNow();
    // The text goes with the view a moment later; a large one leaves much of the heap free.
    system::giveBackFreedMemory();
    // The text view outlives this part of the editor by a moment; it must not reach it.
    if (textView_) textView_->disconnect(this);
}

QThreadPool& ReadmeEditor::readingThread() {
    // Made on the main thread with the application, and gone with it once its reading is done.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

void ReadmeEditor::startReading(SharedBytes original) {
    auto reading = std::make_shared<Reading>();
    reading->original = std::move(original);
    reading->linkColor = RichText::linkColor();
    reading->editor = this;
    reading_ = reading;
    watchQuitting();
    showOpeningSign();

    readingThread().start([reading, main = thread()]() mutable {
        if (!reading->claim()) return;
        readingBegins();
        std::unique_ptr<QTextDocument> text =
            readmeText(reading->original.bytes(), reading->linkColor);
        text->moveToThread(main);
        {
            const std::lock_guard lock(reading->mutex);
            reading->text = std::move(text);
            reading->finished = true;
        }
        reading->done.notify_all();
        // The text comes back to the main thread through the application, which outlives every
        // editor; there it goes to the editor, or is saved with what an editor that went left.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reading = std::move(reading)] { arrived(*reading); },
            Qt::QueuedConnection);
        // What the reading used and freed stays in this pool thread's own arena otherwise.
        system::giveBackFreedMemory();
    });
}

void ReadmeEditor::showOpeningSign() {
    // In the README area, where its text will begin, until the text is in.
    auto* sign = new QLabel(QStringLiteral("Opening the README…"), textView_->viewport());
    sign->setObjectName(QStringLiteral("opening"));
    sign->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = textView_->font();
    font.setPointSizeF(plainTyping().fontPointSize());
    sign->setFont(font);
    // Quiet, as a placeholder is, in whatever palette is in use.
    sign->setForegroundRole(QPalette::PlaceholderText);
    openingSign_ = sign;
    // It keeps below what is typed meanwhile: the first letters leave the text as tall as it
    // was, the plain line's height, and only the text's contents say that it is no longer empty.
    connect(textView_->document(), &QTextDocument::contentsChanged, sign,
            [this] { placeOpeningSign(); });
    connect(textView_->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, sign,
            [this] { placeOpeningSign(); });
    connect(textView_->verticalScrollBar(), &QScrollBar::valueChanged, sign,
            [this] { placeOpeningSign(); });
    placeOpeningSign();
}

void ReadmeEditor::arrived(Reading& reading) {
    if (reading.editor) {
        reading.editor->takeReading();
        return;
    }
    if (!reading.left) return;
    std::unique_ptr<QTextDocument> text;
    {
        const std::lock_guard lock(reading.mutex);
        text = std::move(reading.text);
    }
    if (text) saveLeft(reading, std::move(text));
}

void ReadmeEditor::takeReading() {
    // Taken already by a save that could not wait.
    if (!reading_) return;
    std::unique_ptr<QTextDocument> text;
    {
        const std::lock_guard lock(reading_->mutex);
        text = std::move(reading_->text);
    }
    if (text) fill(std::move(text));
}

void ReadmeEditor::finishReading() {
    if (reading_) fill(reading_->await());
}

bool ReadmeEditor::leaveTyped() {
    if (filled_ || !reading_ || !textView_) return false;
    std::optional<Typed> typed = Typed::in(*textView_);
    if (!typed) return false;
    reading_->editor = nullptr;
    reading_->left = Reading::Left{std::move(*typed), onSave_, disk_};
    readingsLeft().push_back(std::move(reading_));
    return true;
}

bool ReadmeEditor::takeOver(const SharedBytes& original) {
    if (disk_.isEmpty()) return false;
    std::vector<std::shared_ptr<Reading>>& left = readingsLeft();
    const auto it = std::find_if(left.begin(), left.end(), [&](const auto& reading) {
        return reading->left->disk == disk_ && reading->original.sameAs(original);
    });
    if (it == left.end()) return false;
    reading_ = std::move(*it);
    left.erase(it);
    const Typed typed = std::move(reading_->left->typed);
    reading_->left.reset();
    reading_->editor = this;
    typed.showIn(*textView_);
    showOpeningSign();
    return true;
}

std::vector<std::shared_ptr<ReadmeEditor::Reading>>& ReadmeEditor::readingsLeft() {
    static std::vector<std::shared_ptr<Reading>> left;
    return left;
}

void ReadmeEditor::saveLeft(Reading& reading, std::unique_ptr<QTextDocument> text) {
    // Out of the list before it is saved: whatever the save sets off finds it done.
    std::vector<std::shared_ptr<Reading>>& left = readingsLeft();
    const auto it = std::find_if(left.begin(), left.end(),
                                 [&](const auto& held) { return held.get() == &reading; });
    const std::shared_ptr<Reading> keep = it != left.end() ? std::move(*it) : nullptr;
    if (it != left.end()) left.erase(it);
    const Reading::Left what = std::move(*reading.left);
    reading.left.reset();

    what.typed.putBefore(*text);
    const Bytes bytes = Rtf::write(RichText::document(*text));
    text.reset();
    // A save that fails says why itself; no editor is left to try it again.
    if (what.onSave) what.onSave(bytes);
    system::giveBackFreedMemory();
}

void ReadmeEditor::saveWhatWasLeft() {
    while (!readingsLeft().empty()) {
        const std::shared_ptr<Reading> reading = readingsLeft().front();
        saveLeft(*reading, reading->await());
    }
}

void ReadmeEditor::setOnReadingBegun(std::function<void()> hook) {
    const std::lock_guard lock(readingHookMutex);
    readingBegun = std::move(hook);
}

void ReadmeEditor::placeOpeningSign() {
    if (!openingSign_) return;
    const QTextDocument& typed = *textView_->document();
    const QTextFrameFormat margins = typed.rootFrame()->frameFormat();
    // On the caret's line while nothing is typed, as a placeholder is; then on the line below
    // what was typed.
    const qreal top =
        typed.isEmpty() ? margins.topMargin()
                        : typed.documentLayout()->documentSize().height() - margins.bottomMargin();
    openingSign_->adjustSize();
    openingSign_->move(qRound(margins.leftMargin()),
                       qRound(top) - textView_->verticalScrollBar()->value());
}

std::unique_ptr<QTextDocument> ReadmeEditor::readmeText(const Bytes& original,
                                                        const QColor& linkColor) {
    std::unique_ptr<QTextDocument> doc = LinkTextView::newDocument(linkColor);
    // Opening is not an edit: the loaded text is where undo stops.
    doc->setUndoRedoEnabled(false);
    RichText::attributed(Rtf::parse(original), *doc);
    inset(*doc);
    typePlainWhereEmpty(*doc);
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    return doc;
}

void ReadmeEditor::inset(QTextDocument& text) {
    text.setDocumentMargin(0);
    QTextFrameFormat inset = text.rootFrame()->frameFormat();
    inset.setLeftMargin(2);
    inset.setRightMargin(2);
    inset.setTopMargin(8);
    inset.setBottomMargin(8);
    text.rootFrame()->setFrameFormat(inset);
}

void ReadmeEditor::fill(std::unique_ptr<QTextDocument> text) {
    const std::optional<Typed> typed = Typed::in(*textView_);
    const QTextCharFormat typing = textView_->currentCharFormat();
    reading_.reset();
    delete openingSign_.data();

    textView_->adopt(std::move(text));
    filled_ = true;
    // Every change of the text or of its attributes, undo included, waits to be saved.
    connect(textView_, &QTextEdit::textChanged, this, [this] { scheduleSave(); });
    if (typed) {
        // Its save holds the README too.
        typed->putBefore(*textView_->document());
        typed->placeCaret(*textView_);
    }
    // With a selection this would restyle it; without, it is what is typed next.
    if (!textView_->textCursor().hasSelection()) textView_->setCurrentCharFormat(typing);
}

void ReadmeEditor::setOnLink(LinkHandler onLink) {
    onLink_ = std::move(onLink);
    if (textView_) textView_->onLink = onLink_;
}

LinkTextView* ReadmeEditor::textView() const {
    return textView_;
}

void ReadmeEditor::buildToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(6);
    const auto style = [this](EditorBridge::Style s) { return [this, s] { bridge_.toggle(s); }; };

    struct Toggle {
        const char* theme;
        QString letter;
        std::function<void(QFont&)> look;
        const char* help;
        QKeySequence shortcut;
        EditorBridge::Style style;
    };
    const Toggle toggles[] = {
        {"format-text-bold", "B", [](QFont& f) { f.setBold(true); }, "Bold",
         QKeySequence(Qt::CTRL | Qt::Key_B), EditorBridge::Style::bold},
        {"format-text-italic", "I", [](QFont& f) { f.setItalic(true); }, "Italic",
         QKeySequence(Qt::CTRL | Qt::Key_I), EditorBridge::Style::italic},
        {"format-text-underline", "U", [](QFont& f) { f.setUnderline(true); }, "Underline",
         QKeySequence(Qt::CTRL | Qt::Key_U), EditorBridge::Style::underline},
        {"format-text-strikethrough", "S", [](QFont& f) { f.setStrikeOut(true); }, "Strike through",
         QKeySequence(), EditorBridge::Style::strike},
    };
    for (const Toggle& t : toggles) {
        auto* action =
            new QAction(desktop::themeIcon(t.theme, letter(t.letter, t.look)), t.help, this);
        action->setToolTip(t.help);
        if (!t.shortcut.isEmpty()) {
            action->setShortcut(t.shortcut);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        connect(action, &QAction::triggered, this, style(t.style));
        auto* button = toolButton(bar, action->icon(), t.help);
        button->setDefaultAction(action);
        row->addWidget(button);
    }

    auto* size =
        toolButton(bar, desktop::themeIcon("format-font-size-more", letter("Aa", [](QFont&) {})),
                   QStringLiteral("Size"));
    size->setPopupMode(QToolButton::InstantPopup);
    size->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* sizes = new QMenu(size);
    for (const RichText::Size& s : RichText::sizes) {
        const int halfPoints = s.halfPoints;
        QAction* item = sizes->addAction(QString::fromLatin1(s.name));
        connect(item, &QAction::triggered, this,
                [this, halfPoints] { bridge_.setSize(halfPoints); });
    }
    size->setMenu(sizes);
    row->addWidget(size);

    for (const RichText::Ink& ink : RichText::inks) {
        const QColor shown = ink.color ? QColor(ink.color->red, ink.color->green, ink.color->blue)
                                       : palette().color(QPalette::WindowText);
        auto* button = toolButton(bar, inkDot(shown), QString::fromLatin1(ink.name) + " ink");
        button->setIconSize(QSize(12, 12));
        const std::optional<RtfColor> color = ink.color;
        connect(button, &QToolButton::clicked, this, [this, color] { bridge_.setInk(color); });
        row->addWidget(button);
    }

    struct Alignment {
        const char* theme;
        const char* name;
        Qt::Alignment alignment;
    };
    const Alignment alignments[] = {
        {"format-justify-left", "alignLeft", Qt::AlignLeft | Qt::AlignAbsolute},
        {"format-justify-center", "alignCenter", Qt::AlignHCenter},
        {"format-justify-right", "alignRight", Qt::AlignRight | Qt::AlignAbsolute},
    };
    for (const Alignment& a : alignments) {
        auto* button = toolButton(bar, desktop::themeIcon(a.theme, lines(a.alignment)), QString());
        button->setObjectName(QString::fromLatin1(a.name));
        const Qt::Alignment alignment = a.alignment;
        connect(button, &QToolButton::clicked, this,
                [this, alignment] { bridge_.align(alignment); });
        row->addWidget(button);
    }

    auto* link = toolButton(bar, desktop::themeIcon("insert-link", chain),
                            QStringLiteral("Make the selection a link"));
    connect(link, &QToolButton::clicked, this, &ReadmeEditor::askLink);
    row->addWidget(link);
    row->addStretch(1);

    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

QDialog* ReadmeEditor::makeLinkAlert() {
    auto* alert = new QDialog(this);
    alert->setWindowTitle(QStringLiteral("Link"));
    alert->setMinimumWidth(380);
    auto* column = new QVBoxLayout(alert);
    auto* title = new QLabel(QStringLiteral("<b>Link</b>"), alert);
    auto* message =
        new QLabel(QStringLiteral("Only http, https and mailto addresses become links."), alert);
    message->setWordWrap(true);
    auto* field = new QLineEdit(linkText_, alert);
    field->setPlaceholderText(QStringLiteral("https://"));
    // The field is kept as the user left it, whichever button closes the alert.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { linkText_ = t; });
    auto* refusal = new QLabel(alert);
    refusal->setWordWrap(true);
    refusal->hide();

    auto* buttons = new QDialogButtonBox(alert);
    QPushButton* make =
        buttons->addButton(QStringLiteral("Make Link"), QDialogButtonBox::AcceptRole);
    QPushButton* remove =
        buttons->addButton(QStringLiteral("Remove Link"), QDialogButtonBox::DestructiveRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    make->setDefault(true);
    connect(make, &QPushButton::clicked, this,
            [this, alert, refusal] { makeLink(*alert, *refusal); });
    connect(remove, &QPushButton::clicked, this, [this, alert] {
        bridge_.setLink(std::nullopt);
        scheduleSave();
        alert->accept();
    });
    connect(cancel, &QPushButton::clicked, alert, &QDialog::reject);
    connect(alert, &QDialog::finished, this, [this] { linkAlert_ = nullptr; });

    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(field);
    column->addWidget(refusal);
    column->addWidget(buttons);
    linkAlert_ = alert;
    return alert;
}

void ReadmeEditor::askLink() {
    // Already on screen, or waiting for the window's other sheets to close.
    if (linkAlert_) return;
    desktop::SheetQueue::of(this).presentOnce(this, linkAsked_, [this] { return makeLinkAlert(); });
}

void ReadmeEditor::makeLink(QDialog& alert, QLabel& refusal) {
    const QString target = linkText_.trimmed();
    const std::string stored = target.toStdString();
    const bool safe = Rtf::isSafeLink(stored);
    if (safe && !Rtf::linkFits(stored)) {
        // Made, it would be lost the next time the README is opened: say so and change nothing.
        refusal.setText(tooLongToLink());
        refusal.show();
        return;
    }
    // Anything but a safe address takes the link off the selection.
    bridge_.setLink(safe ? std::optional<QString>(target) : std::nullopt);
    scheduleSave();
    alert.accept();
}

void ReadmeEditor::tellLongLinkDropped() {
    desktop::SheetQueue::of(this).present(this, [this] {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Link"),
                                    pastedLinkTooLong(), QMessageBox::Ok, this);
        desktop::keepTitleWhole(*box);
        return box;
    });
}

void ReadmeEditor::scheduleSave() {
    // What is typed before the README is in would be saved without it: it waits for the
    // README, and is saved with it.
    if (!filled_) return;
    pending_ = true;
    delay_->start(saveWait, [this] { saveNow(); });
}

bool ReadmeEditor::isSavePending() const {
    return pending_ || (!filled_ && textView_ && !textView_->document()->isEmpty());
}

void ReadmeEditor::saveNow() {
    // Only with the README can what was typed while it was opening be saved.
    if (!filled_ && textView_ && !textView_->document()->isEmpty()) finishReading();
    if (!pending_) return;
    pending_ = false;
    delay_->cancel();
    // With the text gone there is nothing to save: the stored README stays as last saved.
    if (!textView_) return;
    const Bytes bytes = Rtf::write(RichText::document(*textView_->document()));
    // A failed save (a full disk) keeps the text waiting to be saved; whoever failed says why.
    if (onSave_ && !onSave_(bytes)) pending_ = true;
}

void ReadmeEditor::discardPendingSave() {
    pending_ = false;
    delay_->cancel();
    // And what was typed while the README was opening, which is saved with it otherwise.
    if (!filled_ && textView_) {
        QTextCursor all(textView_->document());
        all.select(QTextCursor::Document);
        all.removeSelectedText();
    }
}

void ReadmeEditor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // What was typed while the README opens is saved with it once it is in; waiting for it here
    // would freeze a window that is only minimised. An editor that goes waits as it goes.
    if (filled_) saveNow();
}

} // namespace vantrelle
