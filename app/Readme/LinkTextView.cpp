#include "app/Readme/LinkTextView.h"

#include "app/Readme/RichText.h"
#include "core/Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <vector>

namespace vantrelle {
namespace {

using RichText::linkOf;

// A run of one format in a scratch document, to change or take out after the walk.
struct Span {
    int start;
    int end;
    QTextCharFormat format;
};

// Gives the span's text the span's format.
void restyle(QTextCursor& cursor, const Span& span) {
    cursor.setPosition(span.start);
    cursor.setPosition(span.end, QTextCursor::KeepAnchor);
    cursor.setCharFormat(span.format);
}

// Keeps pasted text to what a README can store: pictures are taken out, and a link that could
// not be read back (too long once stored) loses its mark. A link in the link colour loses the
// colour: Qt's HTML reader paints every anchor in it, and the view shows a link without an
// ink in the link colour of the moment. Says whether a long link was seen.
bool keepToReadme(QTextDocument& scratch) {
    std::vector<Span> pictures;
    std::vector<Span> longLinks;
    std::vector<Span> painted;
    for (QTextBlock block = scratch.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const Span span{fragment.position(), fragment.position() + fragment.length(), format};
            if (format.isImageFormat()) {
                pictures.push_back(span);
                continue;
            }
            const QString candidate = linkOf(format).value_or(format.anchorHref());
            const std::string target = candidate.toStdString();
            if (Rtf::isSafeLink(target) && !Rtf::linkFits(target))
                longLinks.push_back(span);
            else if (!candidate.isEmpty() && format.foreground().style() != Qt::NoBrush &&
                     format.foreground().color() == RichText::linkColor())
                painted.push_back(span);
        }
    }
    QTextCursor cursor(&scratch);
    for (Span& span : painted) {
        span.format.clearForeground();
        restyle(cursor, span);
    }
    for (Span& span : longLinks) {
        RichText::removeLink(span.format);
        restyle(cursor, span);
    }
    // From the end, so that the earlier positions still hold.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        cursor.setPosition(it->start);
        cursor.setPosition(it->end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return !longLinks.empty();
}

// The link a format carries: ours, or a pasted anchor.
std::optional<QString> anyLinkOf(const QTextCharFormat& format) {
    if (std::optional<QString> link = linkOf(format)) return link;
    if (const QString anchor = format.anchorHref(); !anchor.isEmpty()) return anchor;
    return std::nullopt;
}

// The format of the character at a position, when that character is text of the block the
// position lies in (not the block's end).
std::optional<QTextCharFormat> textFormatAt(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid() || position < block.position() ||
        position >= block.position() + block.length() - 1)
        return std::nullopt;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position)) return it.fragment().charFormat();
    return std::nullopt;
}

} // namespace

// Lays the link colour over every link without an ink of its own. Laid over, not written into
// the text: the document never holds it, so it is not saved, takes no step of undo, and is laid
// again in the new colour when the palette changes. It colours the text as it comes in, on the
// thread that fills the document, so a document filled away from the view arrives coloured.
class LinkTextView::LinkColors final : public QSyntaxHighlighter {
  public:
    LinkColors(QTextDocument* document, const QColor& color)
        : QSyntaxHighlighter(document), color_(color) {}

    const QColor& color() const { return color_; }

    // Colours every link again in `color`.
    void recolor(const QColor& color) {
        color_ = color;
        rehighlight();
    }

  protected:
    void highlightBlock(const QString&) override {
        const QTextBlock block = currentBlock();
        QTextCharFormat shown;
        shown.setForeground(color_);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (RichText::inLinkColor(fragment.charFormat()))
                setFormat(fragment.position() - block.position(), fragment.length(), shown);
        }
    }

  private:
    QColor color_;
};

LinkTextView::LinkTextView(QWidget* parent)
    : QTextEdit(parent), linkColors_(new LinkColors(document(), RichText::linkColor())) {
    // The pointing hand needs to hear the mouse move without a button down.
    viewport()->setMouseTracking(true);
}

std::unique_ptr<QTextDocument> LinkTextView::newDocument(const QColor& linkColor) {
    auto document = std::make_unique<QTextDocument>();
    // The layout is made before any text comes in. Qt colours the text only once a document
    // has a layout, and its own at that: one made by the view would colour the whole text at
    // once on the view's thread, and leave the whole text marked as changed, so that the first
    // edit would lay it all out again at once. The layout lays out nothing until the view
    // gives it a width.
    document->documentLayout();
    new LinkColors(document.get(), linkColor);
    return document;
}

void LinkTextView::adopt(std::unique_ptr<QTextDocument> document) {
    // The text control deletes the document it made itself, and with it its colours.
    document->setParent(this);
    linkColors_ = static_cast<LinkColors*>(
        document->findChild<QSyntaxHighlighter*>(QString(), Qt::FindDirectChildrenOnly));
    setDocument(document.release());
    followLinkColor();
}

void LinkTextView::followLinkColor() {
    if (const QColor now = RichText::linkColor(); now != linkColors_->color()) {
        // Laying the colours again looks like an edit of the text to Qt; it is none.
        const QSignalBlocker quiet(this);
        linkColors_->recolor(now);
    }
}

bool LinkTextView::event(QEvent* event) {
    const bool handled = QTextEdit::event(event);
    // The application's palette changes (a light or dark appearance), or the view's own.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        followLinkColor();
    return handled;
}

std::optional<QString> LinkTextView::linkAt(int position) const {
    if (const std::optional<QTextCharFormat> format = textFormatAt(*document(), position))
        return linkOf(*format);
    return std::nullopt;
}

bool LinkTextView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPointF at = QPointF(help->pos()) +
                           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const QTextFormat format = document()->documentLayout()->formatAt(at);
        const QString tip = linkOf(format).value_or(format.toCharFormat().toolTip());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void LinkTextView::typeOutsideLinksEnds() {
    const QTextCursor cursor = textCursor();
    QTextCharFormat typed = cursor.charFormat();
    const std::optional<QString> link = anyLinkOf(typed);
    if (!link) return;
    // Qt types with the format of the character before the caret (after it at a paragraph's
    // start), which would carry a link on past its end. Typed inside the link, with the same
    // link on both sides, the text is part of it.
    const int start = cursor.selectionStart();
    const std::optional<QTextCharFormat> before =
        start > 0 ? textFormatAt(*document(), start - 1) : std::nullopt;
    const std::optional<QTextCharFormat> after = textFormatAt(*document(), cursor.selectionEnd());
    if (before && after && anyLinkOf(*before) == link && anyLinkOf(*after) == link &&
        document()->findBlock(start - 1) == document()->findBlock(cursor.selectionEnd()))
        return;
    RichText::removeLink(typed);
    setCurrentCharFormat(typed);
}

void LinkTextView::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && !event->text().isEmpty() && event->text().at(0).isPrint())
        typeOutsideLinksEnds();
    QTextEdit::keyPressEvent(event);
}

void LinkTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (!isReadOnly() && !event->commitString().isEmpty()) typeOutsideLinksEnds();
    QTextEdit::inputMethodEvent(event);
}

void LinkTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        const int position = cursorForPosition(event->position().toPoint()).position();
        if (position < document()->characterCount() - 1) {
            if (const std::optional<QString> link = linkAt(position)) {
                // The click is the link's: the caret stays where it was.
                if (onLink) onLink(*link);
                event->accept();
                return;
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

void LinkTextView::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) return;
    const QPointF at =
        event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QTextFormat format = document()->documentLayout()->formatAt(at);
    const bool hand = format.boolProperty(RichText::handCursorKey) && linkOf(format).has_value();
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool LinkTextView::canInsertFromMimeData(const QMimeData* source) const {
    // A picture alone is refused: a README holds text.
    return source && (source->hasHtml() || (source->hasText() && !source->text().isEmpty()));
}

void LinkTextView::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    if (source->hasHtml()) {
        QTextDocument scratch;
        scratch.setHtml(source->html());
        const bool dropped = keepToReadme(scratch);
        textCursor().insertFragment(QTextDocumentFragment(&scratch));
        ensureCursorVisible();
        if (dropped && onLongLinkDropped) onLongLinkDropped();
    } else if (source->hasText()) {
        typeOutsideLinksEnds();
        textCursor().insertText(source->text(), currentCharFormat());
        ensureCursorVisible();
    }
}

QMimeData* LinkTextView::createMimeDataFromSelection() const {
    // Qt's HTML knows nothing of our link mark: copied links go out as anchors, which a paste
    // here reads back as links.
    QTextDocument scratch;
    QTextCursor(&scratch).insertFragment(textCursor().selection());
    std::vector<Span> links;
    for (QTextBlock block = scratch.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (linkOf(it.fragment().charFormat()))
                links.push_back({it.fragment().position(),
                                 it.fragment().position() + it.fragment().length(),
                                 it.fragment().charFormat()});
    QTextCursor cursor(&scratch);
    for (Span& link : links) {
        link.format.setAnchor(true);
        link.format.setAnchorHref(*linkOf(link.format));
        restyle(cursor, link);
    }
    auto* data = new QMimeData;
    data->setHtml(scratch.toHtml());
    data->setText(scratch.toPlainText());
    return data;
}

} // namespace vantrelle
