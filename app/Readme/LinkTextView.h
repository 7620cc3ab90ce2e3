#pragma once

// The README editor's text view: Ctrl+click on a link reports its target instead of moving
// the caret, a link's target is its tool tip, the pointing hand shows over the links a README
// was opened with, a link without an ink is shown in the palette's link colour, and pasting
// keeps to what a README can hold (no pictures, no link too long to be stored). Text typed or
// pasted as plain text becomes part of a link only inside it: at either end it is plain.

#include <QColor>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>

namespace vantrelle {

class LinkTextView : public QTextEdit {
    Q_OBJECT

  public:
    explicit LinkTextView(QWidget* parent = nullptr);

    // Told the target of a link the user Ctrl+clicks.
    std::function<void(const QString&)> onLink;

    // Told when a paste brought a link too long to be stored; the text came without it.
    std::function<void()> onLongLinkDropped;

    // A document for the view, its links shown in `linkColor` as the text comes in. It may be
    // made and filled on any thread, and then moved to the view's.
    static std::unique_ptr<QTextDocument> newDocument(const QColor& linkColor);

    // Shows a document made by newDocument, in place of the text there was; the view owns it.
    void adopt(std::unique_ptr<QTextDocument> document);

    // The README link on the character at a position of the text, if any.
    std::optional<QString> linkAt(int position) const;

  protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    // Takes the marks of a link off what is typed next unless the caret is inside that link.
    void typeOutsideLinksEnds();
    // Lays the palette's link colour over the links again when it is not the one they show.
    void followLinkColor();

    class LinkColors;
    LinkColors* linkColors_; // owned by the document, which it colours
};

} // namespace vantrelle
