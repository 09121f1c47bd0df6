#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <set>
#include <string>

#include "presentation/design/symbol_icon.h"
#include "presentation/design/symbols/concept_icon_resolver.h"
#include "presentation/design/symbols/sf_symbol.h"

namespace kelvra {
namespace {

TEST(SFSymbol, ValidMeansPresentAndNotEmpty) {
    EXPECT_FALSE(SFSymbol::isValid(std::optional<std::string>()));
    EXPECT_FALSE(SFSymbol::isValid(std::optional<std::string>("")));
    EXPECT_TRUE(SFSymbol::isValid(std::optional<std::string>("book.closed")));
    EXPECT_FALSE(SFSymbol::isValid(std::optional<std::string>("made.up.symbol")));
    // Exact names only: no trimming, no case folding.
    EXPECT_FALSE(SFSymbol::isValid(std::string_view("Book.closed")));
    EXPECT_FALSE(SFSymbol::isValid(std::string_view(" book.closed")));
}

// Every symbol the application names must be in the bundle, or it would draw nothing.
TEST(SFSymbol, BundleHoldsEverySymbolTheApplicationNames) {
    std::set<std::string_view> needed = {
        // controls and windows
        "chevron.down", "chevron.right", "chevron.left", "chevron.backward", "xmark",
        "exclamationmark.triangle.fill", "arrow.clockwise", "doc.on.doc", "square.and.arrow.up", "trash",
        "checkmark.seal", "chart.bar.xaxis",
        // examples the model is told to use
        "leaf", "cpu", "network", "brain", "book.closed", "globe", "bolt.fill", "graduationcap", "gearshape",
        "lightbulb"};
    for (const auto& rule : ConceptIconResolver::keywordMap()) needed.insert(rule.symbol);
    for (auto s : ConceptIconResolver::fallbackPalette()) needed.insert(s);
    for (auto name : needed) EXPECT_TRUE(SFSymbol::isValid(name)) << name;
}

// The generated name list and the compiled-in resources must agree, and every file must draw.
TEST(SymbolIcon, EveryBundledNameRendersSomething) {
    ASSERT_GT(SFSymbol::allNames().size(), 100u);
    for (auto name : SFSymbol::allNames()) {
        const QString qname = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
        ASSERT_TRUE(SymbolIcon::exists(qname)) << name;
        const QImage image = SymbolIcon::pixmap(qname, 32, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 64;
        EXPECT_GT(inked, 20) << name << " draws (almost) nothing";
    }
    EXPECT_TRUE(SymbolIcon::pixmap(QStringLiteral("made.up"), 16, Qt::black).isNull());
}

// An icon draws its symbol when a size is asked for: the same pixels as the symbol's pixmap at
// that scale, never larger than the size it was made for, and greyed when disabled.
TEST(SymbolIcon, IconsDrawTheSymbolAtTheAskedScale) {
    const QString name = QStringLiteral("chevron.right");
    const QColor ink(0x20, 0x60, 0xC0);
    const QIcon icon = SymbolIcon::icon(name, ink, 16);
    ASSERT_FALSE(icon.isNull());
    struct Row {
        const char* what;
        QSize asked;
        qreal scale;
        int side;  // logical
    };
    const Row rows[] = {
        {"as made", {16, 16}, 1.0, 16},
        {"twice the density", {16, 16}, 2.0, 16},
        {"smaller", {12, 12}, 1.0, 12},
        {"larger than made", {48, 48}, 1.0, 16},
    };
    for (const Row& r : rows) {
        const QPixmap shown = icon.pixmap(r.asked, r.scale);
        EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(r.side, r.side)) << r.what;
        EXPECT_EQ(shown.toImage(), SymbolIcon::pixmap(name, r.side, ink, r.scale).toImage()) << r.what;
    }
    EXPECT_NE(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage(),
              SymbolIcon::pixmap(name, 16, ink).toImage());
    EXPECT_TRUE(SymbolIcon::icon(QStringLiteral("made.up"), ink).isNull());
}

// Every file is plain SVG: no renderer-specific compositing, so a browser or an image viewer
// draws the same symbol as the application (a knock-out as white paper on black ink).
TEST(SymbolIcon, FilesArePlainSvgThatAnyRendererDrawsTheSame) {
    const QDir dir(QStringLiteral(KELVRA_TEST_SOURCE_DIR "/resources/icons/symbols"));
    const QStringList files = dir.entryList({QStringLiteral("*.svg")});
    ASSERT_GT(files.size(), 100);
    for (const QString& file : files) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray svg = f.readAll();
        EXPECT_FALSE(svg.contains("comp-op")) << file.toStdString();
        EXPECT_TRUE(svg.contains("xmlns=\"http://www.w3.org/2000/svg\"")) << file.toStdString();
    }
    // Drawn plainly on white, the cut of a knock-out shows white; tinted, it is transparent.
    QImage plain(64, 64, QImage::Format_ARGB32);
    plain.fill(Qt::white);
    QPainter p(&plain);
    QSvgRenderer(dir.filePath(QStringLiteral("xmark.circle.fill.svg"))).render(&p, QRectF(0, 0, 64, 64));
    p.end();
    EXPECT_GT(qGray(plain.pixel(32, 32)), 200);
    EXPECT_LT(qGray(plain.pixel(32, 8)), 60);
}

TEST(SymbolIcon, KnockedOutGlyphLeavesTheDiscOpen) {
    // A ".circle.fill" symbol cuts its glyph out of the disc: the centre of the x is clear.
    const QImage image = SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), 64, Qt::black).toImage();
    EXPECT_LT(qAlpha(image.pixel(32, 32)), 64);
    EXPECT_GT(qAlpha(image.pixel(32, 8)), 200);
}

TEST(ConceptIconResolver, StableHashIsFnv1aReducedModuloInt64Max) {
    EXPECT_EQ(ConceptIconResolver::stableHash(""), 5472609002491880230ULL);
    // FNV-1a 64 of "a" is 0xaf63dc4c8601ec8c, above INT64_MAX, so it is reduced.
    EXPECT_EQ(ConceptIconResolver::stableHash("a"), 0xaf63dc4c8601ec8cULL - 9223372036854775807ULL);
    EXPECT_EQ(ConceptIconResolver::stableHash("Neural Networks"),
              ConceptIconResolver::stableHash("Neural Networks"));
    EXPECT_LT(ConceptIconResolver::stableHash("\xF0\x9F\x98\x80"), 9223372036854775807ULL);
}

TEST(ConceptIconResolver, KeywordTableIsOrderedAsDesigned) {
    const auto& rules = ConceptIconResolver::keywordMap();
    ASSERT_EQ(rules.size(), 39u);
    const std::vector<std::string_view> symbols = {"brain",
                                                   "brain.head.profile",
                                                   "network",
                                                   "externaldrive",
                                                   "lock.shield",
                                                   "function",
                                                   "rectangle.3.group",
                                                   "chart.bar",
                                                   "globe",
                                                   "network",
                                                   "cloud",
                                                   "chevron.left.forwardslash.chevron.right",
                                                   "cpu",
                                                   "memorychip",
                                                   "function",
                                                   "atom",
                                                   "atom",
                                                   "leaf",
                                                   "dna",
                                                   "heart.text.square",
                                                   "music.note",
                                                   "photo",
                                                   "film",
                                                   "gamecontroller",
                                                   "dollarsign.circle",
                                                   "briefcase",
                                                   "scalemass",
                                                   "clock",
                                                   "map",
                                                   "text.bubble",
                                                   "paintpalette",
                                                   "fork.knife",
                                                   "moon.stars",
                                                   "cloud.rain",
                                                   "clock",
                                                   "book.closed",
                                                   "graduationcap",
                                                   "person.crop.circle",
                                                   "lightbulb"};
    for (std::size_t i = 0; i < symbols.size(); ++i)
        EXPECT_EQ(rules[i].symbol, symbols[i]) << "rule " << i + 1;
    EXPECT_EQ(rules[0].keywords[3], "ai ");
    const std::vector<std::string_view> palette = {"lightbulb",
                                                   "tag",
                                                   "book.closed",
                                                   "circle.grid.2x1",
                                                   "square.stack.3d.up",
                                                   "diamond",
                                                   "seal",
                                                   "sparkles",
                                                   "star",
                                                   "bolt",
                                                   "puzzlepiece",
                                                   "cube"};
    EXPECT_EQ(ConceptIconResolver::fallbackPalette(), palette);
}

TEST(ConceptIconResolver, ResolvesByTable) {
    struct Case {
        std::string title;
        std::optional<std::string> llmIcon;
        std::string expected;
    };
    const ConceptIconResolver resolver;
    const std::string introToAi = std::string(
        ConceptIconResolver::fallbackPalette()[ConceptIconResolver::stableHash("Intro to AI") % 12]);
    const std::string zzz =
        std::string(ConceptIconResolver::fallbackPalette()[ConceptIconResolver::stableHash("zzz") % 12]);
    const std::vector<Case> cases = {
        {"Anything", std::string("cpu"), "cpu"},                    // a valid suggestion wins
        {"Neural Networks", std::string(""), "brain"},              // empty suggestion ignored
        {"Neural Networks", std::string("not.a.symbol"), "brain"},  // unknown suggestion ignored
        {"Neural Networks", std::nullopt, "brain"},                 // rule 1 before rule 3
        {"AI safety", std::nullopt, "brain"},                       // "ai " needs its space
        {"Intro to AI", std::nullopt, introToAi},                   // … so this falls through
        {"Start-up funding", std::nullopt, "paintpalette"},         // "art" inside "start"
        {"DATABASE design", std::nullopt, "externaldrive"},         // matched lower-cased
        {"Photosynthesis", std::nullopt, "leaf"},                   // rule 18 before rule 22
        {"", std::nullopt, "puzzlepiece"},                          // hash of "" mod 12 = 10
        {"zzz", std::string("Leaf"), zzz},                          // names are case-sensitive
    };
    for (const Case& c : cases) EXPECT_EQ(resolver.resolve(c.title, c.llmIcon), c.expected) << c.title;
}

TEST(ConceptIconResolver, MissingSymbolsFallThrough) {
    // A system without "brain": "Neural Networks" goes on to the network rule.
    const ConceptIconResolver noBrain(
        [](std::string_view s) { return s != "brain" && SFSymbol::isValid(s); });
    EXPECT_EQ(noBrain.resolve("Neural Networks", std::nullopt), "network");

    // Only "star" of the palette exists: every unmatched title gets it.
    const ConceptIconResolver onlyStar([](std::string_view s) { return s == "star"; });
    EXPECT_EQ(onlyStar.resolve("zzz", std::nullopt), "star");
    EXPECT_EQ(onlyStar.resolve("Neural Networks", std::nullopt), "star");

    // Nothing exists at all: the last resort.
    const ConceptIconResolver none([](std::string_view) { return false; });
    EXPECT_EQ(none.resolve("zzz", std::string("leaf")), "book.closed");

    // Through the domain interface.
    const ConceptIconResolving& asInterface = noBrain;
    EXPECT_EQ(asInterface.resolve("SQL basics", std::nullopt), "externaldrive");
}

}  // namespace
}  // namespace kelvra

#include <QDir>
#include <QFile>
#include <QPainter>

#include "shared/files.h"

namespace kelvra {
namespace {

// A sheet of every bundled symbol, to look at the set as a whole.
TEST(SymbolIcon, ContactSheet) {
    const auto& names = SFSymbol::allNames();
    const int columns = 16, cell = 40;
    const int rows = static_cast<int>((names.size() + columns - 1) / columns);
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString n = QString::fromUtf8(names[i].data(), static_cast<int>(names[i].size()));
        p.drawPixmap(static_cast<int>(i % columns) * cell + 8, static_cast<int>(i / columns) * cell + 8,
                     SymbolIcon::pixmap(n, 24, QColor(0x1D, 0x1D, 0x1F)));
    }
    p.end();
    const QString path =
        QString::fromStdString(files::tempDirectory().string()) + QStringLiteral("/symbols.png");
    ASSERT_TRUE(sheet.save(path));
    if (const char* dir = std::getenv("KELVRA_PNG_DIR")) {
        QFile::remove(QString::fromLocal8Bit(dir) + QStringLiteral("/symbols.png"));
        QFile::copy(path, QString::fromLocal8Bit(dir) + QStringLiteral("/symbols.png"));
    }
}

}  // namespace
}  // namespace kelvra
