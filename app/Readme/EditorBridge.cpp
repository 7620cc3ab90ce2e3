#include "app/Readme/EditorBridge.h"

#include "app/Readme/RichText.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace vantrelle {
namespace {

// The fragments of text the selection covers, each cut to the selection: the runs of one
// format that a change applies to.
struct Piece {
    int start;
    int end;
    QTextCharFormat format;
};

std::vector<Piece> piecesOf(const QTextCursor& selection) {
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    std::vector<Piece> pieces;
    const QTextDocument* doc = selection.document();
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(fragment.position(), start);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from < to) pieces.push_back({from, to, fragment.charFormat()});
        }
    }
    return pieces;
}

bool passes(const QTextCharFormat& format, EditorBridge::Style style) {
    switch (style) {
    case EditorBridge::Style::bold:
        return RichText::isBold(format);
    case EditorBridge::Style::italic:
        return format.fontItalic();
    case EditorBridge::Style::underline:
        return format.underlineStyle() != QTextCharFormat::NoUnderline ||
               format.boolProperty(QTextFormat::FontUnderline);
    case EditorBridge::Style::strike:
        return format.fontStrikeOut();
    }
    return false;
}

// A format without a size is shown in the application's font; a change of weight or slant
// gives it the editor's normal size first, as the text it sits in has.
void giveSize(QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::FontPointSize) &&
        !format.hasProperty(QTextFormat::FontPixelSize))
        format.setFontPointSize(RichText::pointSize(24));
}

} // namespace

void EditorBridge::edit(const std::function<void(QTextCharFormat&)>& change) {
    QTextEdit* view = textView_;
    if (!view || view->isReadOnly()) return;
    const QTextCursor selection = view->textCursor();
    if (!selection.hasSelection()) {
        // Only what is typed next changes; the text does not, so nothing is saved.
        QTextCharFormat typing = view->currentCharFormat();
        change(typing);
        view->setCurrentCharFormat(typing);
        return;
    }
    // Each run gets its whole format replaced, so what the change takes away is gone; one
    // edit block makes the change one step of undo.
    std::vector<Piece> pieces = piecesOf(selection);
    QTextCursor cursor(view->document());
    cursor.beginEditBlock();
    for (Piece& piece : pieces) {
        change(piece.format);
        cursor.setPosition(piece.start);
        cursor.setPosition(piece.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
}

bool EditorBridge::has(Style style) const {
    const QTextEdit* view = textView_;
    if (!view) return false;
    const QTextCursor selection = view->textCursor();
    if (!selection.hasSelection()) return passes(view->currentCharFormat(), style);
    for (const Piece& piece : piecesOf(selection))
        if (!passes(piece.format, style)) return false;
    return true;
}

void EditorBridge::toggle(Style style) {
    const bool on = !has(style);
    edit([&](QTextCharFormat& format) {
        switch (style) {
        case Style::bold:
            giveSize(format);
            if (on)
                format.setFontWeight(QFont::Bold);
            else
                format.clearProperty(QTextFormat::FontWeight);
            break;
        case Style::italic:
            giveSize(format);
            if (on)
                format.setFontItalic(true);
            else
                format.clearProperty(QTextFormat::FontItalic);
            break;
        case Style::underline:
            format.clearProperty(QTextFormat::FontUnderline);
            if (on)
                format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            else
                format.clearProperty(QTextFormat::TextUnderlineStyle);
            break;
        case Style::strike:
            if (on)
                format.setFontStrikeOut(true);
            else
                format.clearProperty(QTextFormat::FontStrikeOut);
            break;
        }
    });
}

void EditorBridge::setSize(int halfPoints) {
    edit([&](QTextCharFormat& format) {
        const bool bold = RichText::isBold(format);
        const bool italic = format.fontItalic();
        // A new font from scratch: a pasted family, spacing or stretch goes with the old one.
        // Underline and strike-through stay; they are marks on the text, not the font.
        for (const int property : format.properties().keys())
            if (property >= QTextFormat::FirstFontProperty &&
                property <= QTextFormat::LastFontProperty &&
                property != QTextFormat::FontUnderline && property != QTextFormat::FontOverline &&
                property != QTextFormat::FontStrikeOut)
                format.clearProperty(property);
        format.setFontPointSize(RichText::pointSize(halfPoints));
        if (bold) format.setFontWeight(QFont::Bold);
        if (italic) format.setFontItalic(true);
    });
}

void EditorBridge::setInk(std::optional<RtfColor> color) {
    edit([&](QTextCharFormat& format) {
        if (color)
            format.setForeground(QColor(color->red, color->green, color->blue));
        else
            format.clearForeground();
    });
}

void EditorBridge::setLink(const std::optional<QString>& target) {
    edit([&](QTextCharFormat& format) {
        // Either way the run's own ink and underline give way: to the link's look, or to none.
        // A link without an ink is shown in the link colour, which is not stored in the text.
        RichText::removeLink(format);
        if (!target) return;
        RichText::setLink(format, *target);
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    });
}

void EditorBridge::align(Qt::Alignment alignment) {
    QTextEdit* view = textView_;
    if (!view || view->isReadOnly()) return;
    QTextBlockFormat block;
    block.setAlignment(alignment);
    block.setBottomMargin(RichText::paragraphSpacing);
    // Merged over the paragraphs the selection touches, so their other properties stay.
    QTextCursor cursor = view->textCursor();
    cursor.beginEditBlock();
    cursor.mergeBlockFormat(block);
    cursor.endEditBlock();
}

} // namespace vantrelle
