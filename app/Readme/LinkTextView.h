#pragma once

// The README editor's text view: Ctrl+click on a link reports its target instead of moving
// the caret, a link's target is its tool tip, the pointing hand shows over the links a README
// was opened with, a link without an ink is shown in the palette's link colour, and pasting
// keeps to what a README can hold (no pictures, no link too long to be stored). Text typed or
// pasted as plain text becomes part of a link only inside it: at either end it is plain.

#include <QColor>
#include <QString>
#include <QTextEdit>

#include <functional>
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

    class LinkColors;
    LinkColors* linkColors_; // owned by the document, which it colours
    QColor shownLinkColor_;
};

} // namespace vantrelle
