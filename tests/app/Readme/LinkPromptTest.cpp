/*
 * Sets a link on the prompt, presses a button of the alert by its text, then checks which
 * addresses were opened, what the clipboard holds and whether the link is forgotten. The opener
 * handed to the prompt only records each address and reports success, so no browser starts.
 */
#include "app/Readme/LinkPrompt.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

struct Harness {
    // Declared before the prompt, which takes its address: members are destroyed in reverse order,
    // so host and opened outlive the prompt.
    QWidget host;
    std::vector<QUrl> opened;
    LinkPrompt prompt{&host, [this](const QUrl& url) {
                          opened.push_back(url);
                          return true;
                      }};

    Harness() { host.show(); }

    void press(const QString& text) {
        ASSERT_TRUE(prompt.alert());
        // Returns straight after the click, so the loop touches no button once the alert is
        // dismissed.
        for (QAbstractButton* b : prompt.alert()->buttons())
            if (b->text() == text) return b->click();
        FAIL() << "no button " << text.toStdString();
    }
};

TEST(LinkPrompt, AsksAboutTheAddressAndForgetsItWhenDismissed) {
    struct Case {
        const char* name;
        QString link;
        QString button;
        std::vector<QUrl> opened;
    };
    const Case cases[] = {
        {"open", "https://example.org/a?b", "Open", {QUrl("https://example.org/a?b")}},
        {"open mail", "mailto:someone@example.org", "Open", {QUrl("mailto:someone@example.org")}},
        {"not an address", "https://exa mple.org/", "Open", {}},
        {"cancel", "https://example.org/", "Cancel", {}},
    };
    for (const Case& c : cases) {
        Harness h;
        QSignalSpy changes(&h.prompt, &LinkPrompt::linkChanged);
        h.prompt.setLink(c.link);
        ASSERT_TRUE(h.prompt.alert() && h.prompt.alert()->isVisible()) << c.name;
        EXPECT_EQ(h.prompt.alert()->windowTitle(), "Open this link?");
        EXPECT_EQ(h.prompt.alert()->informativeText(), c.link);
        h.press(c.button);
        EXPECT_EQ(h.opened, c.opened) << c.name;
        EXPECT_FALSE(h.prompt.link().has_value()) << c.name;
        // One change from setLink and one as the button clears the link; the spy is attached
        // before both.
        EXPECT_EQ(changes.count(), 2) << c.name;
    }
}

TEST(LinkPrompt, CopyAddressLeavesOnlyTheAddress) {
    // The clipboard takes ownership. HTML and an image go in first, so a format left behind would
    // show in formats().
    auto* before = new QMimeData;
    before->setHtml("<b>old</b>");
    before->setImageData(QImage(2, 2, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(before);

    Harness h;
    h.prompt.setLink(QStringLiteral("https://example.org/x"));
    h.press("Copy Address");
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(now->text(), "https://example.org/x");
    EXPECT_EQ(now->formats(), QStringList{"text/plain"});
    EXPECT_TRUE(h.opened.empty());
    EXPECT_FALSE(h.prompt.link().has_value());
}

TEST(LinkPrompt, SettingNoLinkClosesTheAlert) {
    Harness h;
    h.prompt.setLink(QStringLiteral("https://example.org/"));
    h.prompt.setLink(std::nullopt);
    // Either a destroyed alert or a hidden one counts as closed.
    EXPECT_TRUE(!h.prompt.alert() || !h.prompt.alert()->isVisible());
    EXPECT_TRUE(h.opened.empty());
}

} // namespace
} // namespace vantrelle
