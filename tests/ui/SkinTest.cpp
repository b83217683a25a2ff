// The skin as shipped: every layout, menu and language file loads, every key has a text in every
// language, and a damaged archive or a wrong password is refused at once.

#include "kit/Skin.h"
#include "TempDir.h"
#include "UiTestEnv.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"
#include "kit/Resources.h"
#include "kit/ScreenDpi.h"
#include "kit/UiLoader.h"
#include "ui/BuiltInSkin.h"
#include "ui/CMainWnd.h"

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace nevrix {
namespace {

using kit::currentSkin;

// Every test on this fixture starts with the built-in skin as the current skin and with
// registerCurveControl() already called, before any layout is loaded.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::useBuiltInSkin();
        registerCurveControl();
    }
};

// Walks the archive's members: each .ui member is loaded as a layout, and each xml/ member ending
// in _menu.xml is loaded as a popup menu; any failure reports the member and the loader's error.
TEST_F(SkinTest, EveryLayoutAndMenuLoads) {
    int layouts = 0;
    int menus = 0;
    for (const QString& member : currentSkin()->members()) {
        QString error;
        if (member.endsWith(QLatin1String(".ui"))) {
            // The root is built without a parent and held by unique_ptr, so it and its child
            // widgets are deleted at the end of each pass.
            std::unique_ptr<QWidget> root(kit::loadLayoutFile(member, nullptr, &error));
            EXPECT_NE(root, nullptr) << member.toStdString() << ": " << error.toStdString();
            ++layouts;
        } else if (member.startsWith(QLatin1String("xml/")) && member.endsWith(QLatin1String("_menu.xml"))) {
            EXPECT_NE(kit::PopupMenu::load(member, {}, nullptr, &error), nullptr) << error.toStdString();
            ++menus;
        }
    }
    // At least 12 layouts leaves room for new ones, but the menu count is exact: adding or
    // dropping a menu file means changing the 8.
    EXPECT_GE(layouts, 12);
    EXPECT_EQ(menus, 8); // with the EQ menu
}

// The resource index must name exactly these windows, no more and no fewer; three of them are then
// built through the index rather than by file path.
TEST_F(SkinTest, ResourceIndexNamesEveryWindowAndItsLayoutsExist) {
    const QStringList expected = {
        "XML_MAIN",       "XML_SENCE_PROFILE",   "XML_MSG",           "XML_MSG_NAME",
        "XML_LOADING",    "XML_CHECKBOX_MSG",    "XML_LINK_SEL",      "XML_ABOUT",
        "XML_AUTO_CAL",   "XML_MIXER",           "XML_COMPRESSOR",    "XML_COMPRESSORS_ON",
        "XML_CS_AUTO",    "XML_CUSTOM_EQ",       "XML_KTV",           "XML_MEM_WR",
        "XML_NOISE_GATE", "XML_NOISE_THRESHOLD", "XML_POWERON_DELAY", "XML_POWEROFF_DELAY",
        "XML_PREFERENCE", "XML_FORCE_UPDATE",    "XML_UPDATE_FW"};
    // Both lists are sorted before comparing, so the order of entries in the index does not
    // matter.
    QStringList names = currentSkin()->layoutNames();
    names.sort();
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    for (const char* name : {"XML_MAIN", "XML_MSG", "XML_LOADING"}) {
        QString error;
        std::unique_ptr<QWidget> root(kit::loadLayoutResource(QString::fromLatin1(name), nullptr, &error));
        EXPECT_NE(root, nullptr) << name << ": " << error.toStdString();
    }
}

// Both language tables are read from the archive: no text may be blank after trimming, both must
// hold the same keys, and every key the code or the skin's XML uses must be present in each.
TEST_F(SkinTest, EveryLanguageHasEveryKeyTheSkinUses) {
    const QStringList files = {"lan/lan_en.xml", "lan/lan_cn.xml"};
    QList<QHash<QString, QString>> languages;
    for (const QString& file : files) {
        QHash<QString, QString> texts;
        QString error;
        ASSERT_TRUE(kit::LanguageTable::parse(currentSkin()->member(file), &texts, &error))
            << error.toStdString();
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            EXPECT_FALSE(it.value().trimmed().isEmpty())
                << file.toStdString() << " " << it.key().toStdString();
        }
        languages << texts;
    }
    // Comparing the key sets as sets ignores order, so a key present in only one language fails
    // here even when both tables are complete for the keys in use.
    EXPECT_EQ(QSet<QString>(languages[0].keyBegin(), languages[0].keyEnd()),
              QSet<QString>(languages[1].keyBegin(), languages[1].keyEnd()));

    // Splitting with SkipEmptyParts keeps doubled blanks from adding an empty key; the fixed count
    // of 175 makes any edit to the list show up.
    QStringList used = QString::fromLatin1(test::kLanguageKeys).split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(used.size(), 175);
    // Keys written in layouts and menus must exist too: a typo would show as "${...}".
    static const QRegularExpression key(QStringLiteral(R"(\$\{([A-Za-z0-9_]+)\})"));
    for (const QString& member : currentSkin()->members()) {
        if (member.startsWith(QLatin1String("xml/"))) {
            // globalMatch yields every ${name} in the member, and only the captured name is kept.
            auto it = key.globalMatch(QString::fromUtf8(currentSkin()->member(member)));
            while (it.hasNext()) {
                used << it.next().captured(1);
            }
        }
    }
    // used may hold the same key many times; repeats only repeat the check.
    for (int i = 0; i < files.size(); ++i) {
        for (const QString& k : used) {
            EXPECT_TRUE(languages[i].contains(k)) << files[i].toStdString() << " lacks " << k.toStdString();
        }
    }
}

// Each broken input must be refused with a non-empty error, and the unchanged archive with the
// right password must then open, so the refusals come from the damage alone.
TEST(SkinArchiveTest, DamagedArchivesAndWrongPasswordsAreRefused) {
    const QByteArray good = builtInSkinData();
    ASSERT_FALSE(good.isEmpty());
    // One flipped byte may land in a header field nobody checks (a time stamp); flipping a spread of
    // bytes always reaches some member's data.
    QByteArray flipped = good;
    // XORs every (size/64)th byte from a quarter to half of the archive; for 6400 bytes that is 16
    // bytes, at 1600, 1700 and so on up to 3100. The max with 1 keeps the step from being 0, which
    // would loop forever, for an archive under 64 bytes.
    for (qsizetype i = good.size() / 4; i < good.size() / 2; i += std::max<qsizetype>(good.size() / 64, 1)) {
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    }
    const struct {
        const char* what;
        QByteArray data;
        std::string password;
    } cases[] = {
        {"empty", QByteArray(), builtInSkinPassword()},
        {"not a zip", QByteArray("plain text, not an archive"), builtInSkinPassword()},
        {"truncated", good.left(good.size() / 2), builtInSkinPassword()},
        {"corrupt member", flipped, builtInSkinPassword()},
        {"wrong password", good, "not-the-password"},
    };
    // A fresh archive per case keeps a failure from carrying state into the next case.
    for (const auto& c : cases) {
        kit::SkinArchive archive;
        QString error;
        EXPECT_FALSE(archive.open(c.data, c.password, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    kit::SkinArchive archive;
    QString error;
    EXPECT_TRUE(archive.open(good, builtInSkinPassword(), &error)) << error.toStdString();
}

// The program builds its first window while the members are still being checked: a member
// damaged behind that window fails the check, whether or not it was asked for meanwhile, and then
// nothing of the archive can be used.
TEST(SkinArchiveTest, AMemberDamagedBehindTheFirstWindowFailsTheCheckAndLeavesNothing) {
    const QString damaged = QStringLiteral("xml/ktv.ui");
    const QByteArray data = test::builtInSkinWithDamagedMember(damaged);
    ASSERT_FALSE(data.isEmpty());
    // Runs once without and once with a read of the damaged member between begin and finish.
    for (const bool askedMeanwhile : {false, true}) {
        kit::SkinArchive archive;
        QString error;
        // begin succeeds even though a member is damaged, and the main window's layout can already
        // be read from it.
        ASSERT_TRUE(archive.begin(data, builtInSkinPassword(), &error)) << error.toStdString();
        EXPECT_FALSE(archive.layoutPath(QStringLiteral("XML_MAIN")).isEmpty());
        EXPECT_FALSE(archive.member(archive.layoutPath(QStringLiteral("XML_MAIN"))).isEmpty());
        if (askedMeanwhile) {
            // Before the check is finished, asking for the damaged member returns nothing rather
            // than its damaged bytes.
            EXPECT_TRUE(archive.member(damaged).isEmpty());
        }
        // finish then fails naming the damaged member, and the archive is left empty: no members,
        // no layout names, not even the index.
        EXPECT_FALSE(archive.finish(&error)) << askedMeanwhile;
        EXPECT_TRUE(error.contains(damaged)) << error.toStdString();
        EXPECT_TRUE(archive.members().isEmpty());
        EXPECT_TRUE(archive.layoutNames().isEmpty());
        EXPECT_TRUE(archive.member(QStringLiteral("xml/res.xml")).isEmpty());
    }
    // A wrong password is found before any window is built.
    kit::SkinArchive archive;
    QString error;
    // With a wrong password begin itself fails, and the error names xml/res.xml.
    EXPECT_FALSE(archive.begin(builtInSkinData(), "not-the-password", &error));
    EXPECT_TRUE(error.contains(QLatin1String("xml/res.xml"))) << error.toStdString();
}

// Measures the shipped archive's expanded total, its largest member and its member count, then
// opens it under limits set to those values; the cases show the fields are per-member bytes, total
// bytes and member count.
TEST(SkinArchiveTest, AnArchiveThatExpandsBeyondItsLimitsIsRefused) {
    const QByteArray good = builtInSkinData();
    kit::SkinArchive shipped;
    QString error;
    ASSERT_TRUE(shipped.open(good, builtInSkinPassword(), &error)) << error.toStdString();
    qint64 total = 0;
    qint64 largest = 0;
    for (const QString& name : shipped.members()) {
        total += shipped.member(name).size();
        largest = std::max<qint64>(largest, shipped.member(name).size());
    }
    // Limits are inclusive: meeting each one exactly is accepted, and one below any of them is
    // refused with its own reason.
    const qint64 count = shipped.members().size();
    const struct {
        const char* what;
        kit::SkinLimits limits;
        bool accepted;
        const char* reason;
    } cases[] = {
        {"exactly at every limit", {largest, total, count + 64}, true, ""},
        {"one member too many", {largest, total, count - 1}, false, "members"},
        {"one byte too many in all", {largest, total - 1, count + 64}, false, "expands to more than"},
        {"one byte too many in a member", {largest - 1, total, count + 64}, false, "too large"},
    };
    for (const auto& c : cases) {
        kit::SkinArchive archive;
        QString why;
        // The accepted case has an empty reason, which any error text contains, so its why is not
        // checked.
        EXPECT_EQ(archive.open(good, builtInSkinPassword(), &why, c.limits), c.accepted) << c.what;
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << c.what << ": " << why.toStdString();
    }
}

// readSkinFile reads a file only when it is a regular file no larger than the limit, which is
// inclusive: the 16-byte file passes at 16 and fails at 15. /dev/zero, a FIFO and a directory are
// refused before reading, and data stays empty on every failure.
TEST(SkinArchiveTest, OnlyARegularFileWithinTheLimitIsReadAsASkin) {
    test::TempDir dir;
    const QString small = QString::fromStdString(dir.file("small.zip"));
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(16, 'z'));
    file.close();
    const std::string fifo = dir.file("fifo.zip");
    // The FIFO is made with owner-only access; opening it for reading would wait for a writer, so
    // it has to be refused before it is opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        QString path;
        qint64 limit;
        bool read;
        const char* reason;
    } cases[] = {
        {small, 16, true, ""},
        {small, 15, false, "larger than 15 bytes"},
        {QStringLiteral("/dev/zero"), 1 << 20, false, "not a regular file"},
        {QString::fromStdString(fifo), 1 << 20, false, "not a regular file"},
        {QString::fromStdString(dir.path().string()), 1 << 20, false, "not a regular file"},
        {QString::fromStdString(dir.file("missing.zip")), 1 << 20, false, "no such file"},
    };
    for (const auto& c : cases) {
        QByteArray data;
        QString error;
        EXPECT_EQ(kit::readSkinFile(c.path, data, &error, c.limit), c.read) << c.path.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_EQ(data.size(), c.read ? 16 : 0) << c.path.toStdString();
    }
}

// Extraction writes the resource to a file inside a folder that others cannot read, and destroying
// the TempResource at the end of the block removes the file.
TEST_F(SkinTest, ExtractResourceToTempUsesAPrivateFolderAndCleansUp) {
    QString path;
    {
        kit::TempResource out;
        ASSERT_EQ(
            kit::ExtractResourceToTemp(QStringLiteral("res.xml"), out, QStringLiteral("skin:xml/res.xml")),
            kit::kExtractOk);
        path = out.path;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), currentSkin()->member(QStringLiteral("xml/res.xml")));
        EXPECT_EQ(QFile::permissions(QFileInfo(path).absolutePath()) & QFile::ReadOther, 0);
    }
    EXPECT_FALSE(QFile::exists(path));

    // A skin: path names an archive member and a :/ path a Qt resource; a missing one gives
    // kExtractNotFound, while an empty name or one climbing out with .. gives
    // kExtractCannotCreate, and the path stays empty in each case.
    const struct {
        const char* fileName;
        const char* resource;
        int result;
    } failures[] = {
        {"x.bin", "skin:fw/none.bin", kit::kExtractNotFound},
        {"x.bin", ":/no/such/resource", kit::kExtractNotFound},
        {"../escape.xml", "skin:xml/res.xml", kit::kExtractCannotCreate},
        {"", "skin:xml/res.xml", kit::kExtractCannotCreate},
    };
    for (const auto& f : failures) {
        kit::TempResource out;
        EXPECT_EQ(
            kit::ExtractResourceToTemp(QString::fromUtf8(f.fileName), out, QString::fromUtf8(f.resource)),
            f.result)
            << f.fileName << " " << f.resource;
        EXPECT_TRUE(out.path.isEmpty());
    }
}

// screenFitDpi picks a DPI for a 1280 by 720 page from the widest screen, in steps rather than by
// plain ratio: 1366 wide gives 96, not the 102 that 1366/1280 of 96 would give.
TEST(ScreenDpiTest, ScaleStepsFollowTheLargestScreen) {
    const struct {
        QRect primary;
        QList<QRect> others;
        int dpi;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), {}, 144},
        {QRect(0, 0, 1366, 768), {}, 96},
        {QRect(0, 0, 1024, 768), {}, 77},
        {QRect(0, 0, 800, 600), {}, 64},
        {QRect(0, 0, 2560, 1440), {}, 192},
        {QRect(0, 0, 3840, 2160), {}, 288},
        // A wider second screen decides; one of equal width does not.
        {QRect(0, 0, 1366, 768), {QRect(1366, 0, 1920, 1080)}, 144},
        {QRect(0, 0, 1920, 1080), {QRect(1920, 0, 1920, 1200)}, 144},
    };
    // The primary width is printed with any failure, since the cases differ mostly by width.
    for (const auto& c : cases) {
        EXPECT_EQ(kit::screenFitDpi(c.primary, c.others, 1280, 720), c.dpi) << c.primary.width();
    }
}

// A page widened by four strips (288 px, of which 82 stay when they scroll): a screen too narrow for
// the strips but wide enough for the rest keeps the page's own size, and the strips scroll.
TEST(ScreenDpiTest, StripsScrollRatherThanTheWholePageShrinks) {
    // With 288 px of strips of which 82 stay: 1366 wide fits 1280+82=1362 and keeps 96, while 1360
    // does not and drops to 77; 700 high is below the page's 720, so the page shrinks whatever the
    // width.
    const struct {
        QRect screen;
        int dpi;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), 96},  // room for every strip
        {QRect(0, 0, 2560, 1440), 144}, // and larger
        {QRect(0, 0, 1366, 768), 96},   // the strips scroll
        {QRect(0, 0, 1360, 768), 77},   // too narrow for the speakers' fourth column
        {QRect(0, 0, 1600, 700), 77},   // too low: the whole page shrinks
        {QRect(0, 0, 1024, 768), 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::pageFitDpi(c.screen, {}, 1280, 720, 288, 82), c.dpi) << c.screen.width();
    }
    // With no strips, the 1366 by 768 screen gives the same 96 as the strip case.
    EXPECT_EQ(kit::pageFitDpi(QRect(0, 0, 1366, 768), {}, 1280, 720, 0, 0), 96);
}

} // namespace
} // namespace nevrix
