// The mixer's layout: pages that reach every crossing of records with more inputs or outputs than
// a page shows, a window sized from the record's cells and the screen, and the name area of
// records that give each source its own.

#include "ControllerFixture.h"
#include "tests/model/ModelScope.h"
#include "ui/CMixerWnd.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace nevrix::test {
namespace {

class MixerLayoutTest : public ControllerTest {
protected:
    std::unique_ptr<CMixerWnd> openMixer(int source) {
        auto mixer = std::make_unique<CMixerWnd>(wnd.get(), ctl(), source);
        QString error;
        EXPECT_TRUE(mixer->create(&error)) << error.toStdString();
        mixer->show();
        QCoreApplication::processEvents();
        return mixer;
    }
    static bool shownIn(CMixerWnd& mixer, const QString& name) {
        QWidget* w = mixer.control(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w != nullptr && w->isVisibleTo(&mixer);
    }
    void click(CMixerWnd& mixer, const QString& name) {
        auto* button = mixer.control<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        QCoreApplication::processEvents();
    }
};

// Twelve outputs at six a page, and an A2B source of sixteen inputs at eight a page.
ModelCfg pagedRecord() {
    ModelCfg cfg = builtInRecord();
    cfg.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = 6;
    cfg.mMAX_INPUT_CHANNEL_NUMBER = 16;
    cfg.mA2B_INPUT_CHANNEL_NUMBER = 16;
    cfg.mMIXER_MAX_INPUT_CH = 16;
    cfg.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 8;
    return cfg;
}

TEST_F(MixerLayoutTest, PagesReachEveryCrossing) {
    ModelScope record(pagedRecord());
    auto dev = addDevice(L"MX1");
    dev->withState([](sim::DeviceState& d) { d.global.source = device::kSourceCodeBase + kSourceA2b; });
    open();
    settle(5);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    {
        auto mixer = openMixer(kSourceA2b);
        EXPECT_EQ(mixer->page(), 0);
        for (int b = 0; b < MixerLogic::kPages; ++b) {
            EXPECT_TRUE(shownIn(*mixer, QStringLiteral("block_select_%1").arg(b))) << b;
        }
        EXPECT_TRUE(shownIn(*mixer, QStringLiteral("block_select_box1")));
        EXPECT_TRUE(shownIn(*mixer, QStringLiteral("box_enable_5_7")));
        EXPECT_FALSE(shownIn(*mixer, QStringLiteral("box_enable_6_7")));
        EXPECT_FALSE(shownIn(*mixer, QStringLiteral("title_label_9")));

        // Right from the last edit of a page goes on to the next page's first.
        auto* edge = mixer->control<QLineEdit>(QStringLiteral("box_edit_5_7"));
        ASSERT_NE(edge, nullptr);
        edge->setFocus();
        edge->end(false);
        QTest::keyClick(edge, Qt::Key_Right);
        EXPECT_EQ(mixer->page(), 1);
        EXPECT_TRUE(shownIn(*mixer, QStringLiteral("box_edit_6_7")));

        // The last page: outputs 7 to 12, inputs 9 to 16.
        click(*mixer, QStringLiteral("block_select_3"));
        EXPECT_EQ(mixer->page(), 3);
        EXPECT_TRUE(mixer->control<QAbstractButton>(QStringLiteral("block_select_3"))->isChecked());
        EXPECT_FALSE(mixer->control<QAbstractButton>(QStringLiteral("block_select_0"))->isChecked());
        EXPECT_FALSE(shownIn(*mixer, QStringLiteral("box_enable_5_7")));
        EXPECT_TRUE(shownIn(*mixer, QStringLiteral("title_label_15")));
        EXPECT_TRUE(shownIn(*mixer, QStringLiteral("column_11")));
        EXPECT_TRUE(shownIn(*mixer, QStringLiteral("ch_bridge_5")));
        EXPECT_FALSE(shownIn(*mixer, QStringLiteral("ch_bridge_0")));
        mixer->logic().ResetInputs();
        click(*mixer, QStringLiteral("box_enable_11_15"));
        drain();
        EXPECT_TRUE(mixer->control<QAbstractButton>(QStringLiteral("box_enable_11_15"))->isChecked());
        mixer->done(0);
    }
    drain();
    dev->withState([](sim::DeviceState& d) {
        const auto& a2b = d.scenes[0].sources[kSourceA2b];
        EXPECT_EQ(a2b.inputs[15].mixTrims[11], 100);
        EXPECT_EQ(a2b.channels[11].mask, 1u << 15);
    });

    // Eight high-level inputs fit one row chunk: only the output pages are offered.
    auto hi = openMixer(kSourceHighLevel);
    EXPECT_FALSE(shownIn(*hi, QStringLiteral("block_select_box1")));
    EXPECT_TRUE(shownIn(*hi, QStringLiteral("block_select_1")));
    click(*hi, QStringLiteral("block_select_1"));
    EXPECT_TRUE(shownIn(*hi, QStringLiteral("box_enable_6_7")));
    EXPECT_TRUE(shownIn(*hi, QStringLiteral("title_label_7")));
}

TEST_F(MixerLayoutTest, OnePageOffersNoPageButtons) {
    open();
    auto mixer = openMixer(kSourceHighLevel);
    for (int b = 0; b < MixerLogic::kPages; ++b) {
        EXPECT_FALSE(shownIn(*mixer, QStringLiteral("block_select_%1").arg(b))) << b;
    }
    EXPECT_FALSE(shownIn(*mixer, QStringLiteral("block_select_box1")));
    EXPECT_TRUE(shownIn(*mixer, QStringLiteral("box_enable_11_7")));
}

// The window is the page: the record's cells at the screen's scale, hidden rows and columns out.
TEST_F(MixerLayoutTest, TheWindowTakesItsSizeFromTheRecordsCells) {
    struct Shape {
        const char* what;
        std::function<void(ModelCfg&)> change;
        int source;
    };
    const auto measure = [this](const Shape& shape, double& scale) {
        ModelCfg cfg = builtInRecord();
        cfg.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = 6;
        cfg.mMIXER_CH_WIDTH = 80;
        cfg.mMIXER_CH_HEIGHT = 50;
        // Without partner combos every source's name area is alike.
        cfg.mENABLE_CROSS_SOURCE_MIX = false;
        shape.change(cfg);
        // The mixer is built from the record current when it opens.
        ModelScope record(cfg);
        auto mixer = openMixer(shape.source);
        scale = mixer->dpi() / 96.0;
        return mixer->size();
    };
    open();
    double scale = 1.0;
    const QSize base = measure({"six columns of 80 by 50", [](ModelCfg&) {}, kSourceHighLevel}, scale);
    struct Case {
        Shape shape;
        int columnsMore; // cell widths the window grows by
        int rowsMore;    // cell heights
        int cellWidth;
        int cellHeight;
    };
    const auto none = [](ModelCfg&) {};
    const auto wider = [](ModelCfg& c) { c.mMIXER_CH_WIDTH = 100; };
    const auto taller = [](ModelCfg& c) { c.mMIXER_CH_HEIGHT = 70; };
    // Fourteen columns for twelve outputs: the two past the outputs take no room, unless the record
    // shows them, when a page holds eight (an even half of fourteen).
    const auto extraHidden = [](ModelCfg& c) { c.mMIXER_MAX_OUTPUT_CH = 14; };
    const auto extraShown = [](ModelCfg& c) {
        c.mMIXER_MAX_OUTPUT_CH = 14;
        c.mMIXER_NO_EXTRA_COLUMN = true;
    };
    const Case cases[] = {
        {{"wider cells", wider, kSourceHighLevel}, 6, 0, 20, 0},
        {{"taller cells", taller, kSourceHighLevel}, 0, 8, 0, 20},
        {{"two inputs: six rows hidden", none, kSourceBluetooth}, 0, -6, 0, 50},
        {{"columns past the outputs stay hidden", extraHidden, kSourceHighLevel}, 0, 0, 80, 0},
        {{"columns past the outputs shown", extraShown, kSourceHighLevel}, 2, 0, 80, 0},
    };
    for (const Case& c : cases) {
        const QSize size = measure(c.shape, scale);
        // Each cell is scaled and rounded on its own: a pixel either way per cell.
        const int slack = std::abs(c.columnsMore) + std::abs(c.rowsMore) + 1;
        EXPECT_NEAR(size.width() - base.width(), c.columnsMore * c.cellWidth * scale, slack) << c.shape.what;
        EXPECT_NEAR(size.height() - base.height(), c.rowsMore * c.cellHeight * scale, slack) << c.shape.what;
    }
}

TEST_F(MixerLayoutTest, AWindowLargerThanTheScreenScrollsItsPage) {
    ModelCfg cfg = builtInRecord();
    cfg.mMIXER_CH_WIDTH = 400;
    cfg.mMIXER_CH_HEIGHT = 400;
    ModelScope record(cfg);
    open();
    auto mixer = openMixer(kSourceHighLevel);
    const QRect area = mixer->screen()->availableGeometry();
    EXPECT_LE(mixer->width(), area.width());
    EXPECT_LE(mixer->height(), area.height());
    auto* scroll = mixer->control<QScrollArea>(QStringLiteral("mixer_scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The last crossing is reachable.
    QWidget* last = mixer->control(QStringLiteral("box_11_7"));
    ASSERT_NE(last, nullptr);
    scroll->ensureWidgetVisible(last);
    QCoreApplication::processEvents();
    const QRect inView(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(inView));
}

// A page smaller than the screen shows whole: measured after the record's cells and the screen's
// scale are in, not from the sizes the layouts held before.
TEST_F(MixerLayoutTest, APageThatFitsTheScreenShowsWhole) {
    ModelCfg cfg = builtInRecord();
    cfg.mMIXER_CH_WIDTH = 50;
    cfg.mMIXER_CH_HEIGHT = 50;
    ModelScope record(cfg);
    open();
    auto mixer = openMixer(kSourceHighLevel);
    auto* scroll = mixer->control<QScrollArea>(QStringLiteral("mixer_scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // Neither cut nor padded: the room the page is given is what it takes once shown.
    EXPECT_EQ(scroll->size(), scroll->widget()->sizeHint());
    EXPECT_TRUE(shownIn(*mixer, QStringLiteral("ch_bridge_5")));
}

TEST_F(MixerLayoutTest, RecordsWithANameAreaPerSourceGiveEachSourceItsOwn) {
    struct Case {
        bool perSource;
        int source;
        const char* area;
    };
    const Case cases[] = {
        {false, kSourceHighLevel, "channel_name_area"},
        {true, kSourceHighLevel, "channel_name_area_hi_source"},
        {true, kSourceLowLevel, "channel_name_area_low_source"},
        {true, kSourceAux, "channel_name_area_aux_source"},
        {true, kSourceA2b, "channel_name_area_a2b_source"},
        {true, kSourceBluetooth, "channel_name_area_2ch_source"},
        {true, kSourceOptical, "channel_name_area_2ch_source"},
    };
    open();
    for (const Case& c : cases) {
        ModelCfg cfg = builtInRecord();
        cfg.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = c.perSource;
        cfg.mLOW_INPUT_CHANNEL_NUMBER = 4;
        cfg.mA2B_INPUT_CHANNEL_NUMBER = 4;
        ModelScope record(cfg);
        auto mixer = openMixer(c.source);
        const QString area = QString::fromUtf8(c.area);
        auto* holder = mixer->control(QStringLiteral("channel_name_area"));
        ASSERT_NE(holder, nullptr);
        auto* loaded = mixer->findChild<QWidget*>(area);
        ASSERT_NE(loaded, nullptr) << c.area;
        EXPECT_TRUE(holder->isAncestorOf(loaded)) << c.area;
        // Its rows are the source's inputs, named and shown.
        QWidget* title = mixer->control(QStringLiteral("title_label_1"));
        ASSERT_NE(title, nullptr) << c.area;
        EXPECT_TRUE(loaded->isAncestorOf(title)) << c.area;
        EXPECT_TRUE(title->isVisibleTo(mixer.get())) << c.area;
        EXPECT_FALSE(kit::shownText(title).contains(QLatin1Char('$'))) << c.area;
        if (auto* caption = mixer->findChild<QWidget*>(QStringLiteral("channel_name_caption"))) {
            EXPECT_FALSE(kit::shownText(caption).contains(QLatin1Char('$'))) << c.area;
        }
    }
}

} // namespace
} // namespace nevrix::test
