#include "app/Readme/LinkTextView.h"

#include "app/Readme/RichText.h"
#include "core/Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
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

// Keeps pasted text to what a README can store: pictures are taken out, and a link that could
// not be read back (too long once stored) loses its mark. Says whether such a link was seen.
bool keepToReadme(QTextDocument& scratch) {
    std::vector<Span> pictures;
    std::vector<Span> longLinks;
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
            if (Rtf::isSafeLink(target) && !Rtf::linkFits(target)) longLinks.push_back(span);
        }
    }
    QTextCursor cursor(&scratch);
    for (Span& span : longLinks) {
        RichText::removeLink(span.format);
        cursor.setPosition(span.start);
        cursor.setPosition(span.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
    // From the end, so that the earlier positions still hold.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        cursor.setPosition(it->start);
        cursor.setPosition(it->end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return !longLinks.empty();
}

} // namespace

LinkTextView::LinkTextView(QWidget* parent) : QTextEdit(parent) {
    // The pointing hand needs to hear the mouse move without a button down.
    viewport()->setMouseTracking(true);
}

std::optional<QString> LinkTextView::linkAt(int position) const {
    const QTextBlock block = document()->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position)) return linkOf(it.fragment().charFormat());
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
        textCursor().insertText(source->text());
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
        cursor.setPosition(link.start);
        cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(link.format);
    }
    auto* data = new QMimeData;
    data->setHtml(scratch.toHtml());
    data->setText(scratch.toPlainText());
    return data;
}

} // namespace vantrelle
