/*
 * Turns a title and an optional suggested name into a symbol name. resolve tries its sources in
 * turn and puts each candidate through isValid_; only the last resort goes out unchecked. The rule
 * table and the palette are built on first use and shared by all instances, so the check is the
 * only state an instance holds.
 */
#include "presentation/design/symbols/concept_icon_resolver.h"

#include <limits>

#include "presentation/design/symbols/sf_symbol.h"
#include "shared/text.h"

namespace kelvra {

// The lambda picks the string_view overload; the bare name SFSymbol::isValid is overloaded and
// could not initialise a std::function.
ConceptIconResolver::ConceptIconResolver()
    : isValid_([](std::string_view name) { return SFSymbol::isValid(name); }) {}

// The function must not be empty: resolve calls it without testing it, and an empty std::function
// throws.
ConceptIconResolver::ConceptIconResolver(SymbolCheck isValid) : isValid_(std::move(isValid)) {}

// Keywords are lower-case and match anywhere in the title, even inside a longer word, so stems
// such as "encrypt" cover several endings. Order decides between overlapping rules: "Programming"
// contains "ram", but the "programming" rule stands before the memory rule and wins. Likewise
// "database" and "data structure" must stay ahead of plain "data".
const std::vector<ConceptIconResolver::Rule>& ConceptIconResolver::keywordMap() {
    static const std::vector<Rule> rules = {
        {{"machine learning", "neural", "deep learning", "ai ", "artificial intelligence", "llm", "gpt"},
         "brain"},
        {{"psychology", "cognition", "mind", "behavior"}, "brain.head.profile"},
        {{"network", "topology", "distributed", "decentraliz"}, "network"},
        {{"database", "storage", "cache", "persisten", "sql", "nosql"}, "externaldrive"},
        {{"security", "crypto", "encrypt", "password", "auth", "vulnerab"}, "lock.shield"},
        {{"algorithm", "sorting", "search", "complexity", "recursion"}, "function"},
        {{"data structure", "queue", "stack", "tree", "graph theory"}, "rectangle.3.group"},
        {{"data", "analytics", "statistics", "metrics", "chart"}, "chart.bar"},
        {{"web", "http", "html", "css", "frontend", "browser"}, "globe"},
        {{"api", "rest", "graphql", "endpoint", "rpc"}, "network"},
        {{"cloud", "server", "deploy", "kubernetes", "devops"}, "cloud"},
        {{"code", "programming", "software", "develop", "compiler", "syntax"},
         "chevron.left.forwardslash.chevron.right"},
        {{"hardware", "cpu", "processor", "chip", "embedded", "raspberry"}, "cpu"},
        {{"memory", "ram", "buffer", "pointer"}, "memorychip"},
        {{"math", "calculus", "algebra", "geometry", "equation", "theorem"}, "function"},
        {{"physics", "force", "energy", "quantum", "relativity", "mechanics"}, "atom"},
        {{"chemistry", "molecule", "reaction", "element", "bond"}, "atom"},
        {{"biology", "cell", "evolution", "ecosystem", "organism", "photosynth"}, "leaf"},
        {{"genetic", "dna", "rna", "gene"}, "dna"},
        {{"medicine", "medical", "disease", "anatomy", "clinical"}, "heart.text.square"},
        {{"music", "audio", "sound", "acoustic", "song"}, "music.note"},
        {{"image", "photo", "vision", "pixel", "render"}, "photo"},
        {{"video", "movie", "film", "cinema", "animation"}, "film"},
        {{"game", "gaming", "gameplay", "engine"}, "gamecontroller"},
        {{"finance", "money", "economy", "invest", "bank", "market"}, "dollarsign.circle"},
        {{"business", "management", "startup", "entrepreneur", "strategy"}, "briefcase"},
        {{"law", "legal", "court", "justice", "contract"}, "scalemass"},
        {{"history", "historical", "ancient", "medieval", "century"}, "clock"},
        {{"geography", "map", "location", "country", "continent", "ocean"}, "map"},
        {{"language", "linguistic", "grammar", "translation", "vocabulary"}, "text.bubble"},
        {{"art", "design", "paint", "draw", "illustration", "color"}, "paintpalette"},
        {{"food", "nutrition", "diet", "cooking", "cuisine"}, "fork.knife"},
        {{"space", "astronomy", "planet", "galaxy", "cosmos", "orbit"}, "moon.stars"},
        {{"weather", "climate", "meteorology", "forecast"}, "cloud.rain"},
        {{"time", "temporal", "schedule", "duration"}, "clock"},
        {{"book", "literature", "reading", "novel", "poetry"}, "book.closed"},
        {{"education", "learning", "teach", "course", "lesson", "study"}, "graduationcap"},
        {{"person", "biography", "leader", "scientist", "inventor"}, "person.crop.circle"},
        {{"concept", "idea", "theory", "principle", "fundamental"}, "lightbulb"},
    };
    return rules;
}

// Adding, removing or reordering entries changes which icon a title gets, since resolve uses the
// hash as an index into this list.
const std::vector<std::string_view>& ConceptIconResolver::fallbackPalette() {
    static const std::vector<std::string_view> palette = {
        "lightbulb",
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
        "cube",
    };
    return palette;
}

std::uint64_t ConceptIconResolver::stableHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    // Unsigned bytes keep UTF-8 values above 127 from being sign-extended, which would alter the
    // hash where char is signed.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    // The result fits a signed 64-bit integer. Changing this reduction would move some titles to
    // another palette entry.
    return hash % static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

std::string ConceptIconResolver::resolve(const std::string& title,
                                         const std::optional<std::string>& llmIcon) const {
    // Empty suggestions are dropped first, so an injected check never sees one from here.
    if (llmIcon && !llmIcon->empty() && isValid_(*llmIcon)) return *llmIcon;

    const std::string lowered = text::lowercased(title);
    for (const Rule& rule : keywordMap()) {
        for (std::string_view keyword : rule.keywords) {
            if (lowered.find(keyword) == std::string::npos) continue;
            if (isValid_(rule.symbol)) return std::string(rule.symbol);
            break;  // this rule's symbol is missing: go on with the next rule
        }
    }

    // Filtering before the modulo keeps the index within the symbols that exist. With all twelve
    // valid, a hash of 29 would give index 5, "diamond"; with ten left, index 9 of those.
    std::vector<std::string_view> kept;
    for (std::string_view symbol : fallbackPalette()) {
        if (isValid_(symbol)) kept.push_back(symbol);
    }
    if (kept.empty()) return "book.closed";
    // The hash takes the title as given, not lowered, so titles differing only in case can get
    // different icons here.
    return std::string(kept[stableHash(title) % kept.size()]);
}

}  // namespace kelvra
