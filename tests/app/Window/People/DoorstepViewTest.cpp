// The doorstep panel: its texts, one row per waiting disk shown only by the sender's full key,
// and each row's buttons acting on that row's disk alone.

#include "app/Window/People/DoorstepView.h"
#include "app/Library/TestKeys.h"
#include "app/Window/People/DoorstepHost.h"
#include "support/OneWidth.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrelle::test {
namespace {

// A doorstep in memory that answers as the Library does: letting in or refusing takes the
// entry off, and the panel is told of every change. Without a key, letting in does nothing.
class FakeDoorstep final : public DoorstepHost {
  public:
    std::vector<DoorstepDisk> waiting;
    std::vector<QUuid> admitted;
    std::vector<QUuid> refused;
    bool hasKey = true;
    DoorstepView* view = nullptr;

    const std::vector<DoorstepDisk>& doorstep() const override { return waiting; }
    void admit(const DoorstepDisk& disk) override {
        if (!hasKey) return;
        admitted.push_back(disk.id);
        drop(disk.id);
    }
    void refuse(const DoorstepDisk& disk) override {
        refused.push_back(disk.id);
        drop(disk.id);
    }
    void arrive(const PublicKey& from) {
        waiting.push_back({QUuid::createUuid(), Bytes{1, 2, 3}, from});
        changed();
    }

  private:
    void drop(const QUuid& id) {
        std::erase_if(waiting, [&](const DoorstepDisk& d) { return d.id == id; });
        changed();
    }
    void changed() {
        if (view) view->refresh();
    }
};

class DoorstepViewTest : public ::testing::Test {
  protected:
    FakeDoorstep host;

    std::unique_ptr<DoorstepView> open() {
        auto view = std::make_unique<DoorstepView>(host);
        host.view = view.get();
        view->show();
        return view;
    }

    // The rows on screen, top to bottom, as their "From" lines. Rows the panel let go are
    // hidden at once and deleted later.
    static std::vector<std::string> rows(const DoorstepView& view) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<std::string> lines;
        for (const QLabel* from : view.findChildren<QLabel*>(QStringLiteral("from")))
            if (!from->parentWidget()->isHidden()) lines.push_back(from->text().toStdString());
        return lines;
    }
    static QPushButton* button(const DoorstepView& view, int row, const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<QPushButton*> buttons;
        for (QPushButton* b : view.findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (!b->parentWidget()->isHidden()) buttons.push_back(b);
        return buttons.at(size_t(row));
    }
    static bool nobodyShown(const DoorstepView& view) {
        return view.findChild<QLabel*>(QStringLiteral("nobody"))->isVisibleTo(&view);
    }
    static std::string fromLine(std::uint8_t key) { return "From " + keyNumber(key).text(); }
};

TEST_F(DoorstepViewTest, AnEmptyDoorstepShowsItsTextsAndNobodyWaiting) {
    auto view = open();
    QStringList texts;
    for (const QLabel* label : view->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, QStringList({QStringLiteral("At the Door"),
                                  QStringLiteral("These came from keys that are not in your "
                                                 "contacts. Nothing on them has been opened."),
                                  QStringLiteral("Nobody is waiting.")}));
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("title"))->font().bold());
    EXPECT_TRUE(nobodyShown(*view));
    EXPECT_TRUE(rows(*view).empty());
    EXPECT_EQ(view->width(), 560);
}

TEST_F(DoorstepViewTest, RowsShowOnlyTheSendersFullKeyWithTheirButtons) {
    host.arrive(keyNumber(1));
    host.arrive(keyNumber(1));
    host.arrive(keyNumber(2));
    auto view = open();
    EXPECT_EQ(rows(*view), (std::vector{fromLine(1), fromLine(1), fromLine(2)}));
    EXPECT_FALSE(nobodyShown(*view));
    // The full key text, "wembix:" and 55 characters, never a name or the short form.
    EXPECT_EQ(rows(*view)[0].size(), std::string("From wembix:").size() + 55);
    const auto* from = view->findChildren<QLabel*>(QStringLiteral("from")).front();
    EXPECT_TRUE(from->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Keys are written in one width, so that rows of them can be told apart column by column.
    EXPECT_TRUE(
        allOneWidth(from->font(), QStringLiteral("wembix:abcdefghijklmnopqrstuvwxyz234567")));
    EXPECT_EQ(button(*view, 0, "admit")->text(), QStringLiteral("Let It In"));
    EXPECT_EQ(button(*view, 0, "refuse")->text(), QStringLiteral("Refuse"));
    // What the user sees, kept for review.
    QDir().mkpath(QStringLiteral(VANTRELLE_ARTEFACTS));
    view->grab().save(QStringLiteral(VANTRELLE_ARTEFACTS "/doorstep-panel.png"));
    for (const char* name : {"admit", "refuse"})
        EXPECT_EQ(view->findChildren<QPushButton*>(QString::fromLatin1(name)).size(), 3);
}

TEST_F(DoorstepViewTest, EachButtonActsOnItsOwnRowAndTheOthersKeepTheirOrder) {
    for (std::uint8_t key : {1, 1, 2, 3}) host.arrive(keyNumber(key));
    const std::vector<DoorstepDisk> before = host.waiting;
    auto view = open();

    // The second of two rows from the same key.
    QTest::mouseClick(button(*view, 1, "refuse"), Qt::LeftButton);
    EXPECT_EQ(host.refused, std::vector{before[1].id});
    EXPECT_EQ(rows(*view), (std::vector{fromLine(1), fromLine(2), fromLine(3)}));

    QTest::mouseClick(button(*view, 1, "admit"), Qt::LeftButton);
    EXPECT_EQ(host.admitted, std::vector{before[2].id});
    EXPECT_EQ(rows(*view), (std::vector{fromLine(1), fromLine(3)}));

    // Emptying the doorstep keeps the panel open, saying nobody is waiting.
    QTest::mouseClick(button(*view, 0, "admit"), Qt::LeftButton);
    QTest::mouseClick(button(*view, 0, "refuse"), Qt::LeftButton);
    EXPECT_EQ(host.admitted, (std::vector{before[2].id, before[0].id}));
    EXPECT_EQ(host.refused, (std::vector{before[1].id, before[3].id}));
    EXPECT_TRUE(rows(*view).empty());
    EXPECT_TRUE(nobodyShown(*view));
    EXPECT_TRUE(view->isVisible());
}

TEST_F(DoorstepViewTest, ArrivalsWhileOpenJoinAtTheEnd) {
    auto view = open();
    host.arrive(keyNumber(4));
    EXPECT_FALSE(nobodyShown(*view));
    host.arrive(keyNumber(5));
    EXPECT_EQ(rows(*view), (std::vector{fromLine(4), fromLine(5)}));
}

TEST_F(DoorstepViewTest, LettingInWithoutAKeyLeavesTheRow) {
    host.hasKey = false;
    host.arrive(keyNumber(1));
    auto view = open();
    QTest::mouseClick(button(*view, 0, "admit"), Qt::LeftButton);
    EXPECT_EQ(rows(*view), std::vector{fromLine(1)});
}

} // namespace
} // namespace vantrelle::test
